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
      quick_ = {static_cast<double>(cone_.n), static_cast<double>(1 / cone_.n),
                static_cast<double>(cone_.rho0), static_cast<double>(a * cone_.F),
                static_cast<double>(lambda0_)};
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
      if (SolveQuickly(x, y, lat, lon)) return true;
      return Solve<Unchecked>(x, y, lat, lon);
    });
  }

 private:
  static constexpr double kHalfPi = static_cast<double>(HalfPiValue);
  static constexpr double kPi = static_cast<double>(PiValue);
  static constexpr double kTwoPi = static_cast<double>(TwoPiValue);
  static constexpr double kE = static_cast<double>(e);
  static constexpr double kHalfE = static_cast<double>(e / 2);
  static constexpr double kTolerance = static_cast<double>(kLatitudeTolerance);

  // Solve in double precision where the bounds below decide every step it
  // takes (grid.h); false where one does not, and for cones of negative n
  // (whose t is 0). With u = 2^-53, x and y within u|x| and u|y| of the
  // extended ones, the constants within u (1.01u for those that take
  // several extended operations), each operation within u of its result
  // and sin, atan and pow within 2u, first order in u (the terms of second
  // order lie below the rounded-up coefficients):
  //   d = ρ0 − y within e_d = u|ρ0| + u|y| + u|d|; ρ = √(x² + d²)
  //   relatively within (3ux² + 2|d| e_d + ud²) / 2ρ² + 1.5u; ρ / aF
  //   relatively within that + 2.01u; t = (ρ / aF)^(1/n) relatively within
  //   1.01 (|1/n| r_B + 1.01u |ln t|) + 2u;
  //   θ and λ as for Albers, then a turn off beyond π as Lambert azimuthal
  //   takes it;
  //   each pass: sin φ within e_φ + 2u|sin φ|; the power of the quotient
  //   as below; the arctangent's argument
  //   relatively within r_t + r_pw + u, the arctangent within 1.01 |arg| r /
  //   (1 + arg²) + 2u|atan|, φ = π/2 − 2 atan within u + 2 e_atan + u|φ|;
  //   the first φ from t alike. Each pass's comparison of |φ_prev − φ| with
  //   the tolerance must be sure, with the bound e_prev + e_φ + u|φ_prev − φ|.
  //   Degrees: times 1 / DegreeFactor within 2.1u more.
  bool SolveQuickly(Extended x_ext, Extended y_ext, double& latitude, double& longitude) const {
    constexpr double u = kUnit;
    if (!kQuickPositions) return false;
    if (!(quick_.n > 0)) return false;
    if (!(std::fabs(x_ext) < 1e15L && std::fabs(y_ext) < 1e15L)) return false;
    const double x = static_cast<double>(x_ext);
    const double y = static_cast<double>(y_ext);
    const double d = quick_.rho0 - y;
    const double e_d = u * std::fabs(quick_.rho0) + u * std::fabs(y) + u * std::fabs(d);
    const double rr = x * x + d * d;
    if (!(rr > 1e-200)) return false;
    const double rel_rho = (3 * u * x * x + 2 * std::fabs(d) * e_d + u * d * d) / (2 * rr) + 1.5 * u;
    const double B = std::sqrt(rr) / quick_.aF;
    const double rel_B = rel_rho + 2.01 * u;
    // Where t would leave the double range, the extended way (which has
    // room for it) without an overflow here.
    const double log_t = quick_.inv_n * std::log(B);
    if (!(std::fabs(log_t) < 600)) return false;
    const double t = std::pow(B, quick_.inv_n);
    const double rel_t = 1.01 * (std::fabs(quick_.inv_n) * rel_B + 1.01 * u * std::fabs(log_t)) + 2 * u;

    // Longitude.
    if (!(std::fabs(d) >= 16 * e_d)) return false;
    const double xd = x / d;
    const double e_xd = std::fabs(xd) * (2 * u + e_d / (std::fabs(d) - e_d));
    const double theta = std::atan(xd);
    const double e_theta = 1.01 * e_xd / (1 + xd * xd) + 2 * u * std::fabs(theta);
    const double tn = theta / quick_.n;
    double lambda = tn + quick_.lambda0;
    double e_lambda = e_theta / quick_.n + 2 * u * std::fabs(tn) +
                      u * std::fabs(quick_.lambda0) + u * std::fabs(lambda);
    if (AboveSurely(std::fabs(lambda), e_lambda + 4 * u, kPi)) {
      lambda -= lambda >= 0 ? kTwoPi : -kTwoPi;
      e_lambda += 8 * u + u * std::fabs(lambda);
    } else if (!BelowSurely(std::fabs(lambda), e_lambda + 4 * u, kPi)) {
      return false;
    }
    if (!SettledDegrees(lambda, e_lambda, longitude)) return false;

    // Latitude: the passes of Solve, each compared as Solve compares it.
    const auto from_atan = [&](double arg, double rel_arg, double& e_phi) {
      const double at = std::atan(arg);
      const double e_at = 1.01 * std::fabs(arg) * rel_arg / (1 + arg * arg) + 2 * u * std::fabs(at);
      const double phi = kHalfPi - 2 * at;
      e_phi = u + 2 * e_at + u * std::fabs(phi);
      return phi;
    };
    double e_phi;
    double phi = from_atan(t, rel_t, e_phi);
    for (int pass = 1;; ++pass) {
      const double phip = phi, e_phip = e_phi;
      const double sin_phi = std::sin(phip);
      const double e_sin = e_phip + 2 * u * std::fabs(sin_phi);
      // ((1 − e sin φ) / (1 + e sin φ))^(e/2) = exp(−e atanh(e sin φ)), by
      // their series: |e sin φ| < 0.0823 leaves atanh's terms beyond z^15
      // below 0.1u of it, and |e atanh| < 0.0069 exp's beyond the 7th power
      // far below u.
      const double z = kE * sin_phi;
      const double e_z = kE * e_sin + 2 * u * std::fabs(z);
      const double z2 = z * z;
      // Both polynomials in Estrin's order, short chains of dependent
      // operations: every partial result but the last two sums lies below
      // 0.003 times the polynomial, so their roundings add a few
      // thousandths of u, and the two sums 2u: within the bounds below.
      const double z4 = z2 * z2;
      const double atanh_z =
          z * ((1 + z2 * (1.0 / 3)) +
               z4 * ((1.0 / 5 + z2 * (1.0 / 7)) +
                     z4 * ((1.0 / 9 + z2 * (1.0 / 11)) + z4 * (1.0 / 13 + z2 * (1.0 / 15)))));
      const double E = -kE * atanh_z;
      // atanh within 4u of its value from z and its slope (at most 1.007)
      // times e_z, then the product.
      const double e_E = kE * (1.007 * e_z + 4 * u * std::fabs(atanh_z)) + 2 * u * std::fabs(E);
      const double E2 = E * E;
      const double pw =
          (1 + E) + E2 * ((1.0 / 2 + E * (1.0 / 6)) +
                          E2 * ((1.0 / 24 + E * (1.0 / 120)) + E2 * (1.0 / 720 + E * (1.0 / 5040))));
      // exp within 3u of its value from E, and relatively within e_E more.
      const double rel_pw = 1.01 * e_E + 3 * u;
      phi = from_atan(t * pw, rel_t + rel_pw + u, e_phi);
      const double change = std::fabs(phip - phi);
      const double e_change = e_phip + e_phi + u * change;
      if (pass == kLatitudePassLimit || BelowSurely(change, e_change + u * kTolerance, kTolerance))
        break;
      if (!AboveSurely(change, e_change + u * kTolerance, kTolerance)) return false;
    }
    return SettledDegrees(phi, e_phi, latitude);
  }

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
  // The constants in double precision.
  struct {
    double n, inv_n, rho0, aF, lambda0;
  } quick_{};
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
