#include "pentrel/platform/fpu.h"

#include <cfenv>
#include <cmath>

#include "pentrel/platform/errors.h"

namespace pentrel {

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
