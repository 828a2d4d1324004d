// The Hammer forward formula that the inverse solves, and the two ways of
// its grid routine, for tests.
#pragma once

#include <memory>

#include "pentrel/format/header.h"
#include "pentrel/platform/fpu.h"
#include "pentrel/projection/projection.h"

namespace pentrel::detail {

struct HammerPoint {
  Extended x;
  Extended y;
};

// The normalised map position of `latitude`, `longitude` (degrees) about
// the header's centre. Faults are raised.
HammerPoint HammerForward(const TIdaHeader& header, Extended latitude, Extended longitude);

// The grid routine's double-precision passes: over as many pixels at once
// as this processor's vector registers hold (AVX2: four; one elsewhere),
// or one pixel at a time. The results are the same.
enum class HammerLanes { kWidest, kOne };
std::unique_ptr<Projection> SetUpHammer(const TIdaHeader& header, HammerLanes lanes);

// Whether kWidest takes more than one pixel at a time here.
bool HammerHasWideLanes();

}  // namespace pentrel::detail
