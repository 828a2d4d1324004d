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
#include <limits>
#include <memory>

#include "pentrel/projection/detail/grid.h"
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

  // Inverse's iteration with the sines and cosines of each estimate taken
  // once: every forward evaluation of a pass uses the current and the
  // previous latitude and longitude, whose values the passes before
  // computed. The starting estimate's are the same for every position.
  void InverseGrid(std::span<const Extended> xs, std::span<const Extended> ys, double* longitude,
                   double* latitude) const override {
    setup_.Raise();
    const Estimate start = EstimateOf(RoundedToReal48(kStartLat), RoundedToReal48(kStartLon));
    const Estimate previous = EstimateOf(0, 0);
    const HammerPoint f = ForwardOf(start);
    for (const Extended y : ys) {
      // The part of the distance from the centre that the row shares.
      const Extended dy = Square(y + centre_.y0);
      for (const Extended x : xs) {
        if (!(Square(x) + dy <= 1)) {
          *longitude++ = *latitude++ = std::numeric_limits<double>::quiet_NaN();
          continue;
        }
        Iterate(x, y, start, previous, f, *latitude++, *longitude++);
      }
    }
  }

 private:
  // An estimate in degrees with the sine and cosine of its φ and its h.
  struct Estimate {
    double latitude;
    double longitude;
    SineCosine phi;
    SineCosine h;
  };

  Estimate EstimateOf(Extended latitude, Extended longitude) const {
    return {static_cast<double>(latitude), static_cast<double>(longitude),
            SinCosOf(DegToRad(latitude)), SinCosOf(DegToRad(longitude - centre_.lambda0) * 0.5L)};
  }

  // Forward from the sines and cosines of φ and h, as Forward computes it.
  HammerPoint ForwardOf(const SineCosine& phi, const SineCosine& h) const {
    const Extended D = std::sqrt(1 + phi.cos * h.cos);
    return {h.sin * phi.cos / D, phi.sin / D - centre_.y0};
  }
  HammerPoint ForwardOf(const Estimate& e) const { return ForwardOf(e.phi, e.h); }

  void Iterate(Extended x, Extended y, Estimate current, Estimate previous, HammerPoint f,
               double& latitude, double& longitude) const {
    Extended ex = x - f.x;
    Extended ey = y - f.y;
    for (int count = 1; std::fabs(ex) + std::fabs(ey) > kResidualTolerance && count <= kUpdateLimit;
         ++count) {
      const Extended lat = current.latitude;
      const Extended lon = current.longitude;
      const Extended pLat = previous.latitude;
      const Extended pLon = previous.longitude;
      const HammerPoint A = ForwardOf(previous.phi, current.h);
      const HammerPoint B = ForwardOf(current.phi, previous.h);
      const Extended a = f.x - A.x;
      const Extended b = f.x - B.x;
      const Extended c = f.y - A.y;
      const Extended d = f.y - B.y;
      const Extended det = a * d - b * c;
      if (std::fabs(det) < kDeterminantGuard) break;
      const Extended newLat = (lat - pLat) * (d * ex - b * ey) / det + lat;
      const Extended newLon = (lon - pLon) * (a * ey - c * ex) / det + lon;
      previous = current;
      current = EstimateOf(RoundedToReal48(newLat), RoundedToReal48(newLon));
      f = ForwardOf(current);
      ex = x - f.x;
      ey = y - f.y;
    }
    latitude = current.latitude;
    longitude = current.longitude;
  }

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
