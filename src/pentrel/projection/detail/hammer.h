// The Hammer forward formula that the inverse solves, for tests.
#pragma once

#include "pentrel/format/header.h"
#include "pentrel/platform/fpu.h"

namespace pentrel::detail {

struct HammerPoint {
  Extended x;
  Extended y;
};

// The normalised map position of `latitude`, `longitude` (degrees) about
// the header's centre. Faults are raised.
HammerPoint HammerForward(const TIdaHeader& header, Extended latitude, Extended longitude);

}  // namespace pentrel::detail
