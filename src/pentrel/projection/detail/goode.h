// The zones of the Goode homolosine, for tests.
#pragma once

#include "pentrel/platform/fpu.h"

namespace pentrel::detail {

// The zone 0 .. 11 of (y/R, x/R): the sinusoidal or Mollweide part of one
// lobe.
int GoodeZone(Extended yr, Extended xr);
// The central meridian of a zone's lobe, radians.
Extended GoodeZoneMeridian(int zone);

}  // namespace pentrel::detail
