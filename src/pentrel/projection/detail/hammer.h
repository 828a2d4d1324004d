// The Hammer forward formula that the inverse solves, and the two ways of
// its grid routine, for tests.
#pragma once

#include <memory>
#include <span>
#include <vector>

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

// The grid routine's first pass (the step from the starting estimate
// common to every position) over the row y of xs, where it is taken from
// pairs of doubles: for each pixel whether the bounds decide it there,
// and the Real48 estimates it gives then (the extended pass's).
struct HammerFirstEstimate {
  bool sure = false;
  double latitude = 0;
  double longitude = 0;
};
std::vector<HammerFirstEstimate> HammerFirstPass(const TIdaHeader& header, MathWidth width,
                                                 std::span<const Extended> xs, Extended y);

}  // namespace pentrel::detail
