#include "pentrel/analysis/fit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <charconv>

#include "pentrel/format/catalogue.h"
#include "pentrel/format/real48.h"
#include "pentrel/image/scaling.h"
#include "pentrel/platform/errors.h"
#include "pentrel/platform/fpu.h"

namespace pentrel {

namespace {

// The Real48 one unit of its last place away from `r`, towards `direction`
// (+1 up, -1 down). Real48 keeps 40 significant bits.
Real48 Nudge(const Real48& r, int direction) {
  const double value = r.Value();
  if (value == 0) return Real48::FromValue(direction * std::ldexp(1.0L, -120));
  int exponent = 0;
  std::frexp(value, &exponent);
  const Extended unit = std::ldexp(1.0L, exponent - 40);
  return Real48::FromValue(static_cast<Extended>(value) + direction * unit);
}

// Where `value` falls on the raw scale of a type-200 image with this slope
// and intercept, computed as the conversion computes it.
class RawScale {
 public:
  RawScale(const Real48& slope, const Real48& intercept) {
    TIdaHeader header{};
    header.ImageType = 200;
    header.Slope = slope;
    header.Intercept = intercept;
    ApplyTypeDefaults(header);
    scaling_.Reset(header);
  }
  // The quotient; a fault (a quotient too large for a double) counts as
  // off the scale on the side of its sign.
  double Position(double value) const {
    const PixelScaling::Quotient q = scaling_.QuotientOf(value);
    if (q.fault != WriteFault::kNone) return value < 0 ? -HUGE_VAL : HUGE_VAL;
    return q.value;
  }

 private:
  PixelScaling scaling_;
};

// Candidate round steps within one power of ten.
constexpr std::array<long double, 5> kRoundMantissas = {1.0L, 2.0L, 2.5L, 4.0L, 5.0L};

FittedScaling Fitted(const Real48& slope, const Real48& intercept, const ValueRange& range,
                     Extended finest) {
  FittedScaling fit;
  fit.slope = slope.Value();
  fit.intercept = intercept.Value();
  fit.range = range;
  fit.finest_step = static_cast<double>(finest);
  return fit;
}

FittedScaling RoundFit(const ValueRange& range, Extended width, Extended finest) {
  // The step below the finest in the sequence is the first candidate; a
  // step of 2 x 10^k and more always covers the range (its 253 steps reach
  // past the range even from an intercept almost one step below low), so
  // the search ends within the next decade.
  int decade = static_cast<int>(std::floor(std::log10(finest))) - 1;
  for (;; ++decade) {
    const Extended power = std::pow(10.0L, static_cast<Extended>(decade));
    for (const Extended mantissa : kRoundMantissas) {
      const Extended step = mantissa * power;
      if (step * kFitTopRaw < width) continue;
      const Real48 slope = Real48::FromValue(step);
      // The largest multiple of the step at or below low; a quotient such
      // as 2.9999999 that is 3 on paper counts as 3, and the conversion's
      // own arithmetic then decides.
      Extended multiple = std::floor(static_cast<Extended>(range.low) / step + 1e-9L);
      for (int tries = 0; tries < 3; ++tries, multiple -= 1) {
        const Real48 intercept = Real48::FromValue(multiple * step);
        const RawScale scale(slope, intercept);
        if (scale.Position(range.low) < 0) continue;
        if (scale.Position(range.high) > kFitTopRaw) break;
        return Fitted(slope, intercept, range, finest);
      }
    }
  }
}

FittedScaling ExactFit(const ValueRange& range, Extended width, Extended finest) {
  Real48 intercept = Real48::FromValue(range.low);
  while (intercept.Value() > range.low) intercept = Nudge(intercept, -1);
  // The finest step from the intercept as held, then raised until high
  // lands on raw 253 at most.
  Real48 slope = Real48::FromValue((static_cast<Extended>(range.high) - intercept.Value()) /
                                   static_cast<Extended>(kFitTopRaw));
  if (slope.Value() == 0) slope = Real48::FromValue(width / kFitTopRaw);
  // An intercept at or below low keeps low at raw 0 or above; the rounding
  // of the slope costs high at most a unit or two of the slope's last place.
  for (int tries = 0; RawScale(slope, intercept).Position(range.high) > kFitTopRaw; ++tries) {
    if (tries == 64) throw EInvalidOp();
    slope = Nudge(slope, +1);
  }
  return Fitted(slope, intercept, range, finest);
}

}  // namespace

void ValueRange::Include(const ValueRange& other) {
  low = std::min(low, other.low);
  high = std::max(high, other.high);
}

std::optional<ValueRange> ValidValueRange(const TIdaHeader& current,
                                          const TRawHistogram& histogram) {
  const TImageStats stats = Statistics(current, histogram);
  if (!stats.min || !stats.max) return std::nullopt;
  return ValueRange{*stats.min, *stats.max};
}

ValueRange HeldRange(const ValueRange& typed) {
  return {Real48::FromValue(typed.low).Value(), Real48::FromValue(typed.high).Value()};
}

FittedScaling FitScaling(const ValueRange& range, FitStep step) {
  if (!std::isfinite(range.low) || !std::isfinite(range.high) || range.low > range.high)
    throw EInvalidOp();
  Extended width = static_cast<Extended>(range.high) - range.low;
  // One value: a step of its own size, so that it keeps its precision.
  if (width == 0) width = range.low != 0 ? std::fabs(static_cast<Extended>(range.low)) : 1;
  // Both ends must be values that Real48 holds.
  Real48::FromValue(range.low);
  Real48::FromValue(range.high);
  const Extended finest = width / kFitTopRaw;
  return step == FitStep::kRound ? RoundFit(range, width, finest) : ExactFit(range, width, finest);
}

std::string FitText(double value) {
  // Written and read with the C++ conversions, which ignore the locale. The
  // fewest significant digits that read back to the same Real48, written
  // without an exponent where the number of digits allows it (-80, not
  // -8e+01).
  const Real48 held = Real48::FromValue(value);
  const double exact = held.Value();
  const int digits = Real48Digits(held);
  char text[48];
  const int exponent = exact == 0 ? 0 : static_cast<int>(std::floor(std::log10(std::fabs(exact))));
  char* end = std::to_chars(text, text + sizeof text, exact, std::chars_format::general,
                            std::max(digits, exponent + 1))
                  .ptr;
  return std::string(text, end);
}

}  // namespace pentrel
