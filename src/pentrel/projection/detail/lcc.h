// The cone of the Lambert conformal conic, for tests.
#pragma once

#include "pentrel/platform/fpu.h"

namespace pentrel::detail {

// n, the scale factor F and the origin radius ρ0 (km), all with the sign of
// n.
struct LccCone {
  Extended n;
  Extended F;
  Extended rho0;
};

// The cone of origin latitude phi0 and standard parallels phi1, phi2
// (degrees) on the ellipsoid with eccentricity e. Faults are raised.
LccCone LccConstants(Extended phi0, Extended phi1, Extended phi2, Extended e);

}  // namespace pentrel::detail
