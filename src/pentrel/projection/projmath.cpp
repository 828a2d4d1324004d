#include "pentrel/projection/projmath.h"

#include <cmath>

namespace pentrel {

namespace {

// 2^63: from this magnitude on, sine and cosine are taken as 0.
constexpr Extended kTrigLimit = 9223372036854775808.0L;

}  // namespace

Extended DegToRad(Extended x) { return x * DegreeFactor; }

Extended RadToDeg(Extended x) { return x / DegreeFactor; }

Extended Sine(Extended x) { return std::fabs(x) >= kTrigLimit ? 0.0L : std::sin(x); }

Extended Cosine(Extended x) { return std::fabs(x) >= kTrigLimit ? 0.0L : std::cos(x); }

Extended Tangent(Extended x) {
  const Extended s = Sine(x);
  const Extended c = Cosine(x);
  const Extended t = s / c;
  RaiseFpFaults();
  return t;
}

Extended ArcSine(Extended x) {
  const Extended q = x / std::sqrt(1 - x * x);
  RaiseFpFaults();
  return std::atan2(q, 1.0L);
}

int SignOf(Extended x) { return x >= 0 ? 1 : -1; }

Extended AdjustLon(Extended x) {
  if (std::fabs(x) <= PiValue) return x;
  return x - SignOf(x) * TwoPiValue;
}

Extended PowerOf(Extended base, Extended exponent) {
  if (!(base > 0)) return 0;
  const Extended result = std::exp(exponent * std::log(base));
  RaiseFpFaults();
  return result;
}

Extended Square(Extended x) { return x * x; }

Extended SinSquared(Extended x) { return Sine(x) * Sine(x); }

}  // namespace pentrel
