/*
 * Looks bytes up in 256-entry tables and counts bytes within a range, choosing at run time between
 * vector code and plain loops that give equal results. The byte-to-byte MapBytes and
 * CountBytesInRange test the processor once, then consult one shared atomic flag on each call,
 * which ForcePortableMapBytes sets. The float and double overloads go through MapPixels, which
 * makes its own AVX2 test and ignores that flag. Each vector loop takes whole blocks and hands the
 * remainder to the matching plain loop, so callers need no particular length or alignment.
 */
#include "pentrel/image/bytemap.h"

#include <immintrin.h>

#include <atomic>
#include <cstring>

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
    // The next page of the input asked for ahead; a prefetch never faults,
    // even beyond the end of `in`.
    _mm_prefetch(reinterpret_cast<const char*>(in + i) + 4096, _MM_HINT_T0);
    const __m512i index = _mm512_loadu_si512(in + i);
    // The permute uses the low 7 bits of each index: bit 6 picks the first or second register,
    // bits 0 to 5 the byte in it. Index 200 has low bits 72, so `high` takes byte 8 of t3, which
    // is table[200]; `low` holds an unwanted table[72] there, dropped by the blend because the top
    // bit of 200 is set.
    const __m512i low = _mm512_permutex2var_epi8(t0, index, t1);
    const __m512i high = _mm512_permutex2var_epi8(t2, index, t3);
    _mm512_storeu_si512(out + i, _mm512_mask_blend_epi8(_mm512_movepi8_mask(index), low, high));
  }
  // Fewer than 64 bytes remain: for a count of 150 the loop stops at i = 128 and 22 go through the
  // plain loop. A full vector here would read and write beyond the buffers.
  MapBytesPortable(table, in + i, out + i, count - i);
}

std::size_t CountBytesInRangePortable(const std::uint8_t* in, std::size_t count, std::uint8_t first,
                                      std::uint8_t last) {
  const auto width = static_cast<std::uint8_t>(last - first);
  std::size_t n = 0;
  // The cast back to 8 bits makes the difference wrap. For the range 10..20 the width is 10; byte
  // 5 gives 251 and is not counted, while as a plain int it would be -5 and pass the compare.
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

// Relaxed loads suffice because the flag guards no other data: a thread that sees a change late
// just takes the other way to the same result.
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
  // A reversed range must stop here, since the counting loops would wrap its width: 20..10 would
  // give 246 and count nearly every byte.
  if (first > last) return 0;
  static const bool vector = ProcessorHasByteCompares();
  return vector && !portable_forced.load(std::memory_order_relaxed)
             ? CountBytesInRangeAvx512(in, count, first, last)
             : CountBytesInRangePortable(in, count, first, last);
}

bool ForcePortableMapBytes(bool force) { return portable_forced.exchange(force); }

void MapBytes(const TByteTable& table, const std::uint8_t* in, std::uint8_t* out,
              std::size_t count) {
  // Only the processor's choice is cached; the flag is read afresh below, so forcing takes effect
  // on the next call even after this has been initialised.
  static const TMapBytes fastest = ProcessorHasBytePermutes() ? MapBytesVbmi : MapBytesPortable;
  const TMapBytes way =
      portable_forced.load(std::memory_order_relaxed) ? MapBytesPortable : fastest;
  way(table, in, out, count);
}

namespace {

// target[i] = table[raw[i]] for i < count. With AVX2, several pixels at a
// time through the processor's gather; the same values either way.
template <class T>
void MapPixelsPlain(const std::array<T, 256>& table, const std::uint8_t* raw, T* target,
                    std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) target[i] = table[raw[i]];
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void MapPixelsAvx2(const std::array<float, 256>& table,
                                                   const std::uint8_t* raw, float* target,
                                                   std::size_t count) {
  // The gather loads a lane only where the mask's sign bit is set, so all ones loads every lane
  // and the zero source vector never shows through.
  const __m256 all = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    long long eight;
    // Copies exactly 8 bytes, without an alignment demand and without reading past the block. The
    // widening that follows is unsigned, so byte 200 becomes index 200 and not -56.
    std::memcpy(&eight, raw + i, sizeof eight);
    const __m256i index = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(eight));
    _mm256_storeu_ps(target + i,
                     _mm256_mask_i32gather_ps(_mm256_setzero_ps(), table.data(), index, all, 4));
  }
  MapPixelsPlain(table, raw + i, target + i, count - i);
}

__attribute__((target("avx2"))) void MapPixelsAvx2(const std::array<double, 256>& table,
                                                   const std::uint8_t* raw, double* target,
                                                   std::size_t count) {
  const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  std::size_t i = 0;
  // Four doubles fill a 256-bit register, so each round takes 4 bytes; the gather's scale of 8 is
  // the size of a double, turning index 3 into byte offset 24.
  for (; i + 4 <= count; i += 4) {
    int four;
    std::memcpy(&four, raw + i, sizeof four);
    const __m128i index = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(four));
    _mm256_storeu_pd(target + i,
                     _mm256_mask_i32gather_pd(_mm256_setzero_pd(), table.data(), index, all, 8));
  }
  MapPixelsPlain(table, raw + i, target + i, count - i);
}
#endif

template <class T>
void MapPixels(const std::array<T, 256>& table, const std::uint8_t* raw, T* target,
               std::size_t count) {
#if defined(__x86_64__)
  // Kept once per instantiation, so float and double each test the processor on their first call.
  // Overload resolution on the table's type then picks the matching gather.
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return MapPixelsAvx2(table, raw, target, count);
#endif
  MapPixelsPlain(table, raw, target, count);
}

}  // namespace

void MapBytes(const std::array<float, 256>& table, const std::uint8_t* in, float* out,
              std::size_t count) {
  MapPixels(table, in, out, count);
}

void MapBytes(const std::array<double, 256>& table, const std::uint8_t* in, double* out,
              std::size_t count) {
  MapPixels(table, in, out, count);
}

}  // namespace pentrel
