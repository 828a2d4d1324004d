// The histogram pass over an image's pixels, and the statistics it gives.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <thread>

#include "pentrel/analysis/analysis.h"
#include "pentrel/analysis/detail/pixels.h"
#include "pentrel/platform/errors.h"
#include "pentrel/platform/file.h"

namespace pentrel {

using namespace analysis_detail;

namespace {

// Bytes read at once by the histogram: large enough that each read costs
// little, small enough to stay in the processor's second-level cache.
constexpr std::size_t kBlockBytes = 512 * 1024;

// Pixel areas from this size on are counted in two halves at once.
constexpr std::int64_t kSplitBytes = 16 * 1024 * 1024;

// The histogram of pixels `from` .. `to` - 1.
TRawHistogram CountPixels(TFile& file, std::int64_t from, std::int64_t to) {
  // Counted by pairs of neighbouring bytes, in two tables taken in turn:
  // half as many counter updates as bytes, and neighbouring pixels of
  // smooth data, often equal, do not wait on one counter. 32-bit counters
  // hold the pairs of the largest image (2^29); the pairs are split into
  // bytes at the end.
  std::vector<std::uint32_t> pairs(2 * 65536);
  std::uint32_t* const first = pairs.data();
  std::uint32_t* const second = pairs.data() + 65536;
  TRawHistogram histogram{};
  std::vector<std::uint8_t> block(
      static_cast<std::size_t>(std::clamp<std::int64_t>(to - from, 0, kBlockBytes)));
  for (std::int64_t done = from; done < to;) {
    const auto size = static_cast<std::size_t>(std::min<std::int64_t>(to - done, kBlockBytes));
    file.ReadExactlyAt(kHeaderSize + done, block.data(), size);
    const std::uint8_t* p = block.data();
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, p + i, sizeof word);
      ++first[word & 0xFFFF];
      ++second[(word >> 16) & 0xFFFF];
      ++first[(word >> 32) & 0xFFFF];
      ++second[word >> 48];
    }
    for (; i < size; ++i) ++histogram[p[i]];
    done += static_cast<std::int64_t>(size);
  }
  for (std::size_t pair = 0; pair < 65536; ++pair) {
    const std::uint64_t n = std::uint64_t{first[pair]} + second[pair];
    histogram[pair & 0xFF] += n;
    histogram[pair >> 8] += n;
  }
  return histogram;
}

}  // namespace

TRawHistogram ReadHistogram(TIdaImg& image) {
  TFile file = OpenPixels(image);
  const std::int64_t pixels = PixelCount(image.Current());
  // A large image is counted in two halves at once, each reading its own
  // part of the file: counting then costs no time beside the reading.
  const bool split = pixels >= kSplitBytes && std::thread::hardware_concurrency() >= 2;
  if (!split) {
    const TRawHistogram histogram = CountPixels(file, 0, pixels);
    file.Close();
    return histogram;
  }
  const std::int64_t middle = pixels / 2 / kBlockBytes * kBlockBytes;
  TRawHistogram second{};
  std::exception_ptr second_error;
  TRawHistogram histogram{};
  {
    std::jthread counter([&] {
      try {
        second = CountPixels(file, middle, pixels);
      } catch (...) {
        second_error = std::current_exception();
      }
    });
    histogram = CountPixels(file, 0, middle);
  }
  if (second_error) std::rethrow_exception(second_error);
  for (std::size_t b = 0; b < 256; ++b) histogram[b] += second[b];
  file.Close();
  return histogram;
}

TImageStats Statistics(const TIdaHeader& current, const TRawHistogram& histogram) {
  TImageStats stats;
  const RawValues raw(current);
  Extended sum = 0;
  for (int b = 0; b < 256; ++b) {
    const std::uint64_t n = histogram[static_cast<std::size_t>(b)];
    if (!raw.IsValid(b)) {
      stats.missing += n;
      continue;
    }
    if (n == 0) continue;
    const double value = raw.Physical(b);
    stats.valid += n;
    sum += static_cast<Extended>(n) * value;
    if (!stats.min || value < *stats.min) stats.min = value;
    if (!stats.max || value > *stats.max) stats.max = value;
  }
  if (stats.valid == 0) return stats;
  const Extended mean = sum / static_cast<Extended>(stats.valid);
  Extended squares = 0;
  for (int b = current.MinValue; b <= current.MaxValue; ++b) {
    const Extended d = raw.Physical(b) - mean;
    squares += static_cast<Extended>(histogram[static_cast<std::size_t>(b)]) * d * d;
  }
  stats.mean = static_cast<double>(mean);
  stats.stddev = static_cast<double>(std::sqrt(squares / static_cast<Extended>(stats.valid)));
  return stats;
}

}  // namespace pentrel
