// Floating-point fault detection. Arithmetic runs with every exception
// masked; the sticky flags are cleared before a unit of work (a row, a field,
// a projection call) and inspected after it. Traps are never enabled.
#pragma once

#include <limits>
#include <type_traits>

namespace pentrel {

// Extended precision: the x87 80-bit format with a 64-bit significand.
using Extended = long double;
static_assert(std::numeric_limits<Extended>::digits == 64,
              "long double must have a 64-bit significand");

// The x87 unit rounds every result to the precision in its control word.
// A thread started by the C++ library or by main runs at 64 bits, but a
// thread that Windows starts (CreateThread, thread pools, many libraries)
// runs at 53 bits, as its x64 convention says, and an Extended result there
// is a double in disguise. While an ExtendedPrecision lives, this thread
// computes with the 64-bit significand; the control word it found is put
// back when it ends. Conversions and projections hold one. Elsewhere than
// on x86 processors it does nothing.
class ExtendedPrecision {
 public:
  ExtendedPrecision() noexcept;
  ~ExtendedPrecision();
  ExtendedPrecision(const ExtendedPrecision&) = delete;
  ExtendedPrecision& operator=(const ExtendedPrecision&) = delete;

 private:
  unsigned short before_ = 0;
};

// The x87 control word of this thread, and setting it (0 and nothing
// elsewhere than on x86 processors).
unsigned short X87ControlWord() noexcept;
void SetX87ControlWord(unsigned short word) noexcept;

// Clears the division-by-zero, invalid and overflow flags.
void ClearFpFaults() noexcept;

// Raises the error of a flag that is set since the last ClearFpFaults:
// an invalid operation first, then division by zero, then overflow.
// Underflow and inexact results are silent.
void RaiseFpFaults();

// Makes the compiler compute `value` here, before the flags are inspected:
// an arithmetic result is otherwise free to move past the check or vanish
// when nothing reads it.
template <class T>
inline void FpSettle(T& value) {
  asm volatile("" : "+m"(value) : : "memory");
}

// Runs `work` as one unit: faults inside it are raised when it returns.
template <class Work>
auto FpChecked(Work&& work) {
  ClearFpFaults();
  if constexpr (std::is_void_v<decltype(work())>) {
    work();
    asm volatile("" : : : "memory");
    RaiseFpFaults();
  } else {
    auto result = work();
    FpSettle(result);
    RaiseFpFaults();
    return result;
  }
}

// Round half to even of an extended real to a 64-bit integer; an argument
// that is not a number or lies outside the 64-bit range is an invalid
// operation.
long long RoundHalfEven(Extended x);

}  // namespace pentrel
