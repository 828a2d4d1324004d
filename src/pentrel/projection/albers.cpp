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
        const Quick quick = SolveQuickly(x, y, *latitude, *longitude);
        if (quick == Quick::kNoPosition ||
            (quick == Quick::kUnsure && !Solve<Unchecked>(x, y, dy, *latitude, *longitude)))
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

  // Solve in double precision where the bounds below decide every step it
  // takes (grid.h), with u = 2^-53, x and y within u|x| and u|y| of the
  // extended ones, the constants within u (1.01u for those that take
  // several extended operations), each operation within u of its result
  // and sin, asin and atan within 2u, first order in u (the terms of second
  // order lie below the rounded-up coefficients):
  //   d = ρ0 − y within e_d = u|ρ0| + u|y| + u|d|; ρ² = x² + d² within
  //   3ux² + 2|d| e_d + ud² + uρ² (ρ² itself stands for the square of the
  //   root); q = (C − ρ² n²/a²) / n within (uC + N e_ρ² + 2.01uNρ²
  //   + u|C − Nρ²|) / |n| + 2u|q|, whose comparison with qp must be sure;
  //   β = arcsin(q / qp) within 1.01 e_r / √(1 − r²) + 2u|β| for r = q / qp
  //   within e_q / qp + 2u|r|, kept at most 0.999 in magnitude (nearer the
  //   poles the extended way); φ = β + Σ φk sin kβ within
  //   e_β (1 + Σ k|φk|) + Σ 5u|φk| + 8u|β φ6| + 3u(|φ| + 0.01) (the
  //   terms add less than 0.01 to β);
  //   θ = atan(x / d) within 1.01 e_x/d / (1 + (x/d)²) + 2u|θ| for x / d
  //   within |x / d| (2u + e_d / |d|), kept where |d| ≥ 16 e_d; λ = θ / n
  //   + λ0 within e_θ / |n| + 2u|θ / n| + u|λ0| + u|λ|;
  //   degrees: times 1 / DegreeFactor within 2.1u more.
  Quick SolveQuickly(Extended x_ext, Extended y_ext, double& latitude, double& longitude) const {
    constexpr double u = kUnit;
    if (!kQuickPositions) return Quick::kUnsure;
    if (!(std::fabs(x_ext) < 1e15L && std::fabs(y_ext) < 1e15L)) return Quick::kUnsure;
    const double x = static_cast<double>(x_ext);
    const double y = static_cast<double>(y_ext);
    const double d = quick_.rho0 - y;
    const double e_d = u * std::fabs(quick_.rho0) + u * std::fabs(y) + u * std::fabs(d);
    const double rho2 = x * x + d * d;
    const double e_rho2 = 3 * u * x * x + 2 * std::fabs(d) * e_d + u * d * d + u * rho2;
    const double nr = quick_.n2_a2 * rho2;
    const double diff = quick_.C - nr;
    const double q = diff / quick_.n;
    const double e_q = (u * std::fabs(quick_.C) + quick_.n2_a2 * e_rho2 + 2.01 * u * nr +
                        u * std::fabs(diff)) /
                           std::fabs(quick_.n) +
                       2 * u * std::fabs(q);
    if (AboveSurely(std::fabs(q), e_q + 1.01 * u * quick_.qp, quick_.qp))
      return Quick::kNoPosition;
    const double r = q / quick_.qp;
    const double e_r = e_q / quick_.qp + 2.01 * u * std::fabs(r);
    if (!(std::fabs(r) <= 0.999)) return Quick::kUnsure;
    const double beta = std::asin(r);
    const double e_beta = 1.01 * e_r / std::sqrt(1 - r * r) + 2 * u * std::fabs(beta);
    double phi = beta + quick_.phi2 * std::sin(2 * beta);
    phi = phi + quick_.phi4 * std::sin(4 * beta);
    phi = phi + quick_.phi6 * std::sin(6 * beta);
    const double f2 = std::fabs(quick_.phi2), f4 = std::fabs(quick_.phi4),
                 f6 = std::fabs(quick_.phi6);
    const double e_phi = e_beta * (1 + 2 * f2 + 4 * f4 + 6 * f6) + 5 * u * (f2 + f4 + f6) +
                         8 * u * std::fabs(beta) * f6 + 3 * u * (std::fabs(phi) + 0.01);

    if (!(std::fabs(d) >= 16 * e_d)) return Quick::kUnsure;
    const double xd = x / d;
    const double e_xd = std::fabs(xd) * (2 * u + e_d / (std::fabs(d) - e_d));
    const double theta = std::atan(xd);
    const double e_theta = 1.01 * e_xd / (1 + xd * xd) + 2 * u * std::fabs(theta);
    const double tn = theta / quick_.n;
    const double lambda = tn + quick_.lambda0;
    const double e_lambda = e_theta / std::fabs(quick_.n) + 2 * u * std::fabs(tn) +
                            u * std::fabs(quick_.lambda0) + u * std::fabs(lambda);

    if (!SettledDegrees(phi, e_phi, latitude) || !SettledDegrees(lambda, e_lambda, longitude))
      return Quick::kUnsure;
    return Quick::kPosition;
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
    quick_ = {static_cast<double>(rho0_), static_cast<double>(Square(n_) / Square(a)),
              static_cast<double>(C_),    static_cast<double>(n_),
              static_cast<double>(qp_),   static_cast<double>(phi2_),
              static_cast<double>(phi4_), static_cast<double>(phi6_),
              static_cast<double>(lambda0_)};
  }

  GeoPosition origin_;
  SetupFault setup_;
  bool cone_ = false;
  Extended lambda0_ = 0, n_ = 0, C_ = 0, rho0_ = 0, qp_ = 0;
  Extended phi2_ = 0, phi4_ = 0, phi6_ = 0;
  // The constants in double precision.
  struct {
    double rho0, n2_a2, C, n, qp, phi2, phi4, phi6, lambda0;
  } quick_{};
};

}  // namespace

std::unique_ptr<Projection> SetUpAlbers(const TIdaHeader& header) {
  return std::make_unique<Albers>(header);
}

}  // namespace pentrel::detail
