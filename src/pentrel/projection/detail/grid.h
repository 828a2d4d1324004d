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
