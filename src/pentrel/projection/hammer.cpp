// Hammer equal-area projection of the sphere, normalised:
//   x = sin h · cos φ / D,  y = sin φ / D − sin φ0 / √(1 + cos φ0),
//   D = √(1 + cos φ · cos h),  h = (λ − λ0) / 2.
// The sphere lies inside the unit circle about (0, −sin φ0 / √(1 + cos φ0)).
//
// The inverse has no closed form here: it solves the forward formula by a
// Newton iteration whose Jacobian comes from finite differences between the
// current and the previous estimate (a secant method in two variables). The
// estimate is held at the resolution of the header reals.
#include "pentrel/projection/projection.h"

#include <cmath>

#include "pentrel/projection/projmath.h"

namespace pentrel {

namespace {

// Starting estimate (degrees, absolute) and the point it is differenced with
// in the first pass.
constexpr Extended kStartLat = -30;
constexpr Extended kStartLon = 36.5L;
constexpr Extended kResidualTolerance = 1e-12L;  // on |ex| + |ey|
constexpr Extended kDeterminantGuard = 1e-11L;
constexpr int kUpdateLimit = 100;

}  // namespace

THammerPoint HammerForward(const TIdaHeader& header, Extended latitude, Extended longitude) {
  const Extended phi = DegToRad(latitude);
  const Extended phi0 = DegToRad(header.CenterLat.Value());
  // The longitude difference is taken in degrees and not wrapped.
  const Extended h = DegToRad(longitude - header.CenterLon.Value()) * 0.5L;
  const Extended D = std::sqrt(1 + Cosine(phi) * Cosine(h));
  const Extended x = Sine(h) * Cosine(phi) / D;
  RaiseFpFaults();
  const Extended y = Sine(phi) / D - Sine(phi0) / std::sqrt(1 + Cosine(phi0));
  RaiseFpFaults();
  return {x, y};
}

void HammerInverse(Real48& latitude, Real48& longitude, const TIdaHeader& header, Extended x,
                   Extended y) {
  latitude = Real48::FromValue(kStartLat);
  longitude = Real48::FromValue(kStartLon);
  Extended pLat = 0;
  Extended pLon = 0;
  THammerPoint f = HammerForward(header, latitude.Value(), longitude.Value());
  Extended ex = x - f.x;
  Extended ey = y - f.y;
  int count = 0;
  for (;;) {
    if (std::fabs(ex) + std::fabs(ey) <= kResidualTolerance) break;
    if (++count > kUpdateLimit) break;
    const Extended lat = latitude.Value();
    const Extended lon = longitude.Value();
    // The previous latitude at the current longitude, and the current
    // latitude at the previous longitude.
    const THammerPoint A = HammerForward(header, pLat, lon);
    const THammerPoint B = HammerForward(header, lat, pLon);
    const Extended a = f.x - A.x;
    const Extended b = f.x - B.x;
    const Extended c = f.y - A.y;
    const Extended d = f.y - B.y;
    const Extended det = a * d - b * c;
    RaiseFpFaults();
    // Once an update leaves latitude or longitude unchanged, det is 0.
    if (std::fabs(det) < kDeterminantGuard) break;
    const Extended newLat = (lat - pLat) * (d * ex - b * ey) / det + lat;
    const Extended newLon = (lon - pLon) * (a * ey - c * ex) / det + lon;
    RaiseFpFaults();
    pLat = lat;
    pLon = lon;
    latitude = Real48::FromValue(newLat);
    longitude = Real48::FromValue(newLon);
    f = HammerForward(header, latitude.Value(), longitude.Value());
    ex = x - f.x;
    ey = y - f.y;
  }
}

}  // namespace pentrel
