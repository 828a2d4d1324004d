/*
 * Computes both values by a route chosen at compile time.
 */
#include "pentrel/platform/sine_cosine.h"

#include <cmath>

namespace pentrel {

void SineAndCosine(Extended x, Extended& sine, Extended& cosine) noexcept {
#if defined(__GLIBC__)
  sincosl(x, &sine, &cosine);
#else
  // x is a copy, so sine may alias the caller's argument.
  sine = std::sin(x);
  cosine = std::cos(x);
#endif
}

}  // namespace pentrel
