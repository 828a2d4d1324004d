// The plan of a conversion: what a new scaling does to each raw value, from
// the histogram alone.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "pentrel/analysis/analysis.h"
#include "pentrel/analysis/detail/pixels.h"
#include "pentrel/format/converted_header.h"
#include "pentrel/format/real48.h"
#include "pentrel/image/scaling.h"
#include "pentrel/platform/errors.h"

namespace pentrel {

using namespace analysis_detail;

// One pass over the 256 possible raw values does the whole job: each gets an outcome and an output
// byte, and its pixel count goes to one tally, so the cost does not depend on the size of the
// image. The slope and intercept are first rounded to Real48, and everything after that uses the
// rounded values.
TScalingPlan PlanScaling(const TIdaHeader& current, const TRawHistogram& histogram, double slope,
                         double intercept) {
  const Real48 new_slope = Real48::FromValue(slope);
  const Real48 new_intercept = Real48::FromValue(intercept);
  // The test follows the rounding because a slope such as 1e-50 is not 0 as a double, yet lies
  // below the smallest magnitude Real48 can hold.
  if (new_slope.Value() == 0) throw EZeroDivide();

  TScalingPlan plan;
  // The converted header may have another image type, so the valid range and missing value of the
  // output are read from it and not from `current`.
  plan.output_header = ConvertedHeader(current, new_slope, new_intercept);
  const TIdaHeader& out = plan.output_header;
  plan.slope = new_slope.Value();
  plan.intercept = new_intercept.Value();
  plan.input_type = current.ImageType;
  plan.output_type = out.ImageType;
  plan.type_changes = out.ImageType != current.ImageType;
  plan.step = std::fabs(plan.slope);
  // The output's scaling as WriteRow applies it: the quotient on the raw
  // scale, checked against the range, then rounded half to even.
  PixelScaling output_scaling;
  output_scaling.Reset(out);
  const std::array<double, 256>& output_values = output_scaling.ReadTable();
  // With a negative slope the lowest raw value holds the highest physical value, hence the min and
  // max: slope -0.5 and intercept 10 over raw 0 .. 253 give 10 and -116.5, stored as -116.5 .. 10.
  const double first = output_values[out.MinValue];
  const double last = output_values[out.MaxValue];
  plan.range_low = std::min(first, last);
  plan.range_high = std::max(first, last);
  const RawValues input_raw(current);
  for (int b = 0; b < 256; ++b) {
    const auto at = static_cast<std::size_t>(b);
    TPixelOutcome outcome;
    // This stays the output byte for input that is already missing and for values beyond the
    // range; only the branch that rounds replaces it.
    std::uint8_t written = out.MissingValue;
    if (!input_raw.IsValid(b)) {
      outcome = TPixelOutcome::kAlreadyMissing;
    } else {
      const double value = input_raw.Physical(b);
      const PixelScaling::Quotient quotient = output_scaling.QuotientOf(value);
      // The histogram is not consulted here, so a fault on a valid raw value counts even when no
      // pixel holds that value.
      if (quotient.fault != WriteFault::kNone) RaiseWriteFault(quotient.fault);
      const double v = quotient.value;
      if (const auto beyond = output_scaling.BeyondRange(v); beyond != PixelScaling::Beyond::kNone) {
        outcome = beyond == PixelScaling::Beyond::kBelow ? TPixelOutcome::kBelow
                                                          : TPixelOutcome::kAbove;
      } else {
        // The range check has to come first, so that only a quotient within the range is narrowed
        // to a byte. With slope 0.5 and intercept 0, the value 1.3 gives 2.6, is written as 3 and
        // reads back as 1.5, a change of 0.2.
        written = static_cast<std::uint8_t>(std::nearbyint(v));
        const double change = std::fabs(output_values[written] - value);
        // The tolerance scales with the step: at a step of 0.5, a change of up to 5e-10 still
        // counts as kept.
        outcome = change <= 1e-9 * plan.step ? TPixelOutcome::kKept : TPixelOutcome::kRounded;
        // A kept value changes by no more than the header's rounding: only
        // the rounded ones make the largest change.
        if (histogram[at] > 0 && outcome == TPixelOutcome::kRounded)
          plan.max_rounding_change = std::max(plan.max_rounding_change, change);
      }
    }
    plan.outcome_by_raw[at] = outcome;
    plan.output_raw[at] = written;
    const std::uint64_t n = histogram[at];
    // Added rather than assigned, since a coarser step can send several input raw values to the
    // same output byte.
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

// Looks for the fewest significant digits that lie within half a resolution step of the change.
// For a magnitude of 100 the resolution is 2^-33, about 1.2e-10, so 0.0020000000000004 is shown as
// 0.002 after the first try.
double ShownRoundingChange(const TScalingPlan& plan) {
  const double change = plan.max_rounding_change;
  const double magnitude = std::max(std::fabs(plan.range_low), std::fabs(plan.range_high));
  // A magnitude of 0 or infinity has no usable exponent for the resolution below, so the change is
  // returned as it is.
  if (magnitude == 0 || !std::isfinite(magnitude) || !std::isfinite(change)) return change;
  // 40 significant bits: values near `magnitude` lie 2^(exponent - 39) apart,
  // and a difference of two of them holds no finer detail.
  const double resolution = std::ldexp(1.0, std::ilogb(magnitude) - 39);
  if (change < resolution) return 0;
  for (int digits = 1; digits < 17; ++digits) {
    char text[40];
    const auto written =
        std::to_chars(text, text + sizeof text, change, std::chars_format::scientific, digits - 1);
    double shown = change;
    std::from_chars(text, written.ptr, shown);
    if (std::fabs(shown - change) <= resolution / 2) return shown;
  }
  // Reached when even 16 digits do not come close enough; the double itself is then returned.
  return change;
}

// Works the ends out again from the decimal forms of slope and intercept instead of taking
// range_low and range_high: 0.004 and -0.2 over raw 0 .. 253 give -0.2 .. 0.812.
std::pair<double, double> ShownRange(const TScalingPlan& plan) {
  const Extended slope = Real48Decimal(Real48::FromValue(plan.slope));
  const Extended intercept = Real48Decimal(Real48::FromValue(plan.intercept));
  auto end = [&](int raw) { return static_cast<double>(raw * slope + intercept); };
  const double first = end(plan.output_header.MinValue);
  const double last = end(plan.output_header.MaxValue);
  return {std::min(first, last), std::max(first, last)};
}

std::string PlanSummary(const TScalingPlan& plan, char decimal_separator) {
  const auto [low, high] = ShownRange(plan);
  std::string line = "New range " + FloatToStr(low, decimal_separator) + " .. " +
                     FloatToStr(high, decimal_separator) + ", step " +
                     Real48Text(plan.step, decimal_separator) + ": " +
                     std::to_string(plan.BecomeMissing()) + " of " + std::to_string(plan.Valid()) +
                     " valid pixels";
  // An image without valid pixels has no percentage, as the division would be by 0.
  if (plan.Valid() > 0)
    line += " (" + PercentText(plan.BecomeMissing(), plan.Valid(), decimal_separator) + " %)";
  line += " become missing, largest rounding change " +
          FloatToStr(ShownRoundingChange(plan), decimal_separator);
  if (plan.type_changes) {
    line += "; written as type " + std::to_string(plan.output_type) + " (type " +
            std::to_string(plan.input_type) + " keeps a fixed scaling)";
  }
  return line;
}

}  // namespace pentrel
