#include "pentrel/analysis/analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <thread>

#include "pentrel/format/converted_header.h"
#include "pentrel/image/scaling.h"
#include "pentrel/platform/errors.h"
#include "pentrel/platform/file.h"

namespace pentrel {

namespace {

// Bytes read at once by the histogram: large enough that each read costs
// little, small enough to stay in the processor's second-level cache.
constexpr std::size_t kBlockBytes = 512 * 1024;

// Rows and columns of an attached image as pixel counts; a negative count
// holds no pixels.
std::int64_t PixelCount(const TIdaHeader& h) {
  if (h.Rows <= 0 || h.Columns <= 0) return 0;
  return std::int64_t{h.Rows} * std::int64_t{h.Columns};
}

TFile OpenPixels(TIdaImg& image) {
  if (image.Status() != TImgStatus::imgValid) throw Exception("No valid image attached");
  return TFile(image.GetFileName(), TFile::Mode::kRead);
}

// Reads exactly `count` bytes at `offset`; fewer is the end of the file.
void ReadExactly(TFile& file, std::int64_t offset, std::uint8_t* data, std::size_t count) {
  if (file.ReadAt(offset, data, count) < count) RaiseInOutError(io_code::kReadBeyondEof);
}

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
    ReadExactly(file, kHeaderSize + done, block.data(), size);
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

bool IsValidRaw(const TIdaHeader& h, int b) { return b >= h.MinValue && b <= h.MaxValue; }

// The physical value of raw `b` as ReadRow gives it: formed in extended
// precision, stored as a double.
double Physical(const TIdaHeader& h, int b) {
  return static_cast<double>(static_cast<Extended>(b) * static_cast<Extended>(h.Slope.Value()) +
                             static_cast<Extended>(h.Intercept.Value()));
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
  Extended sum = 0;
  for (int b = 0; b < 256; ++b) {
    const std::uint64_t n = histogram[static_cast<std::size_t>(b)];
    if (!IsValidRaw(current, b)) {
      stats.missing += n;
      continue;
    }
    if (n == 0) continue;
    const double value = Physical(current, b);
    stats.valid += n;
    sum += static_cast<Extended>(n) * value;
    if (!stats.min || value < *stats.min) stats.min = value;
    if (!stats.max || value > *stats.max) stats.max = value;
  }
  if (stats.valid == 0) return stats;
  const Extended mean = sum / static_cast<Extended>(stats.valid);
  Extended squares = 0;
  for (int b = current.MinValue; b <= current.MaxValue; ++b) {
    const Extended d = Physical(current, b) - mean;
    squares += static_cast<Extended>(histogram[static_cast<std::size_t>(b)]) * d * d;
  }
  stats.mean = static_cast<double>(mean);
  stats.stddev = static_cast<double>(std::sqrt(squares / static_cast<Extended>(stats.valid)));
  return stats;
}

TScalingPlan PlanScaling(const TIdaHeader& current, const TRawHistogram& histogram, double slope,
                         double intercept) {
  const Real48 new_slope = Real48::FromValue(slope);
  const Real48 new_intercept = Real48::FromValue(intercept);
  if (new_slope.Value() == 0) throw EZeroDivide();

  TScalingPlan plan;
  plan.output_header = ConvertedHeader(current, new_slope, new_intercept);
  const TIdaHeader& out = plan.output_header;
  plan.slope = new_slope.Value();
  plan.intercept = new_intercept.Value();
  plan.input_type = current.ImageType;
  plan.output_type = out.ImageType;
  plan.type_changes = out.ImageType != current.ImageType;
  plan.step = std::fabs(plan.slope);
  const double first = Physical(out, out.MinValue);
  const double last = Physical(out, out.MaxValue);
  plan.range_low = std::min(first, last);
  plan.range_high = std::max(first, last);

  // The output's scaling as WriteRow applies it: the quotient on the raw
  // scale, checked against the range, then rounded half to even.
  PixelScaling output_scaling;
  output_scaling.Reset(out);
  for (int b = 0; b < 256; ++b) {
    const auto at = static_cast<std::size_t>(b);
    TPixelOutcome outcome;
    std::uint8_t written = out.MissingValue;
    if (!IsValidRaw(current, b)) {
      outcome = TPixelOutcome::kAlreadyMissing;
    } else {
      const double value = Physical(current, b);
      const PixelScaling::Quotient quotient = output_scaling.QuotientOf(value);
      if (quotient.fault != WriteFault::kNone) RaiseWriteFault(quotient.fault);
      const double v = quotient.value;
      if (v < out.MinValue || v > out.MaxValue) {
        // A negative slope puts the low raw values at the top of the range.
        outcome =
            (v < out.MinValue) != (plan.slope < 0) ? TPixelOutcome::kBelow : TPixelOutcome::kAbove;
      } else {
        written = static_cast<std::uint8_t>(std::nearbyint(v));
        const double change = std::fabs(Physical(out, written) - value);
        outcome = change <= 1e-9 * plan.step ? TPixelOutcome::kKept : TPixelOutcome::kRounded;
        if (histogram[at] > 0)
          plan.max_rounding_change = std::max(plan.max_rounding_change, change);
      }
    }
    plan.outcome_by_raw[at] = outcome;
    plan.output_raw[at] = written;
    const std::uint64_t n = histogram[at];
    plan.output_histogram[written] += n;
    switch (outcome) {
      case TPixelOutcome::kAlreadyMissing:
        plan.already_missing += n;
        break;
      case TPixelOutcome::kKept:
        plan.kept += n;
        break;
      case TPixelOutcome::kRounded:
        plan.rounded += n;
        break;
      case TPixelOutcome::kBelow:
        plan.below += n;
        break;
      case TPixelOutcome::kAbove:
        plan.above += n;
        break;
    }
  }
  return plan;
}

TScalingPlan PlanScaling(const TIdaHeader& current, const TRawHistogram& histogram,
                         const std::string& slope_text, const std::string& intercept_text,
                         char decimal_separator) {
  const double slope = StrToFloat(slope_text, decimal_separator);
  Real48::FromValue(slope);  // its overflow comes before the intercept text
  const double intercept = StrToFloat(intercept_text, decimal_separator);
  return PlanScaling(current, histogram, slope, intercept);
}

std::string PlanSummary(const TScalingPlan& plan, char decimal_separator) {
  auto number = [decimal_separator](double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.6g", value);
    std::string s = text;
    std::replace(s.begin(), s.end(), '.', decimal_separator);
    return s;
  };
  std::string line = "New range " + number(plan.range_low) + " .. " + number(plan.range_high) +
                     ", step " + number(plan.step) + ": " + std::to_string(plan.BecomeMissing()) +
                     " of " + std::to_string(plan.Valid()) + " valid pixels";
  if (plan.Valid() > 0)
    line += " (" + PercentText(plan.BecomeMissing(), plan.Valid(), decimal_separator) + " %)";
  line += " become missing, largest rounding change " + number(plan.max_rounding_change);
  if (plan.type_changes) {
    line += "; written as type " + std::to_string(plan.output_type) + " (type " +
            std::to_string(plan.input_type) + " keeps a fixed scaling)";
  }
  return line;
}

TQuickLook ReadQuickLook(TIdaImg& image, int max_side) {
  TFile file = OpenPixels(image);
  const TIdaHeader& h = image.Current();
  TQuickLook look;
  if (PixelCount(h) == 0) {
    file.Close();
    return look;
  }
  const int side = std::max<int>(h.Rows, h.Columns);
  const int limit = std::max(max_side, 1);
  look.step = (side + limit - 1) / limit;
  look.rows = (h.Rows - 1) / look.step + 1;
  look.columns = (h.Columns - 1) / look.step + 1;
  look.raw.resize(static_cast<std::size_t>(look.rows) * static_cast<std::size_t>(look.columns));

  const auto columns = static_cast<std::size_t>(h.Columns);
  const auto step = static_cast<std::size_t>(look.step);
  if (look.step == 1) {
    ReadExactly(file, kHeaderSize, look.raw.data(), look.raw.size());
  } else {
    // One read per row shown, the whole row: reading only the columns shown
    // would cost a call per pixel.
    std::vector<std::uint8_t> row(columns);
    std::uint8_t* out = look.raw.data();
    for (int r = 0; r < look.rows; ++r) {
      const std::int64_t source_row = std::int64_t{r} * look.step;
      ReadExactly(file, kHeaderSize + source_row * h.Columns, row.data(), columns);
      for (std::size_t c = 0; c < columns; c += step) *out++ = row[c];
    }
  }
  file.Close();
  return look;
}

std::array<std::uint32_t, 256> RawColours(const TQuickLook& look, const TIdaHeader& current,
                                          const TScalingPlan* plan) {
  std::array<bool, 256> shown{};
  for (const std::uint8_t b : look.raw) shown[b] = true;
  double low = 0, high = 0;
  bool any = false;
  for (int b = current.MinValue; b <= current.MaxValue; ++b) {
    if (!shown[static_cast<std::size_t>(b)]) continue;
    const double value = Physical(current, b);
    low = any ? std::min(low, value) : value;
    high = any ? std::max(high, value) : value;
    any = true;
  }
  std::array<std::uint32_t, 256> colours{};
  for (int b = 0; b < 256; ++b) {
    const auto at = static_cast<std::size_t>(b);
    if (!IsValidRaw(current, b)) {
      colours[at] = kMissingColour;
    } else if (plan && (plan->outcome_by_raw[at] == TPixelOutcome::kBelow ||
                        plan->outcome_by_raw[at] == TPixelOutcome::kAbove)) {
      colours[at] = kBecomeMissingColour;
    } else {
      const double share = high > low ? (Physical(current, b) - low) / (high - low) : 0.5;
      const auto grey = static_cast<std::uint32_t>(std::lround(std::clamp(share, 0.0, 1.0) * 255));
      colours[at] = 0xFF000000u | grey << 16 | grey << 8 | grey;
    }
  }
  return colours;
}

std::vector<std::uint32_t> QuickLookColours(const TQuickLook& look, const TIdaHeader& current,
                                            const TScalingPlan* plan) {
  const auto table = RawColours(look, current, plan);
  std::vector<std::uint32_t> pixels(look.raw.size());
  std::transform(look.raw.begin(), look.raw.end(), pixels.begin(),
                 [&](std::uint8_t b) { return table[b]; });
  return pixels;
}

}  // namespace pentrel
