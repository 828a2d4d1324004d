// Real48: the 6-byte real of the IDA header. Byte 0 is the exponent biased by
// 129 (0 means the value 0), bytes 1 to 5 a 39-bit fraction, little-endian,
// with the sign in bit 7 of byte 5. 40 significant bits, no infinities, no
// not-a-number, no subnormals.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "pentrel/platform/fpu.h"

namespace pentrel {

class Real48 {
 public:
  using Bytes = std::array<std::uint8_t, 6>;

  constexpr Real48() = default;

  // The value as stored in a file.
  static constexpr Real48 FromBytes(const Bytes& bytes) {
    Real48 r;
    r.bytes_ = bytes;
    return r;
  }
  // The nearest Real48, halfway cases away from zero; magnitudes below 2^-128
  // after rounding give 0, magnitudes of 2^127 and more raise EOverflow, and
  // a value that is not a number raises EInvalidOp.
  static Real48 FromValue(Extended value);

  // The value; exact, since 40 significant bits fit a double.
  double Value() const noexcept;
  const Bytes& GetBytes() const noexcept { return bytes_; }

  bool operator==(const Real48&) const = default;

 private:
  Bytes bytes_{};
};

// The fewest significant digits (1 to 17) of a decimal that reads back
// (through a double) to the same Real48. A decimal that rounds beyond the
// range (2E38 for the 1.595E38 a header can hold) names none.
int Real48Digits(const Real48& value);

// The shortest decimal that reads back (through a double) to the same
// Real48, as a double: 0.01 for the Real48 nearest 0.01, whose exact value
// is 0.0100000000000051159... .
double Real48Decimal(const Real48& value);

// The value as a person reads it: the shortest decimal that reads back
// (through a double) to the same Real48, in the general format of
// FloatToStr ("0.01" for the Real48 nearest 0.01, "1E-5", "-2.5"). Real48
// holds 40 significant bits, so the text has at most 13 digits.
std::string Real48Text(const Real48& value, char decimal_separator);

// A value computed from Real48s, such as a physical value raw × slope +
// intercept, shown at the precision the header's reals have: the text of
// its nearest Real48. A value a Real48 cannot hold (beyond its range, not
// a number, infinite) gives FloatToStr's 15-digit text.
std::string Real48Text(double value, char decimal_separator);

}  // namespace pentrel
