// The Hammer forward formula that the inverse solves, and the two ways of
// its grid routine, for tests.
#pragma once

#include <memory>

#include "pentrel/format/header.h"
#include "pentrel/platform/fpu.h"
#include "pentrel/projection/detail/vector_maths.h"
#include "pentrel/projection/projection.h"

namespace pentrel::detail {

struct HammerPoint {
  Extended x;
  Extended y;
};

// The normalised map position of `latitude`, `longitude` (degrees) about
// the header's centre. Faults are raised.
HammerPoint HammerForward(const TIdaHeader& header, Extended latitude, Extended longitude);

// The grid routine's double-precision passes: with kWidest over as many
// pixels at once as this processor's vector registers hold (AVX-512:
// eight, AVX2: four, with the C library's vector functions), with kEight
// and kFour over at most that many, with kOne one pixel at a time. The
// results are the same.
std::unique_ptr<Projection> SetUpHammer(const TIdaHeader& header, MathWidth width);

}  // namespace pentrel::detail
