// The sine and cosine of one extended argument in one call.
#pragma once

#include "pentrel/platform/fpu.h"

namespace pentrel {

// std::sin(x) and std::cos(x), the same values, in one call where the C
// library has one that gives them (glibc's sincosl shares the argument
// reduction and the kernels of sinl and cosl); two calls elsewhere.
void SineAndCosine(Extended x, Extended& sine, Extended& cosine) noexcept;

}  // namespace pentrel
