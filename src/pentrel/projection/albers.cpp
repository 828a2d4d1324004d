// Albers equal-area conic with two standard parallels on the Clarke 1866
// ellipsoid, map units metres, origin at (CenterLat, CenterLon) with no false
// easting or northing. With
//   m(φ) = cos φ / √(1 − e² sin² φ),
//   q(φ) = (1 − e²)[sin φ / (1 − e² sin² φ) − (1/2e) ln((1 − e sin φ)/(1 + e sin φ))],
//   n = (m1² − m2²) / (q2 − q1),  C = m1² + n q1,  ρ0 = a √(C − n q0) / n,
// the inverse is ρ = √(x² + (ρ0 − y)²), q = (C − ρ² n² / a²) / n, the
// authalic latitude β = arcsin(q / qp), and the geodetic latitude from β by
// a fixed series in e² (no iteration). θ = arctan(x / (ρ0 − y)) is the
// one-argument arctangent and λ = θ/n + λ0 is not wrapped.
//
// A position farther from the apex than the far pole, or nearer than the
// near one, has no latitude and no position. Parallels that define no cone
// map every position to the origin.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "pentrel/projection/detail/grid.h"
#include "pentrel/projection/detail/projections.h"
#include "pentrel/projection/projmath.h"

namespace pentrel::detail {

namespace {

constexpr Extended a = 6378206.4L;              // Clarke 1866 semi-major axis, metres
constexpr Extended e = 0.08227185L;             // Clarke 1866 eccentricity
constexpr Extended kConeTolerance = 1e-7L;      // on q2 − q1
constexpr Extended kConstantTolerance = 1e-6L;  // on n

class Albers final : public Projection {
 public:
  explicit Albers(const TIdaHeader& header) : origin_{header.CenterLat, header.CenterLon} {
    setup_.Record([&] { SetUp(header); });
  }

  std::optional<GeoPosition> Inverse(Extended x, Extended y) const override {
    setup_.Raise();
    if (!cone_) return origin_;
    return PositionOf([&](double& latitude, double& longitude) {
      return Solve<Checked>(x, y, latitude, longitude);
    });
  }

  void InverseGrid(std::span<const Extended> xs, std::span<const Extended> ys, double* longitude,
                   double* latitude) const override {
    setup_.Raise();
    if (!cone_) {
      const std::size_t count = xs.size() * ys.size();
      std::fill_n(latitude, count, origin_.latitude.Value());
      std::fill_n(longitude, count, origin_.longitude.Value());
      return;
    }
    for (const Extended y : ys) {
      // The part of ρ that the row shares.
      const Extended dy = Square(rho0_ - y);
      for (const Extended x : xs) {
        if (!Solve<Unchecked>(x, y, dy, *latitude, *longitude))
          *latitude = *longitude = std::numeric_limits<double>::quiet_NaN();
        ++latitude;
        ++longitude;
      }
    }
  }

 private:
  template <class Faults>
  bool Solve(Extended x, Extended y, double& latitude, double& longitude) const {
    return Solve<Faults>(x, y, Square(rho0_ - y), latitude, longitude);
  }

  // Latitude and longitude in degrees, each rounded to Real48, from x, y
  // and (ρ0 − y)²; false beyond the circles of the poles.
  template <class Faults>
  bool Solve(Extended x, Extended y, Extended dy, double& latitude, double& longitude) const {
    const Extended rho = std::sqrt(Square(x) + dy);
    const Extended qq = (C_ - Square(rho) * Square(n_) / Square(a)) / n_;
    Faults::Settle();
    // Beyond the circles of the poles no latitude has this q: no position
    // (no arithmetic fault that would fail a whole block of pixels).
    if (!(std::fabs(qq) <= qp_)) return false;
    const Extended beta = ArcSineOf<Faults>(qq / qp_);
    Extended phi = beta + phi2_ * Sine(2 * beta);
    phi = phi + phi4_ * Sine(4 * beta);
    phi = phi + phi6_ * Sine(6 * beta);

    // One-argument arctangent; a southern cone needs no branch of its own.
    const Extended theta = std::atan(x / (rho0_ - y));
    Faults::Settle();
    const Extended lambda = theta / n_ + lambda0_;
    latitude = RoundedToReal48(RadToDeg(phi));
    longitude = RoundedToReal48(RadToDeg(lambda));
    return true;
  }

  void SetUp(const TIdaHeader& header) {
    const Extended phi0 = DegToRad(header.CenterLat.Value());
    const Extended phi1 = DegToRad(header.Parallel1.Value());
    const Extended phi2 = DegToRad(header.Parallel2.Value());
    lambda0_ = DegToRad(header.CenterLon.Value());
    const Extended e2 = e * e;

    auto m = [e2](Extended phi) { return Cosine(phi) / std::sqrt(1 - e2 * SinSquared(phi)); };
    auto q = [e2](Extended phi) {
      const Extended sinPhi = Sine(phi);
      return (1 - e2) * (sinPhi / (1 - e2 * SinSquared(phi)) -
                         (1 / (2 * e)) * std::log((1 - e * sinPhi) / (1 + e * sinPhi)));
    };
    const Extended m1 = m(phi1);
    const Extended m2 = m(phi2);
    const Extended q0 = q(phi0);
    const Extended q1 = q(phi1);
    const Extended q2 = q(phi2);
    RaiseFpFaults();

    // No cone: equal parallels, or parallels symmetric about the equator.
    if (std::fabs(q2 - q1) < kConeTolerance) return;
    n_ = (Square(m1) - Square(m2)) / (q2 - q1);
    if (std::fabs(n_) < kConstantTolerance) return;

    C_ = Square(m1) + n_ * q1;
    rho0_ = a * std::sqrt(C_ - n_ * q0) / n_;
    RaiseFpFaults();
    qp_ = 1 - ((1 - e2) / (2 * e)) * std::log((1 - e) / (1 + e));
    // The coefficients of the series from the authalic latitude.
    const Extended E2 = PowerOf(e, 2);
    const Extended E4 = PowerOf(e, 4);
    const Extended E6 = PowerOf(e, 6);
    phi2_ = E2 / 3 + 31 * E4 / 180 + 517 * E6 / 5040;
    phi4_ = 23 * E4 / 360 + 251 * E6 / 3780;
    phi6_ = 761 * E6 / 45360;
    cone_ = true;
  }

  GeoPosition origin_;
  SetupFault setup_;
  bool cone_ = false;
  Extended lambda0_ = 0, n_ = 0, C_ = 0, rho0_ = 0, qp_ = 0;
  Extended phi2_ = 0, phi4_ = 0, phi6_ = 0;
};

}  // namespace

std::unique_ptr<Projection> SetUpAlbers(const TIdaHeader& header) {
  return std::make_unique<Albers>(header);
}

}  // namespace pentrel::detail
