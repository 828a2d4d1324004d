#include "pentrel/format/real48.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "pentrel/platform/errors.h"
#include "pentrel/platform/text.h"

namespace pentrel {

Real48 Real48::FromValue(Extended value) {
  if (std::isnan(value)) throw EInvalidOp();
  if (value == 0) return Real48();
  if (std::isinf(value)) throw EOverflow();

  const bool negative = std::signbit(value);
  int exponent = 0;
  // |value| = f × 2^exponent with 0.5 <= f < 1; the 64-bit significand of f
  // is exact as an unsigned integer.
  const Extended f = std::frexp(std::fabs(value), &exponent);
  const auto significand = static_cast<std::uint64_t>(std::ldexp(f, 64));
  // Keep the top 40 bits; the first bit dropped decides, ties away from zero.
  std::uint64_t kept = significand >> 24;
  if (significand & (std::uint64_t{1} << 23)) ++kept;
  int e = exponent - 1;  // |value| = (kept / 2^39) × 2^e
  if (kept == (std::uint64_t{1} << 40)) {
    kept >>= 1;
    ++e;
  }
  const int biased = e + 129;
  if (biased <= 0) return Real48();
  if (biased > 255) throw EOverflow();

  const std::uint64_t fraction = kept & ((std::uint64_t{1} << 39) - 1);
  Real48 r;
  r.bytes_[0] = static_cast<std::uint8_t>(biased);
  for (int i = 0; i < 5; ++i) r.bytes_[1 + i] = static_cast<std::uint8_t>(fraction >> (8 * i));
  if (negative) r.bytes_[5] |= 0x80;
  return r;
}

double Real48::Value() const noexcept {
  if (bytes_[0] == 0) return 0.0;
  std::uint64_t fraction = 0;
  for (int i = 4; i >= 0; --i) fraction = (fraction << 8) | bytes_[1 + i];
  fraction &= (std::uint64_t{1} << 39) - 1;
  const double magnitude =
      std::ldexp(static_cast<double>(fraction | (std::uint64_t{1} << 39)), bytes_[0] - 129 - 39);
  return (bytes_[5] & 0x80) ? -magnitude : magnitude;
}

int Real48Digits(const Real48& value) {
  const double exact = value.Value();
  // 17 digits read back to `exact` itself, so the search always ends.
  for (int digits = 1; digits < std::numeric_limits<double>::max_digits10; ++digits) {
    char text[40];
    const auto written =
        std::to_chars(text, text + sizeof text, exact, std::chars_format::scientific, digits - 1);
    double read = 0;
    std::from_chars(text, written.ptr, read);
    // Near the top of the range a short decimal rounds up beyond what a
    // Real48 holds (2E38 for 1.595E38): it names no Real48, and a longer
    // one is tried.
    try {
      if (Real48::FromValue(read) == value) return digits;
    } catch (const EOverflow&) {
    }
  }
  return std::numeric_limits<double>::max_digits10;
}

double Real48Decimal(const Real48& value) {
  const double exact = value.Value();
  char text[40];
  const auto written = std::to_chars(text, text + sizeof text, exact,
                                     std::chars_format::scientific, Real48Digits(value) - 1);
  double read = exact;
  std::from_chars(text, written.ptr, read);
  return read;
}

std::string Real48Text(const Real48& value, char decimal_separator) {
  // At most 13 digits: FloatToStr's 15 show them unchanged.
  return FloatToStr(Real48Decimal(value), decimal_separator);
}

std::string Real48Text(double value, char decimal_separator) {
  if (!std::isfinite(value)) return FloatToStr(value, decimal_separator);
  try {
    return Real48Text(Real48::FromValue(value), decimal_separator);
  } catch (const EOverflow&) {
    return FloatToStr(value, decimal_separator);
  }
}

}  // namespace pentrel
