// Geostationary satellite view. The image grid is the satellite's grid of
// viewing angles (degrees, x eastwards, y northwards, (0, 0) below the
// satellite); the inverse intersects each line of sight with the ellipsoid.
//
// Frame: X from the earth's centre towards the satellite, Y eastwards in the
// equatorial plane, Z northwards. With α = −x·k, β = y·k the line of sight
// runs along (−1, −tan α, tan β / cos α) from the satellite at (h, 0, 0); s is
// the distance along X to the nearer intersection with the ellipsoid
// (X/a)² + (Y/a)² + (Z/b)² = 1, which gives
//   c = ((a/b)² tan² β + 1)(tan² α + 1),  s = (h − a √((h/a)² − ((h/a)² − 1) c)) / c.
// A line of sight that misses the earth makes the quantity under the root
// negative: such a pixel sees space and has no position (a GIS reading the
// same view has none there either).
//
// The constants are the system's short decimal values; k and K are not π/180
// and 180/π, so results are in units of 1/k per radian.
#include <cmath>
#include <memory>

#include "pentrel/projection/detail/projections.h"
#include "pentrel/projection/projmath.h"

namespace pentrel::detail {

namespace {

constexpr Extended k = 0.0174532L;           // radians per degree of viewing angle
constexpr Extended K = 57.296083L;           // degrees per radian of the results
constexpr Extended h = 42164;                // satellite distance from the centre, km
constexpr Extended a = 6378.155L;            // equatorial radius, km
constexpr Extended b = 6356.7518L;           // polar radius, km
constexpr Extended g = 1.003367L;            // a / b
constexpr Extended kFlattening = 0.003367L;  // a / b − 1
constexpr Extended H = 43.70121L;            // (h / a)²

class Geostationary final : public Projection {
 public:
  // The centre is added to the position relative to the sub-satellite point.
  explicit Geostationary(const TIdaHeader& header)
      : phi0_(header.CenterLat.Value()), lambda0_(header.CenterLon.Value()) {}

  std::optional<GeoPosition> Inverse(Extended x, Extended y) const override {
    const Extended alpha = -x * k;
    const Extended beta = y * k;
    const Extended ta = Tangent(alpha);
    const Extended tb = Tangent(beta);
    const Extended c = (Square(1 + kFlattening) * Square(tb) + 1) * (Square(ta) + 1);
    RaiseFpFaults();
    const Extended radicand = H - (H - 1) * c;
    if (!(radicand >= 0)) return std::nullopt;  // off the disk
    const Extended s = (h - a * std::sqrt(radicand)) / c;
    RaiseFpFaults();
    const Extended X = h - s;
    const Extended Y = -s * ta;
    const Extended Z = s * tb / Cosine(alpha);
    RaiseFpFaults();
    // Parametric (reduced) latitude, then the geodetic one.
    const Extended mu = ArcSine(Z / b);
    const Extended phi = std::atan(g * Tangent(mu)) * K;
    RaiseFpFaults();
    const Real48 latitude = Real48::FromValue(phi);
    // One-argument arctangent, relative to the sub-satellite meridian.
    const Extended lambda = std::atan(Y / X) * K;
    RaiseFpFaults();
    const Real48 longitude = Real48::FromValue(lambda);
    return GeoPosition{Real48::FromValue(latitude.Value() + phi0_),
                       Real48::FromValue(longitude.Value() + lambda0_)};
  }

 private:
  Extended phi0_, lambda0_;  // degrees
};

}  // namespace

std::unique_ptr<Projection> SetUpGeostationary(const TIdaHeader& header) {
  return std::make_unique<Geostationary>(header);
}

}  // namespace pentrel::detail
