// Lambert azimuthal equal-area projection of a sphere (R = 6370997 m),
// centred on (CenterLat, CenterLon), map units metres. The inverse:
//   ρ = √(x² + y²),  z = 2 arcsin(ρ / 2R),
//   φ = arcsin(cos z sin φ0 + y sin z cos φ0 / ρ),
//   λ = λ0 + arctan(x sin z cos φ0 / ((cos z − sin φ0 sin φ) ρ)).
// The whole sphere lies within ρ ≤ 2R; a position beyond it has no point on
// the sphere, and the system shows the line "Error in lamaz_inverse" for it.
// The arctangent is the one-argument form, so longitudes more than 90° from
// the centre meridian fold back by 180°.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "pentrel/projection/detail/grid.h"
#include "pentrel/projection/detail/projections.h"
#include "pentrel/projection/detail/vector_maths.h"
#include "pentrel/projection/projmath.h"

namespace pentrel::detail {

namespace {

constexpr Extended R = 6370997.0L;             // sphere radius, metres
constexpr Extended kCentreTolerance = 1e-10L;  // metres

class LambertAzimuthal final : public Projection {
 public:
  LambertAzimuthal(const TIdaHeader& header, MathWidth width)
      : vector_(VectorMathsFor(width)),
        phi0_(DegToRad(header.CenterLat.Value())),
        lambda0_(DegToRad(header.CenterLon.Value())),
        sinPhi0_(Sine(phi0_)),
        cosPhi0_(Cosine(phi0_)) {}

  std::optional<GeoPosition> Inverse(Extended x, Extended y) const override {
    return PositionOf([&](double& latitude, double& longitude) {
      return Solve<Checked>(x, y, latitude, longitude);
    });
  }

  // The double-precision way (Stages) over runs of a row's positions, the
  // extended one (Solve) where it is unsure.
  void InverseGrid(std::span<const Extended> xs, std::span<const Extended> ys, double* longitude,
                   double* latitude) const override {
    if (!kQuickPositions) {
      SolveGrid(xs, ys, longitude, latitude, [this](Extended x, Extended y, double& lat, double& lon) {
        return Solve<Unchecked>(x, y, lat, lon);
      });
      return;
    }
    // The columns in double once for every row; beyond 1e30 the extended way.
    std::vector<double> xd(xs.size());
    std::vector<unsigned char> x_plain(xs.size());
    for (std::size_t j = 0; j < xs.size(); ++j) {
      x_plain[j] = std::fabs(xs[j]) < 1e30L;
      xd[j] = x_plain[j] ? static_cast<double>(xs[j]) : 0.0;
    }
    Run run, again;
    for (const Extended y : ys) {
      const bool y_plain = std::fabs(y) < 1e30L;
      const double yd = y_plain ? static_cast<double>(y) : 0.0;
      for (std::size_t first = 0; first < xs.size(); first += kRun) {
        const std::size_t n = std::min(kRun, xs.size() - first);
        Stages(xd.data() + first, x_plain.data() + first, n, yd, y_plain, vector_, run);
        for (std::size_t j = 0; j < n; ++j) {
          double& lat = latitude[first + j];
          double& lon = longitude[first + j];
          Quick outcome = run.outcome[j];
          // The vector functions' wider bounds leave more positions unsure:
          // the scalar functions' narrower ones decide most of them, at a
          // small part of the extended way's cost.
          if (outcome == Quick::kUnsure && vector_) {
            Stages(xd.data() + first + j, x_plain.data() + first + j, 1, yd, y_plain, false,
                   again);
            outcome = again.outcome[0];
            run.latitude[j] = again.latitude[0];
            run.longitude[j] = again.longitude[0];
          }
          bool found = outcome == Quick::kPosition;
          if (found) {
            lat = run.latitude[j];
            lon = run.longitude[j];
          } else if (outcome == Quick::kUnsure) {
            found = Solve<Unchecked>(xs[first + j], y, lat, lon);
          }
          if (!found) lat = lon = std::numeric_limits<double>::quiet_NaN();
        }
      }
      latitude += xs.size();
      longitude += xs.size();
    }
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

  // Solve's position in double precision where the bounds below decide
  // every step Solve takes (grid.h). With u = 2^-53, x and y within u|x|
  // and u|y| of the extended ones, each operation within u of its result
  // and sin, asin and atan within m u of the computed value (m = 2 for the
  // C library's scalar functions, 9 for its vector ones: vector_maths.h),
  // first order in u (the terms of second order lie below the rounded-up
  // coefficients):
  //   ρ = √(x² + y²) within 4uρ, t = ρ / 2R within 5ut;
  //   cos z = 1 − 2t² and sin z = 2t√(1 − t²), the same values as those of
  //   z = 2 arcsin t: cos z within 24ut² + u|cos z|, 1 − t² within
  //   e_w = 12ut² + u(1 − t²), sin z relatively within 8u + e_w / 2(1 − t²);
  //   q = y / ρ within 6u|q|; s = sin φ0 cos z + cos φ0 sin z q within
  //   e_s = |sin φ0| e_cos + 2u|sin φ0 cos z| + 9u|cos φ0 sin z q|
  //         + |cos φ0 q| e_sin + u|s|;
  //   φ = arcsin s within 1.01 e_s / √(1 − s²) + m u|φ| (|s| ≤ 15/16 keeps
  //   the slope's change over the bound far below 1 %);
  //   with φ the Real48 latitude, exact from here on, sin φ0 sin φ within
  //   (m + 2)u|sin φ0 sin φ|, d = cos z − sin φ0 sin φ within
  //   e_d = e_cos + (m + 2)u|sin φ0 sin φ| + u|d|;
  //   a = x sin z cos φ0 / (d ρ) relatively within
  //   e_a = 10u + e_sin / sin z + e_d / (|d| − e_d), kept at most 1/8
  //   (|d| ≥ 16 e_d), where arctan moves at most 1.5 |a| e_a / (1 + a²);
  //   θ = atan a within that + m u|θ|; λ0 + θ within e_θ + u|λ0| + u|λ|,
  //   and a turn taken off adds 8u + u|λ| (the double π and 2π lie within
  //   4u and 8u of the module's);
  //   degrees: the Real48 radians times 1 / DegreeFactor within 2.1u of the
  //   quotient.
  // Positions more than 15/16 of the way to the antipode (t > 15/16), near
  // the poles (|s| > 15/16), at the centre (ρ ≤ 1e-9) or where the
  // arctangent's denominator is near 0 take the extended way.
  //
  // The steps run over a run of positions at once, each library function
  // over the whole run (several values at a time with the vector ones);
  // a position found unsure or without a place at one step takes the
  // steps after it with harmless values (0: no fault) and keeps its outcome.
  static constexpr std::size_t kRun = 256;
  struct Run {
    double s[kRun], e_s[kRun], cos_z[kRun], e_cos[kRun], sin_z[kRun], e_sin[kRun], rho[kRun];
    double v[kRun];  // arcsine, then sine, then arctangent in place
    double e_a[kRun], latitude[kRun], longitude[kRun];
    Quick outcome[kRun];
  };

  void Stages(const double* xs, const unsigned char* x_plain, std::size_t n, double y,
              bool y_plain, bool vector, Run& r) const {
    constexpr double u = kUnit;
    const double m = MathUnits(vector);
    const double sp = sin_phi0_, cp = cos_phi0_;
    const double yy = y * y;
    for (std::size_t j = 0; j < n; ++j) {
      r.outcome[j] = Quick::kUnsure;
      r.v[j] = 0;
      const double x = xs[j];
      const double rho = std::sqrt(x * x + yy);
      const double t = rho / (2 * static_cast<double>(R));
      if (!(x_plain[j] && y_plain)) continue;
      if (AboveSurely(t, 5 * u * t, 1)) {
        r.outcome[j] = Quick::kNoPosition;
        continue;
      }
      if (!(t <= 0.9375 && rho > 1e-9)) continue;
      const double tt = t * t;
      const double cos_z = 1 - 2 * tt;
      const double w = 1 - tt;
      const double e_w = 12 * u * tt + u * w;
      const double sin_z = 2 * t * std::sqrt(w);
      const double e_sin = sin_z * (8 * u + e_w / (2 * w));
      const double q = y / rho;
      const double p1 = sp * cos_z;
      const double p2 = cp * sin_z * q;
      const double s = p1 + p2;
      const double e_cos = 24 * u * tt + u * std::fabs(cos_z);
      if (!(std::fabs(s) <= 0.9375)) continue;
      r.e_s[j] = std::fabs(sp) * e_cos + 2 * u * std::fabs(p1) + 9 * u * std::fabs(p2) +
                 std::fabs(cp * q) * e_sin + u * std::fabs(s);
      r.s[j] = s;
      r.cos_z[j] = cos_z;
      r.e_cos[j] = e_cos;
      r.sin_z[j] = sin_z;
      r.e_sin[j] = e_sin;
      r.rho[j] = rho;
      r.outcome[j] = Quick::kPosition;  // so far
      r.v[j] = s;
    }
    AsinOver(r.v, n, vector);
    for (std::size_t j = 0; j < n; ++j) {
      const double phi = r.v[j];
      r.v[j] = 0;
      if (r.outcome[j] != Quick::kPosition) continue;
      const double s = r.s[j];
      if (!SettledReal48(phi, 1.01 * r.e_s[j] / std::sqrt(1 - s * s) + m * u * std::fabs(phi),
                         r.latitude[j])) {
        r.outcome[j] = Quick::kUnsure;
        continue;
      }
      r.v[j] = r.latitude[j];
    }
    SinOver(r.v, n, vector);
    for (std::size_t j = 0; j < n; ++j) {
      const double sin_lat = sp * r.v[j];
      r.v[j] = 0;
      if (r.outcome[j] != Quick::kPosition) continue;
      const double d = r.cos_z[j] - sin_lat;
      const double e_d = r.e_cos[j] + (m + 2) * u * std::fabs(sin_lat) + u * std::fabs(d);
      if (!(std::fabs(d) >= 16 * e_d)) {
        r.outcome[j] = Quick::kUnsure;
        continue;
      }
      r.v[j] = xs[j] * r.sin_z[j] * cp / (d * r.rho[j]);
      r.e_a[j] = 10 * u + r.e_sin[j] / r.sin_z[j] + e_d / (std::fabs(d) - e_d);
      r.s[j] = r.v[j];  // a, kept for the arctangent's bound
    }
    AtanOver(r.v, n, vector);
    for (std::size_t j = 0; j < n; ++j) {
      if (r.outcome[j] != Quick::kPosition) continue;
      const double a = r.s[j];
      const double theta = r.v[j];
      const double e_theta = 1.5 * std::fabs(a) * r.e_a[j] / (1 + a * a) + m * u * std::fabs(theta);
      double lambda = lambda0_d_ + theta;
      double e_lambda = e_theta + u * std::fabs(lambda0_d_) + u * std::fabs(lambda);
      // AdjustLon: a turn off beyond π.
      if (AboveSurely(std::fabs(lambda), e_lambda + 4 * u, pi_d_)) {
        lambda -= lambda >= 0 ? two_pi_d_ : -two_pi_d_;
        e_lambda += 8 * u + u * std::fabs(lambda);
      } else if (!BelowSurely(std::fabs(lambda), e_lambda + 4 * u, pi_d_)) {
        r.outcome[j] = Quick::kUnsure;
        continue;
      }
      double longitude;
      if (!SettledReal48(lambda, e_lambda, longitude) ||
          !SettledDegrees(r.latitude[j], 0, r.latitude[j]) ||
          !SettledDegrees(longitude, 0, r.longitude[j]))
        r.outcome[j] = Quick::kUnsure;
    }
  }

  bool vector_;  // the library's vector functions in the grid routine
  Extended phi0_, lambda0_, sinPhi0_, cosPhi0_;
  // The constants in double precision, each within u of its own value.
  double sin_phi0_ = static_cast<double>(sinPhi0_);
  double cos_phi0_ = static_cast<double>(cosPhi0_);
  double lambda0_d_ = static_cast<double>(lambda0_);
  static constexpr double pi_d_ = static_cast<double>(PiValue);
  static constexpr double two_pi_d_ = static_cast<double>(TwoPiValue);
};

}  // namespace

std::unique_ptr<Projection> SetUpLambertAzimuthal(const TIdaHeader& header) {
  return std::make_unique<LambertAzimuthal>(header, MathWidth::kWidest);
}

std::unique_ptr<Projection> SetUpLambertAzimuthal(const TIdaHeader& header, MathWidth width) {
  return std::make_unique<LambertAzimuthal>(header, width);
}

}  // namespace pentrel::detail
