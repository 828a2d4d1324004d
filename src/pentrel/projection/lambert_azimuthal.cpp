// Lambert azimuthal equal-area projection of a sphere (R = 6370997 m),
// centred on (CenterLat, CenterLon), map units metres. The inverse:
//   ρ = √(x² + y²),  z = 2 arcsin(ρ / 2R),
//   φ = arcsin(cos z sin φ0 + y sin z cos φ0 / ρ),
//   λ = λ0 + arctan(x sin z cos φ0 / ((cos z − sin φ0 sin φ) ρ)).
// The whole sphere lies within ρ ≤ 2R. The arctangent is the one-argument
// form, so longitudes more than 90° from the centre meridian fold back by
// 180°.
//
// A position beyond 2R has no point on the sphere: the routine says so by the
// line "Error in lamaz_inverse" on standard output and leaves both results
// untouched.
#include <cmath>
#include <cstdio>

#include "pentrel/platform/errors.h"
#include "pentrel/projection/projection.h"
#include "pentrel/projection/projmath.h"

namespace pentrel {

namespace {

constexpr Extended R = 6370997.0L;            // sphere radius, metres
constexpr Extended kCentreTolerance = 1e-10L;  // metres

// Writes the failure line to standard output, checked: a process without a
// usable standard output gets the input/output error of a file not open for
// output.
void ReportBeyondReach() {
  if (std::fputs("Error in lamaz_inverse\n", stdout) == EOF || std::fflush(stdout) != 0) {
    std::clearerr(stdout);
    RaiseInOutError(io_code::kNotOpenForOutput);
  }
}

}  // namespace

bool LambertAzimuthalInverse(Real48& latitude, Real48& longitude, const TIdaHeader& header,
                             Extended x, Extended y) {
  const Extended phi0 = DegToRad(header.CenterLat.Value());
  const Extended lambda0 = DegToRad(header.CenterLon.Value());
  const Extended sinPhi0 = Sine(phi0);
  const Extended cosPhi0 = Cosine(phi0);
  const Extended rho = std::sqrt(x * x + y * y);
  const Extended t = rho / (2 * R);
  if (t > 1) {
    ReportBeyondReach();
    return false;
  }
  const Extended z = 2 * ArcSine(t);
  const Extended sinZ = Sine(z);
  const Extended cosZ = Cosine(z);
  longitude = Real48::FromValue(lambda0);
  if (std::fabs(rho) <= kCentreTolerance) {
    latitude = Real48::FromValue(phi0);
  } else {
    const Extended phi = ArcSine(sinPhi0 * cosZ + cosPhi0 * sinZ * y / rho);
    latitude = Real48::FromValue(phi);
    const Extended d = cosZ - sinPhi0 * Sine(latitude.Value());
    // One-argument arctangent. Where d is exactly 0 the polar form x / −y
    // takes its place, whichever side of the equator the centre lies on.
    const Extended theta = d != 0 ? std::atan(x * sinZ * cosPhi0 / (d * rho)) : std::atan(x / -y);
    RaiseFpFaults();
    longitude = Real48::FromValue(AdjustLon(lambda0 + theta));
  }
  latitude = Real48::FromValue(RadToDeg(latitude.Value()));
  longitude = Real48::FromValue(RadToDeg(longitude.Value()));
  return true;
}

}  // namespace pentrel
