#include "pentrel/platform/fpu.h"

#include <cfenv>
#include <cmath>

#include "pentrel/platform/errors.h"

namespace pentrel {

#if defined(__x86_64__) || defined(__i386__)
unsigned short X87ControlWord() noexcept {
  unsigned short word = 0;
  asm volatile("fnstcw %0" : "=m"(word));
  return word;
}

void SetX87ControlWord(unsigned short word) noexcept { asm volatile("fldcw %0" : : "m"(word)); }
#else
unsigned short X87ControlWord() noexcept { return 0; }
void SetX87ControlWord(unsigned short) noexcept {}
#endif

namespace {

// Bits 8 and 9 of the control word: the precision control, 11 for 64 bits.
constexpr unsigned short kPrecisionBits = 0x0300;

}  // namespace

ExtendedPrecision::ExtendedPrecision() noexcept : before_(X87ControlWord()) {
  if ((before_ & kPrecisionBits) != kPrecisionBits) SetX87ControlWord(before_ | kPrecisionBits);
}

ExtendedPrecision::~ExtendedPrecision() {
  if ((before_ & kPrecisionBits) != kPrecisionBits) SetX87ControlWord(before_);
}

void ClearFpFaults() noexcept { std::feclearexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW); }

void RaiseFpFaults() {
  const int raised = std::fetestexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
  if (raised == 0) return;
  std::feclearexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
  if (raised & FE_INVALID) throw EInvalidOp();
  if (raised & FE_DIVBYZERO) throw EZeroDivide();
  throw EOverflow();
}

long long RoundHalfEven(Extended x) {
  // 2^63 is the first magnitude that does not fit.
  constexpr Extended kLimit = 9223372036854775808.0L;
  if (!(x >= -kLimit && x < kLimit)) throw EInvalidOp();
  // The default rounding mode is to nearest, ties to even.
  return std::llrintl(x);
}

}  // namespace pentrel
