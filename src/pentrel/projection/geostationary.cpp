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
      return QuickOr(SolveQuickly(x, y, lat, lon), [&] { return Solve<Unchecked>(x, y, lat, lon); });
    });
  }

 private:
  // The constants in double precision, each within u|c| of its own value
  // (u = 2^-53), computed from the extended ones as Solve computes them.
  static constexpr double kD = static_cast<double>(k);
  static constexpr double KD = static_cast<double>(K);
  static constexpr double hD = static_cast<double>(h);
  static constexpr double aD = static_cast<double>(a);
  static constexpr double bD = static_cast<double>(b);
  static constexpr double gD = static_cast<double>(g);
  static constexpr double HD = static_cast<double>(H);
  static constexpr double H1D = static_cast<double>(H - 1);
  static constexpr double g2D = static_cast<double>((1 + kFlattening) * (1 + kFlattening));

  // Solve in double precision where the bounds below decide every step it
  // takes (grid.h), with u = 2^-53, x and y within u|x| and u|y| of the
  // extended ones, each operation within u of its result and sin, cos, tan,
  // asin and atan within 2u, first order in u (the terms of second order
  // lie below the rounded-up coefficients). Each bound e_v follows from
  // those of the operands: α = −x k within 3u|α| (β alike); tan α within
  // (1 + tan² α) e_α + 2u|tan α|; P = g² tan² β + 1 within
  // g² (2|tan β| e_tb + 3u tan² β) + uP, Q = tan² α + 1 alike, c = PQ
  // within e_P Q + P e_Q + uc; the radicand H − (H − 1) c within uH
  // + (H − 1) e_c + 2u(H − 1)c + u|r|, whose sign must be sure and which is
  // kept at least 64 times its bound (near the disk's edge the extended
  // way), so that √r lies within 1.01 e_r / 2√r + u√r; s = (h − a√r) / c,
  // X = h − s, Y = −s tan α, Z = s tan β / cos α from those by the rules of
  // products and quotients; μ = arcsin(Z / b) within 1.01 e / √(1 − (Z/b)²)
  // + 2u|μ| (|Z / b| at most 0.99), φ = atan(g tan μ) K and λ = atan(Y / X) K
  // through tan's and atan's slopes. The results add Real48 values, exact
  // or within u of the sum.
  Quick SolveQuickly(Extended x_ext, Extended y_ext, double& latitude, double& longitude) const {
    constexpr double u = kUnit;
    if (!kQuickPositions) return Quick::kUnsure;
    if (!(std::fabs(x_ext) < 1e6L && std::fabs(y_ext) < 1e6L)) return Quick::kUnsure;
    const double x = static_cast<double>(x_ext);
    const double y = static_cast<double>(y_ext);
    const double alpha = -x * kD;
    const double beta = y * kD;
    // Beyond 1.4 radians (80°) the tangent's slope grows fast: the extended way.
    if (!(std::fabs(alpha) < 1.4 && std::fabs(beta) < 1.4)) return Quick::kUnsure;
    const double e_alpha = 3 * u * std::fabs(alpha), e_beta = 3 * u * std::fabs(beta);
    const double ta = std::tan(alpha), tb = std::tan(beta);
    const double e_ta = (1 + ta * ta) * e_alpha + 2 * u * std::fabs(ta);
    const double e_tb = (1 + tb * tb) * e_beta + 2 * u * std::fabs(tb);
    const double P = g2D * (tb * tb) + 1;
    const double e_P = g2D * (2 * std::fabs(tb) * e_tb + 3 * u * tb * tb) + u * P;
    const double Q = ta * ta + 1;
    const double e_Q = 2 * std::fabs(ta) * e_ta + u * ta * ta + u * Q;
    const double c = P * Q;
    const double e_c = e_P * Q + P * e_Q + u * c;
    const double r = HD - H1D * c;
    const double e_r = u * HD + H1D * e_c + 2 * u * H1D * c + u * std::fabs(r);
    if (BelowSurely(r, e_r, 0)) return Quick::kNoPosition;
    if (!(r >= 64 * e_r)) return Quick::kUnsure;

    const double root = std::sqrt(r);
    const double e_root = 1.01 * e_r / (2 * root) + u * root;
    const double num = hD - aD * root;
    const double e_num = aD * e_root + 2 * u * aD * root + u * std::fabs(num);
    const double s = num / c;
    const double e_s = std::fabs(s) * (e_c / c + u) + e_num / c;
    const double X = hD - s;
    const double e_X = e_s + u * std::fabs(X);
    const double Y = -s * ta;
    const double e_Y = std::fabs(ta) * e_s + std::fabs(s) * e_ta + u * std::fabs(Y);
    const double ca = std::cos(alpha);
    const double e_ca = std::fabs(std::sin(alpha)) * e_alpha + 2 * u * ca;
    const double Z = s * tb / ca;
    const double e_Z = std::fabs(tb / ca) * e_s + std::fabs(s / ca) * e_tb +
                       std::fabs(Z) * (e_ca / ca + 2 * u);

    const double zb = Z / bD;
    const double e_zb = e_Z / bD + 2 * u * std::fabs(zb);
    if (!(std::fabs(zb) <= 0.99)) return Quick::kUnsure;
    const double mu = std::asin(zb);
    const double e_mu = 1.01 * e_zb / std::sqrt(1 - zb * zb) + 2 * u * std::fabs(mu);
    const double tm = std::tan(mu);
    const double e_tm = (1 + tm * tm) * e_mu + 2 * u * std::fabs(tm);
    const double gt = gD * tm;
    const double e_gt = gD * e_tm + 2 * u * std::fabs(gt);
    const double at = std::atan(gt);
    const double phi = at * KD;
    const double e_phi = KD * (e_gt / (1 + gt * gt) + 2 * u * std::fabs(at)) + 2 * u * std::fabs(phi);
    double phi48;
    if (!SettledReal48(phi, e_phi, phi48)) return Quick::kUnsure;

    const double yx = Y / X;
    const double e_yx = e_Y / std::fabs(X) + std::fabs(yx) * (e_X / std::fabs(X) + u);
    const double at2 = std::atan(yx);
    const double lambda = at2 * KD;
    const double e_lambda =
        KD * (e_yx / (1 + yx * yx) + 2 * u * std::fabs(at2)) + 2 * u * std::fabs(lambda);
    double lambda48;
    if (!SettledReal48(lambda, e_lambda, lambda48)) return Quick::kUnsure;

    const double lat = phi48 + phi0_d_;
    const double lon = lambda48 + lambda0_d_;
    if (!SettledReal48(lat, u * std::fabs(lat), latitude) ||
        !SettledReal48(lon, u * std::fabs(lon), longitude))
      return Quick::kUnsure;
    return Quick::kPosition;
  }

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
  double phi0_d_ = static_cast<double>(phi0_), lambda0_d_ = static_cast<double>(lambda0_);
};

}  // namespace

std::unique_ptr<Projection> SetUpGeostationary(const TIdaHeader& header) {
  return std::make_unique<Geostationary>(header);
}

}  // namespace pentrel::detail
