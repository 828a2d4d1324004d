// Shared projection mathematics: the module's angle constants and the small
// routines that every inverse projection uses. Angles are degrees at the
// interfaces and radians inside the formulas; all arithmetic is extended
// precision.
//
// Arithmetic faults (division by zero, invalid operation, overflow) are not
// trapped: they set the floating-point flags. The routines that can fault
// raise the pending fault as an error before they return, so that a caller
// sees the first fault the evaluation met.
#pragma once

#include <exception>

#include "pentrel/platform/fpu.h"

namespace pentrel {

// Short decimal constants of the module, not the full-precision ones: the
// last digits of every position depend on them.
inline constexpr Extended DegreeFactor = 0.01745329251994L;
inline constexpr Extended PiValue = 3.1415926536L;
inline constexpr Extended TwoPiValue = 6.2831853072L;
inline constexpr Extended HalfPiValue = 1.5707963268L;

// x × DegreeFactor.
Extended DegToRad(Extended x);
// x / DegreeFactor.
Extended RadToDeg(Extended x);

// Sine and cosine; an argument of magnitude 2^63 or more gives 0.
Extended Sine(Extended x);
Extended Cosine(Extended x);

// sin x / cos x. Raises the division fault where cos x is 0.
Extended Tangent(Extended x);

// arctan(x / √(1 − x²)) in (−π/2, π/2). |x| = 1 raises a division by zero,
// |x| > 1 an invalid operation.
Extended ArcSine(Extended x);

// +1 for x ≥ 0 (−0 included), −1 below.
int SignOf(Extended x);

// x brought back by one turn when |x| > PiValue; only one turn is taken off.
Extended AdjustLon(Extended x);

// base^exponent through the logarithm and the exponential; 0 for base ≤ 0.
// Raises an overflow beyond the extended range.
Extended PowerOf(Extended base, Extended exponent);

// x × x.
Extended Square(Extended x);

// sin x × sin x, the sine taken twice.
Extended SinSquared(Extended x);

// The fault, if any, that computing a projection's constants met. The
// constants belong to every position, so each inverse raises that fault
// again before anything else, as if the constants were computed with it.
class SetupFault {
 public:
  // Runs `setup` as one unit of work (FpChecked) and keeps its fault.
  template <class Setup>
  void Record(Setup&& setup) {
    try {
      FpChecked(setup);
    } catch (const std::exception&) {
      fault_ = std::current_exception();
    }
  }
  // Raises the kept fault; nothing when setting up met none.
  void Raise() const {
    if (fault_) std::rethrow_exception(fault_);
  }

 private:
  std::exception_ptr fault_;
};

}  // namespace pentrel
