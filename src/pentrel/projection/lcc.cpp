// Lambert conformal conic with two standard parallels on the Clarke 1866
// ellipsoid, map units kilometres, origin at (CenterLat, CenterLon) with no
// false easting or northing. The standard ellipsoidal formulas:
//   m(φ) = cos φ / √(1 − e² sin² φ)
//   t(φ) = tan(π/4 − φ/2) / ((1 − e sin φ) / (1 + e sin φ))^(e/2)
//   n = (ln m1 − ln m2) / (ln t1 − ln t2),  F = m1 / (n t1^n),  ρ0 = a F t0^n
// and the inverse t = (ρ / aF)^(1/n), θ = arctan(x / (ρ0 − y)),
// λ = θ/n + λ0, φ from t by fixed-point iteration.
//
// The one-argument arctangent keeps θ within (−90°, 90°): positions beyond
// the apex come back off by 180°/n in longitude. Equal or symmetric parallels
// define no cone; their 0/0 and division by zero are raised for every
// position.
#include <cmath>
#include <limits>
#include <memory>

#include "pentrel/projection/detail/lcc.h"
#include "pentrel/projection/detail/grid.h"
#include "pentrel/projection/detail/projections.h"
#include "pentrel/projection/projmath.h"

namespace pentrel::detail {

namespace {

constexpr Extended a = 6378.2064L;                 // Clarke 1866 semi-major axis, km
constexpr Extended e = 0.08227185L;                // Clarke 1866 eccentricity
// Radians, between passes. Each pass shrinks the error by about
// e² cos² φ / (1 − e² sin² φ), a few thousandths: a tolerance of 1e-5 left
// latitudes up to 3.7e-6 degree (0.4 m) short of the converged value, which
// a GIS reading the same cone computes; 1e-12 is reached in a few passes
// more, well within the limit.
constexpr Extended kLatitudeTolerance = 1e-12L;
constexpr int kLatitudePassLimit = 15;

// m(φ) and t(φ) of the ellipsoid with the given eccentricity.
Extended LccM(Extended eccentricity, Extended phi) {
  return Cosine(phi) / std::sqrt(1 - Square(eccentricity) * Square(Sine(phi)));
}

Extended LccT(Extended eccentricity, Extended phi) {
  const Extended q = Tangent(PiValue / 4 - phi / 2);
  const Extended r =
      PowerOf((1 - eccentricity * Sine(phi)) / (1 + eccentricity * Sine(phi)), eccentricity / 2);
  const Extended t = q / r;
  RaiseFpFaults();
  return t;
}

class Lcc final : public Projection {
 public:
  explicit Lcc(const TIdaHeader& header) {
    setup_.Record([&] {
      cone_ = LccConstants(header.CenterLat.Value(), header.Parallel1.Value(),
                           header.Parallel2.Value(), e);
      lambda0_ = DegToRad(header.CenterLon.Value());
    });
  }

  std::optional<GeoPosition> Inverse(Extended x, Extended y) const override {
    setup_.Raise();
    return PositionOf([&](double& latitude, double& longitude) {
      return Solve<Checked>(x, y, latitude, longitude);
    });
  }

  void InverseGrid(std::span<const Extended> xs, std::span<const Extended> ys, double* longitude,
                   double* latitude) const override {
    setup_.Raise();
    SolveGrid(xs, ys, longitude, latitude, [this](Extended x, Extended y, double& lat, double& lon) {
      return Solve<Unchecked>(x, y, lat, lon);
    });
  }

 private:
  // Latitude and longitude in degrees, each rounded to Real48.
  template <class Faults>
  bool Solve(Extended x, Extended y, double& latitude, double& longitude) const {
    const Extended n = cone_.n;
    const Extended rho0 = cone_.rho0;
    const Extended rho = SignOf(n) * std::sqrt(Square(x) + Square(rho0 - y));
    Faults::Settle();
    const Extended t = PowerOfT<Faults>(rho / (a * cone_.F), 1 / n);
    Faults::Settle();
    // One-argument arctangent: the signs do not pick a quadrant.
    const Extended theta = std::atan(x / (rho0 - y));
    Faults::Settle();
    longitude = RoundedToReal48(RadToDeg(AdjustLon(theta / n + lambda0_)));

    Extended phi = HalfPiValue - 2 * std::atan(t);
    for (int pass = 1;; ++pass) {
      const Extended phip = phi;
      const Extended sinPhi = Sine(phip);
      phi = HalfPiValue - 2 * std::atan(t * PowerOfT<Faults>((1 - e * sinPhi) / (1 + e * sinPhi), e / 2));
      Faults::Settle();
      if (std::fabs(phip - phi) < kLatitudeTolerance || pass == kLatitudePassLimit) break;
    }
    latitude = RoundedToReal48(RadToDeg(phi));
    return true;
  }

  SetupFault setup_;
  LccCone cone_{};
  Extended lambda0_ = 0;
};

}  // namespace

LccCone LccConstants(Extended phi0, Extended phi1, Extended phi2, Extended eccentricity) {
  const Extended r0 = DegToRad(phi0);
  const Extended r1 = DegToRad(phi1);
  const Extended r2 = DegToRad(phi2);
  const Extended t0 = LccT(eccentricity, r0);
  const Extended t1 = LccT(eccentricity, r1);
  const Extended t2 = LccT(eccentricity, r2);
  const Extended m1 = LccM(eccentricity, r1);
  const Extended m2 = LccM(eccentricity, r2);
  RaiseFpFaults();
  // Equal parallels make this 0 / 0.
  const Extended n = (std::log(m1) - std::log(m2)) / (std::log(t1) - std::log(t2));
  RaiseFpFaults();
  // Symmetric parallels give n = 0 and divide by zero here.
  const Extended F = m1 / (n * PowerOf(t1, n));
  RaiseFpFaults();
  const Extended rho0 = PowerOf(t0, n) * (a * F);
  RaiseFpFaults();
  return {n, F, rho0};
}

std::unique_ptr<Projection> SetUpLcc(const TIdaHeader& header) {
  return std::make_unique<Lcc>(header);
}

}  // namespace pentrel::detail
