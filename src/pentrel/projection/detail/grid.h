// What the projections' grid routines share: the rounding of a result to
// Real48 without building one, and sine and cosine of one argument at once.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>

#include "pentrel/format/real48.h"
#include "pentrel/platform/errors.h"
#include "pentrel/platform/fpu.h"
#include "pentrel/platform/sine_cosine.h"
#include "pentrel/projection/projection.h"
#include "pentrel/projection/projmath.h"

namespace pentrel::detail {

// Real48::FromValue(value).Value(): the nearest Real48 (ties away from
// zero, magnitudes below 2^-128 give 0), as a double, with the same
// errors (EInvalidOp for a value that is not a number, EOverflow for an
// infinite one or one of 2^127 and more after rounding). Works on the
// bits of the 80-bit format: its 64-bit significand holds the leading bit.
inline double RoundedToReal48(Extended value) {
  static_assert(sizeof(Extended) >= 10);
  std::uint64_t significand;
  std::uint16_t sign_exponent;
  std::memcpy(&significand, &value, 8);
  std::memcpy(&sign_exponent, reinterpret_cast<const char*>(&value) + 8, 2);
  const int biased = sign_exponent & 0x7fff;
  if (biased == 0x7fff) {
    if (significand << 1) throw EInvalidOp();
    throw EOverflow();
  }
  // Zero, and the subnormals far below 2^-128.
  if (biased == 0 || significand == 0) return 0.0;
  // |value| = (kept / 2^39) × 2^e after keeping the top 40 bits.
  std::uint64_t kept = significand >> 24;
  if (significand & (std::uint64_t{1} << 23)) ++kept;
  int e = biased - 16383;
  if (kept == (std::uint64_t{1} << 40)) {
    kept >>= 1;
    ++e;
  }
  if (e + 129 <= 0) return 0.0;
  if (e + 129 > 255) throw EOverflow();
  const std::uint64_t bits = (static_cast<std::uint64_t>(sign_exponent & 0x8000) << 48) |
                             (static_cast<std::uint64_t>(e + 1023) << 52) |
                             ((kept & ((std::uint64_t{1} << 39) - 1)) << 13);
  double result;
  std::memcpy(&result, &bits, 8);
  return result;
}

// The double-precision way to a grid's positions. A projection may compute
// a position in double precision with a bound on that value's distance from
// the exact value of its formula, and keep it only where the bound decides
// every step that the extended computation takes: each rounding to Real48
// (all values within the bound round to the same Real48, which is then the
// extended result too) and each comparison (all values lie on one side).
// Elsewhere it computes the position in extended precision.
//
// The extended computation follows the same formulas with a 64-bit
// significand: its distance from the exact value is bounded by the same
// terms with 2^-64 in place of the double's 2^-53 (2048 times smaller),
// with at most a few times the coefficients (its library functions are
// within two units in the last place, as the double ones are within one).
// So it lies within a 64th of the double's bound, and every check below
// widens the bound by that 64th. It widens it by two units of the value's
// last double place more, for the rounding of the check's own sums.
inline constexpr double kUnit = 0x1p-53;  // half a unit in the last place of 1

// The bounds count on sin, cos, tan, asin, atan, log and pow within one
// unit in the last place, as the GNU C library gives them on x86-64. With
// another C library the grids take the extended way throughout.
#if defined(__GLIBC__) && defined(__x86_64__)
inline constexpr bool kQuickPositions = true;
#else
inline constexpr bool kQuickPositions = false;
#endif

// The bits of a double that Real48 keeps (its 39 fraction bits and above),
// and half the unit of the last of them: NearestReal48 adds the half and
// clears the rest. The lanes of detail/lanes.h take the same constants.
constexpr std::uint64_t kReal48HalfUnit = std::uint64_t{1} << 12;
constexpr std::uint64_t kReal48Bits = ~((std::uint64_t{1} << 13) - 1);
// A check's widened bound: the bound times kBoundWidening plus the value
// times kValueWidening; and the magnitudes SettledReal48 decides.
constexpr double kBoundWidening = 1 + 1.0 / 64;
constexpr double kValueWidening = 0x1p-51;
constexpr double kPlainLeast = 0x1p-100, kPlainMost = 0x1p100;

// The Real48 nearest to `value` (ties away from zero), for
// 2^-120 <= |value| < 2^120; the bits below Real48's 39 fraction bits
// cleared after adding half of their unit.
inline double NearestReal48(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, 8);
  bits = (bits + kReal48HalfUnit) & kReal48Bits;
  double result;
  std::memcpy(&result, &bits, 8);
  return result;
}

// The widened bound of a check (see above).
inline double Widened(double value, double bound) {
  return bound * kBoundWidening + std::fabs(value) * kValueWidening;
}

// True where every value within `bound` of `value` rounds to the same
// Real48, which goes into `rounded`; false where they do not, and for
// magnitudes beyond the plain range and NaN.
inline bool SettledReal48(double value, double bound, double& rounded) {
  const double magnitude = std::fabs(value);
  if (!std::isgreaterequal(magnitude, kPlainLeast) || !std::islessequal(magnitude, kPlainMost))
    return false;
  const double e = Widened(value, bound);
  rounded = NearestReal48(value - e);
  return rounded == NearestReal48(value + e);
}

// True where every value within `bound` of `value` lies above `threshold`
// (BelowSurely: below it). NaN gives false, through comparisons that leave
// the invalid flag alone (the block's faults are read from the flags).
inline bool AboveSurely(double value, double bound, double threshold) {
  return std::isgreater(value - threshold, Widened(value, bound));
}
inline bool BelowSurely(double value, double bound, double threshold) {
  return std::isgreater(threshold - value, Widened(value, bound));
}

// What the double-precision way found for a position.
enum class Quick {
  kPosition,    // latitude and longitude are the extended results
  kNoPosition,  // the extended computation finds none
  kUnsure       // a bound decides a step too narrowly: compute it in extended
};

// The answer of the double-precision way where it is sure (true for a
// position), that of `extended()` elsewhere.
template <class ExtendedWay>
bool QuickOr(Quick quick, ExtendedWay&& extended) {
  if (quick == Quick::kUnsure) return extended();
  return quick == Quick::kPosition;
}

// Degrees from radians as RadToDeg gives them, rounded to Real48, where
// `bound` (on the radians) decides the rounding: the radians times
// 1 / DegreeFactor lie within 2.1u of the quotient (the factor within u of
// its value, the product within u).
inline bool SettledDegrees(double radians, double bound, double& degrees) {
  constexpr double kDegreesPerRadian = static_cast<double>(1 / DegreeFactor);
  const double value = radians * kDegreesPerRadian;
  return SettledReal48(value, bound * kDegreesPerRadian + 2.1 * kUnit * std::fabs(value), degrees);
}

// Sine(x) and Cosine(x) of one argument in one call: the same values.
struct SineCosine {
  Extended sin;
  Extended cos;
};

inline SineCosine SinCosOf(Extended x) {
  // 2^63: from this magnitude on, Sine and Cosine give 0.
  if (std::fabs(x) >= 9223372036854775808.0L) return {0.0L, 0.0L};
  SineCosine r;
  SineAndCosine(x, r.sin, r.cos);
  return r;
}

// What a formula does between its steps: Checked raises a pending fault
// there (Inverse, one position at a time), Unchecked leaves it in the flags
// for the caller to find after the whole grid (InverseGrid). The values are
// the same.
struct Checked {
  static void Settle() { RaiseFpFaults(); }
};
struct Unchecked {
  static void Settle() {}
};

// ArcSine, Tangent and PowerOf of projmath with the step between taken by Faults.
template <class Faults>
Extended ArcSineOf(Extended x) {
  const Extended q = x / std::sqrt(1 - x * x);
  Faults::Settle();
  return std::atan2(q, 1.0L);
}

template <class Faults>
Extended TangentOf(Extended x) {
  const Extended t = Sine(x) / Cosine(x);
  Faults::Settle();
  return t;
}

template <class Faults>
Extended PowerOfT(Extended base, Extended exponent) {
  if (!(base > 0)) return 0;
  const Extended result = std::exp(exponent * std::log(base));
  Faults::Settle();
  return result;
}

// Real48::FromValue of a value that RoundedToReal48 gave: exact.
inline Real48 AsReal48(double rounded) { return Real48::FromValue(rounded); }

// The position that `solve(latitude, longitude)` finds, as Real48 values;
// none where it finds none (returns false).
template <class Solve>
std::optional<GeoPosition> PositionOf(Solve&& solve) {
  double latitude, longitude;
  if (!solve(latitude, longitude)) return std::nullopt;
  return GeoPosition{AsReal48(latitude), AsReal48(longitude)};
}

// The grid `xs` x `ys`, row after row, through `solve(x, y, latitude,
// longitude)`; NaN where it finds no position (returns false).
template <class Solve>
void SolveGrid(std::span<const Extended> xs, std::span<const Extended> ys, double* longitude,
               double* latitude, Solve&& solve) {
  for (const Extended y : ys) {
    for (const Extended x : xs) {
      if (!solve(x, y, *latitude, *longitude))
        *latitude = *longitude = std::numeric_limits<double>::quiet_NaN();
      ++latitude;
      ++longitude;
    }
  }
}

}  // namespace pentrel::detail
