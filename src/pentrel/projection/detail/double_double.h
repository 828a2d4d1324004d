// Values carried as the unevaluated sum of two doubles (about 106 bits),
// for the grid routines that decide an extended-precision rounding from
// double arithmetic: the sums and products without error that build them,
// an extended value split into two doubles, and the Real48 rounding of
// such a sum where a bound decides it.
//
// The error-free sums and products count on each operation being rounded
// on its own, in the SSE registers (x86-64). TwoSum has no product that a
// compiler could fuse with a sum. GCC does fuse products and sums in C++
// (even in ISO mode) where the code is compiled for a target with FMA, so
// Veltkamp's split (ProductError without kFused) is only for callers
// compiled for the base x86-64 target, which has no fused operation; in
// the callers compiled for FMA, a fused product in an error term or a
// bound only leaves out a rounding that the bound counts.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "pentrel/platform/fpu.h"
#include "pentrel/projection/detail/grid.h"

namespace pentrel::detail {

struct DoubleDouble {
  double high;
  double low;
};

// a + b = sum + error exactly, for any finite a and b.
inline void TwoSum(double a, double b, double& sum, double& error) {
  sum = a + b;
  const double b_part = sum - a;
  error = (a - (sum - b_part)) + (b - b_part);
}

// a · b = product + error exactly (no overflow, no underflow): with the
// fused multiply-add where the caller is compiled for it (kFused), with
// Veltkamp's split of each factor into halves of 26 bits elsewhere.
template <bool kFused>
inline double ProductError(double a, double b, double product) {
  if constexpr (kFused) {
    return __builtin_fma(a, b, -product);
  } else {
    constexpr double kSplitter = 134217729.0;  // 2^27 + 1
    const double ca = kSplitter * a, cb = kSplitter * b;
    const double a_high = ca - (ca - a), b_high = cb - (cb - b);
    const double a_low = a - a_high, b_low = b - b_high;
    return ((a_high * b_high - product) + a_high * b_low + a_low * b_high) + a_low * b_low;
  }
}

// `value` as high + low exactly: high the nearest double, low the rest,
// which holds at most the 11 bits of the 64-bit significand that high
// lacks. False for magnitudes where low could fall below the normal
// doubles or high overflow (outside 2^-960 .. 2^1000, 0 aside) and for
// NaN. Quiet comparisons: a NaN sets no flag.
inline bool SplitExtended(Extended value, DoubleDouble& split) {
  if (value == 0) {
    split = {0.0, 0.0};
    return true;
  }
  const Extended magnitude = std::fabs(value);
  if (!std::isgreaterequal(magnitude, 0x1p-960L) || !std::islessequal(magnitude, 0x1p1000L))
    return false;
  split.high = static_cast<double>(value);
  split.low = static_cast<double>(value - split.high);
  return true;
}

// numerator / (divisor.high + divisor.low) as a pair within 2^-100 of the
// quotient's magnitude (the remainder of the first quotient is exact with
// the fused multiply-add; the second quotient carries two roundings).
inline DoubleDouble DividedPair(double numerator, const DoubleDouble& divisor) {
  const double high = numerator / divisor.high;
  const double remainder = std::fma(-high, divisor.high, numerator) - high * divisor.low;
  return {high, remainder / divisor.high};
}

// True where every value within `bound` of high + low rounds to the same
// Real48 (nearest, ties away from zero), which goes into `rounded`; false
// where one may not, and for |high| outside 2^-100 .. 2^100 and NaN.
//
// The Real48 that |high| rounds to has its rounding interval between the
// midpoints to its neighbours, and NearestReal48's bits give both: its
// bits plus and minus half the Real48 unit (at a power of two the borrow
// gives the finer midpoint below it; one Real48 unit less is the
// neighbour below, across a power of two too). |high| lies in that interval, so
// its distances to the ends are exact differences (Sterbenz); adding the
// low part rounds once, by far less than the bound's own terms, and
// asking twice the bound leaves room for it.
inline bool SettledReal48Pair(double high, double low, double bound, double& rounded) {
  const double magnitude = std::fabs(high);
  if (!std::isgreaterequal(magnitude, kPlainLeast) || !std::islessequal(magnitude, kPlainMost))
    return false;
  const double rest = high < 0 ? -low : low;
  std::uint64_t bits;
  std::memcpy(&bits, &magnitude, 8);
  std::uint64_t nearest_bits = (bits + kReal48HalfUnit) & kReal48Bits;
  // On a boundary itself, |high| goes to the Real48 above it; with a
  // negative rest the value lies in the interval below.
  if (bits == nearest_bits - kReal48HalfUnit && rest < 0) nearest_bits -= 2 * kReal48HalfUnit;
  const std::uint64_t lower_bits = nearest_bits - kReal48HalfUnit;
  const std::uint64_t upper_bits = nearest_bits + kReal48HalfUnit;
  double nearest, lower, upper;
  std::memcpy(&nearest, &nearest_bits, 8);
  std::memcpy(&lower, &lower_bits, 8);
  std::memcpy(&upper, &upper_bits, 8);
  const double above_lower = (magnitude - lower) + rest;
  const double below_upper = (upper - magnitude) - rest;
  if (!std::isgreater(above_lower, 2 * bound) || !std::isgreater(below_upper, 2 * bound)) return false;
  rounded = high < 0 ? -nearest : nearest;
  return true;
}

}  // namespace pentrel::detail
