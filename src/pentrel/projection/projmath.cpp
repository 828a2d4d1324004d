/*
 * Scalar maths on radians: tangent, arcsine and power go to the Checked templates, while sine and
 * cosine cut off huge arguments here.
 */
#include "pentrel/projection/projmath.h"

#include <cmath>

#include "pentrel/projection/detail/grid.h"

namespace pentrel {

namespace {

// 2^63: from this magnitude on, sine and cosine are taken as 0.
constexpr Extended kTrigLimit = 9223372036854775808.0L;

}  // namespace

Extended DegToRad(Extended x) { return x * DegreeFactor; }

Extended RadToDeg(Extended x) { return x / DegreeFactor; }

// An infinite x gives 0 too, not NaN.
Extended Sine(Extended x) { return std::fabs(x) >= kTrigLimit ? 0.0L : std::sin(x); }

Extended Cosine(Extended x) { return std::fabs(x) >= kTrigLimit ? 0.0L : std::cos(x); }

Extended Tangent(Extended x) { return detail::TangentOf<detail::Checked>(x); }

Extended ArcSine(Extended x) { return detail::ArcSineOf<detail::Checked>(x); }

// Zero counts as positive.
int SignOf(Extended x) { return x >= 0 ? 1 : -1; }

// Takes off at most one turn, so only x within 3 pi of zero lands in -pi to pi: 4 becomes about
// -2.283.
Extended AdjustLon(Extended x) {
  if (std::fabs(x) <= PiValue) return x;
  return x - SignOf(x) * TwoPiValue;
}

Extended PowerOf(Extended base, Extended exponent) {
  return detail::PowerOfT<detail::Checked>(base, exponent);
}

Extended Square(Extended x) { return x * x; }

Extended SinSquared(Extended x) { return Sine(x) * Sine(x); }

}  // namespace pentrel
