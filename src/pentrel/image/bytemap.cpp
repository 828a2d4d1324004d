#include "pentrel/image/bytemap.h"

#include <immintrin.h>

#include <atomic>

namespace pentrel {

void MapBytesPortable(const TByteTable& table, const std::uint8_t* in, std::uint8_t* out,
                      std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) out[i] = table[in[i]];
}

namespace {

// 64 bytes at a time: two two-table byte permutes cover entries 0..127 and
// 128..255, and the top bit of each index picks between them.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void MapBytesVbmi(const TByteTable& table,
                                                                         const std::uint8_t* in,
                                                                         std::uint8_t* out,
                                                                         std::size_t count) {
  const __m512i t0 = _mm512_loadu_si512(table.data());
  const __m512i t1 = _mm512_loadu_si512(table.data() + 64);
  const __m512i t2 = _mm512_loadu_si512(table.data() + 128);
  const __m512i t3 = _mm512_loadu_si512(table.data() + 192);
  std::size_t i = 0;
  for (; i + 64 <= count; i += 64) {
    // Rows often come straight from a mapped file, whose next page the
    // processor would not fetch on its own; a prefetch never faults, even
    // beyond the end of `in`.
    _mm_prefetch(reinterpret_cast<const char*>(in + i) + 4096, _MM_HINT_T0);
    const __m512i index = _mm512_loadu_si512(in + i);
    const __m512i low = _mm512_permutex2var_epi8(t0, index, t1);
    const __m512i high = _mm512_permutex2var_epi8(t2, index, t3);
    _mm512_storeu_si512(out + i, _mm512_mask_blend_epi8(_mm512_movepi8_mask(index), low, high));
  }
  MapBytesPortable(table, in + i, out + i, count - i);
}

std::size_t CountBytesInRangePortable(const std::uint8_t* in, std::size_t count, std::uint8_t first,
                                      std::uint8_t last) {
  const auto width = static_cast<std::uint8_t>(last - first);
  std::size_t n = 0;
  for (std::size_t i = 0; i < count; ++i) n += static_cast<std::uint8_t>(in[i] - first) <= width;
  return n;
}

// A byte lies in the range when its distance above `first`, taken modulo
// 256, is at most the range's width: one subtraction and one unsigned compare
// for 64 bytes, the bits of the compare's mask counted.
__attribute__((target("avx512f,avx512bw,popcnt"))) std::size_t CountBytesInRangeAvx512(
    const std::uint8_t* in, std::size_t count, std::uint8_t first, std::uint8_t last) {
  const __m512i base = _mm512_set1_epi8(static_cast<char>(first));
  const __m512i width = _mm512_set1_epi8(static_cast<char>(last - first));
  std::size_t n = 0, i = 0;
  for (; i + 64 <= count; i += 64) {
    const __m512i distance = _mm512_sub_epi8(_mm512_loadu_si512(in + i), base);
    n += static_cast<std::size_t>(__builtin_popcountll(_mm512_cmple_epu8_mask(distance, width)));
  }
  return n + CountBytesInRangePortable(in + i, count - i, first, last);
}

bool ProcessorHasByteCompares() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("popcnt");
  }();
  return has;
}

using TMapBytes = void (*)(const TByteTable&, const std::uint8_t*, std::uint8_t*, std::size_t);

std::atomic<bool> portable_forced{false};

}  // namespace

bool ProcessorHasBytePermutes() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw");
  }();
  return has;
}

std::size_t CountBytesInRange(const std::uint8_t* in, std::size_t count, std::uint8_t first,
                              std::uint8_t last) {
  if (first > last) return 0;
  static const bool vector = ProcessorHasByteCompares();
  return vector && !portable_forced.load(std::memory_order_relaxed)
             ? CountBytesInRangeAvx512(in, count, first, last)
             : CountBytesInRangePortable(in, count, first, last);
}

bool ForcePortableMapBytes(bool force) { return portable_forced.exchange(force); }

void MapBytes(const TByteTable& table, const std::uint8_t* in, std::uint8_t* out,
              std::size_t count) {
  static const TMapBytes fastest = ProcessorHasBytePermutes() ? MapBytesVbmi : MapBytesPortable;
  const TMapBytes way =
      portable_forced.load(std::memory_order_relaxed) ? MapBytesPortable : fastest;
  way(table, in, out, count);
}

}  // namespace pentrel
