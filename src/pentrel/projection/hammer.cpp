// Hammer equal-area projection of the sphere, normalised:
//   x = sin h · cos φ / D,  y = sin φ / D − y0,
//   D = √(1 + cos φ · cos h),  h = (λ − λ0) / 2,  y0 = sin φ0 / √(1 + cos φ0).
// The sphere lies inside the unit circle about (0, −y0).
//
// The inverse has no closed form here: it solves the forward formula by a
// Newton iteration whose Jacobian comes from finite differences between the
// current and the previous estimate (a secant method in two variables). The
// estimate is held at the resolution of the header reals.
#include <cmath>
#include <memory>

#include "pentrel/projection/detail/hammer.h"
#include "pentrel/projection/detail/projections.h"
#include "pentrel/projection/projmath.h"

namespace pentrel::detail {

namespace {

// Starting estimate (degrees, absolute) and the point it is differenced with
// in the first pass.
constexpr Extended kStartLat = -30;
constexpr Extended kStartLon = 36.5L;
constexpr Extended kResidualTolerance = 1e-12L;  // on |ex| + |ey|
constexpr Extended kDeterminantGuard = 1e-11L;
constexpr int kUpdateLimit = 100;

// The centre: λ0 in degrees (the longitude difference is taken in degrees
// and not wrapped) and y0. A centre latitude of 180 makes y0 a division by
// zero, left in the flags.
struct Centre {
  Extended lambda0;
  Extended y0;
};

Centre CentreOf(const TIdaHeader& header) {
  const Extended phi0 = DegToRad(header.CenterLat.Value());
  return {header.CenterLon.Value(), Sine(phi0) / std::sqrt(1 + Cosine(phi0))};
}

HammerPoint Forward(const Centre& c, Extended latitude, Extended longitude) {
  const Extended phi = DegToRad(latitude);
  const Extended h = DegToRad(longitude - c.lambda0) * 0.5L;
  const Extended D = std::sqrt(1 + Cosine(phi) * Cosine(h));
  const Extended x = Sine(h) * Cosine(phi) / D;
  RaiseFpFaults();
  const Extended y = Sine(phi) / D - c.y0;
  RaiseFpFaults();
  return {x, y};
}

class Hammer final : public Projection {
 public:
  explicit Hammer(const TIdaHeader& header) {
    setup_.Record([&] { centre_ = CentreOf(header); });
  }

  std::optional<GeoPosition> Inverse(Extended x, Extended y) const override {
    setup_.Raise();
    // Outside the unit circle about (0, −y0) lies no point of the sphere:
    // no position, where the iteration would stop anywhere.
    const Extended from_centre = Square(x) + Square(y + centre_.y0);
    RaiseFpFaults();
    if (!(from_centre <= 1)) return std::nullopt;
    Real48 latitude = Real48::FromValue(kStartLat);
    Real48 longitude = Real48::FromValue(kStartLon);
    Extended pLat = 0;
    Extended pLon = 0;
    HammerPoint f = Forward(centre_, latitude.Value(), longitude.Value());
    Extended ex = x - f.x;
    Extended ey = y - f.y;
    for (int count = 1; std::fabs(ex) + std::fabs(ey) > kResidualTolerance && count <= kUpdateLimit;
         ++count) {
      const Extended lat = latitude.Value();
      const Extended lon = longitude.Value();
      // The previous latitude at the current longitude, and the current
      // latitude at the previous longitude.
      const HammerPoint A = Forward(centre_, pLat, lon);
      const HammerPoint B = Forward(centre_, lat, pLon);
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
      f = Forward(centre_, latitude.Value(), longitude.Value());
      ex = x - f.x;
      ey = y - f.y;
    }
    return GeoPosition{latitude, longitude};
  }

 private:
  SetupFault setup_;
  Centre centre_{};
};

}  // namespace

HammerPoint HammerForward(const TIdaHeader& header, Extended latitude, Extended longitude) {
  return Forward(CentreOf(header), latitude, longitude);
}

std::unique_ptr<Projection> SetUpHammer(const TIdaHeader& header) {
  return std::make_unique<Hammer>(header);
}

}  // namespace pentrel::detail
