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
#include <limits>
#include <memory>

#include "pentrel/projection/detail/grid.h"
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
    return PositionOf([&](double& latitude, double& longitude) {
      return Solve<Checked>(x, y, latitude, longitude);
    });
  }

  void InverseGrid(std::span<const Extended> xs, std::span<const Extended> ys, double* longitude,
                   double* latitude) const override {
    SolveGrid(xs, ys, longitude, latitude, [this](Extended x, Extended y, double& lat, double& lon) {
      return Solve<Unchecked>(x, y, lat, lon);
    });
  }

 private:
  // Latitude and longitude in degrees, each rounded to Real48; false where
  // the line of sight misses the earth.
  template <class Faults>
  bool Solve(Extended x, Extended y, double& latitude, double& longitude) const {
    const Extended alpha = -x * k;
    const Extended beta = y * k;
    const Extended ta = TangentOf<Faults>(alpha);
    const Extended tb = TangentOf<Faults>(beta);
    const Extended c = (Square(1 + kFlattening) * Square(tb) + 1) * (Square(ta) + 1);
    Faults::Settle();
    const Extended radicand = H - (H - 1) * c;
    if (!(radicand >= 0)) return false;  // off the disk
    const Extended s = (h - a * std::sqrt(radicand)) / c;
    Faults::Settle();
    const Extended X = h - s;
    const Extended Y = -s * ta;
    const Extended Z = s * tb / Cosine(alpha);
    Faults::Settle();
    // Parametric (reduced) latitude, then the geodetic one.
    const Extended mu = ArcSineOf<Faults>(Z / b);
    const Extended phi = std::atan(g * TangentOf<Faults>(mu)) * K;
    Faults::Settle();
    const double phi48 = RoundedToReal48(phi);
    // One-argument arctangent, relative to the sub-satellite meridian.
    const Extended lambda = std::atan(Y / X) * K;
    Faults::Settle();
    const double lambda48 = RoundedToReal48(lambda);
    latitude = RoundedToReal48(phi48 + phi0_);
    longitude = RoundedToReal48(lambda48 + lambda0_);
    return true;
  }

  Extended phi0_, lambda0_;  // degrees
};

}  // namespace

std::unique_ptr<Projection> SetUpGeostationary(const TIdaHeader& header) {
  return std::make_unique<Geostationary>(header);
}

}  // namespace pentrel::detail
