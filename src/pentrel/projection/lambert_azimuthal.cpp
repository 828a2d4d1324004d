// Lambert azimuthal equal-area projection of a sphere (R = 6370997 m),
// centred on (CenterLat, CenterLon), map units metres. The inverse:
//   ρ = √(x² + y²),  z = 2 arcsin(ρ / 2R),
//   φ = arcsin(cos z sin φ0 + y sin z cos φ0 / ρ),
//   λ = λ0 + arctan(x sin z cos φ0 / ((cos z − sin φ0 sin φ) ρ)).
// The whole sphere lies within ρ ≤ 2R; a position beyond it has no point on
// the sphere, and the system shows the line "Error in lamaz_inverse" for it.
// The arctangent is the one-argument form, so longitudes more than 90° from
// the centre meridian fold back by 180°.
#include <cmath>
#include <limits>
#include <memory>

#include "pentrel/projection/detail/grid.h"
#include "pentrel/projection/detail/projections.h"
#include "pentrel/projection/projmath.h"

namespace pentrel::detail {

namespace {

constexpr Extended R = 6370997.0L;             // sphere radius, metres
constexpr Extended kCentreTolerance = 1e-10L;  // metres

class LambertAzimuthal final : public Projection {
 public:
  explicit LambertAzimuthal(const TIdaHeader& header)
      : phi0_(DegToRad(header.CenterLat.Value())),
        lambda0_(DegToRad(header.CenterLon.Value())),
        sinPhi0_(Sine(phi0_)),
        cosPhi0_(Cosine(phi0_)) {}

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

  std::string_view NoPositionLine() const override { return "Error in lamaz_inverse"; }

 private:
  // Latitude and longitude in degrees, each rounded to Real48; false where
  // there is no position.
  template <class Faults>
  bool Solve(Extended x, Extended y, double& latitude_deg, double& longitude_deg) const {
    const Extended rho = std::sqrt(x * x + y * y);
    const Extended t = rho / (2 * R);
    if (t > 1) return false;
    const Extended z = 2 * ArcSineOf<Faults>(t);
    const SineCosine zt = SinCosOf(z);
    // Radians first, each rounded to Real48, then degrees.
    double latitude;
    double longitude = RoundedToReal48(lambda0_);
    if (std::fabs(rho) <= kCentreTolerance) {
      latitude = RoundedToReal48(phi0_);
    } else {
      latitude = RoundedToReal48(ArcSineOf<Faults>(sinPhi0_ * zt.cos + cosPhi0_ * zt.sin * y / rho));
      const Extended d = zt.cos - sinPhi0_ * Sine(latitude);
      // One-argument arctangent. Where d is exactly 0 the polar form x / −y
      // takes its place, whichever side of the equator the centre lies on.
      const Extended theta =
          d != 0 ? std::atan(x * zt.sin * cosPhi0_ / (d * rho)) : std::atan(x / -y);
      Faults::Settle();
      longitude = RoundedToReal48(AdjustLon(lambda0_ + theta));
    }
    latitude_deg = RoundedToReal48(RadToDeg(latitude));
    longitude_deg = RoundedToReal48(RadToDeg(longitude));
    return true;
  }

  Extended phi0_, lambda0_, sinPhi0_, cosPhi0_;
};

}  // namespace

std::unique_ptr<Projection> SetUpLambertAzimuthal(const TIdaHeader& header) {
  return std::make_unique<LambertAzimuthal>(header);
}

}  // namespace pentrel::detail
