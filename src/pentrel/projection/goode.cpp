// Goode homolosine, interrupted, on a sphere (R = 6370997 m), map units
// metres. Between the latitudes ±40.736611° the map is sinusoidal
// (x = R (λ − λc) cos φ, y = R φ); towards the poles it is Mollweide
// (x = R (2√2/π)(λ − λc) cos θ, y = R (√2 sin θ − 0.0528035274542 sgn y),
// 2θ + sin 2θ = π sin φ), shifted so that both parts meet at the junction
// latitude. The earth is cut into six lobes, two in the northern hemisphere
// and four in the southern, each with its own central meridian λc; the lobes
// sit on the x axis at their true longitudes.
//
// The map is always the same global map; no header field shapes it. A
// position in a gap between lobes, beyond the edges (a turn of longitude
// away included) or beyond the poles gives the marker -9999 in both results.
#include <array>
#include <cmath>
#include <limits>
#include <memory>

#include "pentrel/projection/detail/goode.h"
#include "pentrel/projection/detail/grid.h"
#include "pentrel/projection/detail/projections.h"
#include "pentrel/projection/projmath.h"

namespace pentrel::detail {

namespace {

constexpr Extended R = 6370997.0L;                      // sphere radius, metres
constexpr Extended kJunction = 0.710987989993L;         // junction latitude (rad) and its y/R
constexpr Extended kMollweideShift = 0.0528035274542L;  // in units of R
constexpr Extended kSqrt2 = 1.4142135623731L;
constexpr Extended kMollweideX = 0.900316316158L;  // 2√2 / π
constexpr Extended kOffTheMap = -9999.0L;

// Cuts between lobes, x/R (radians of longitude).
constexpr Extended kCutWest100 = -1.74532925199L;  // −100°
constexpr Extended kCutWest40 = -0.698131700798L;  // −40°
constexpr Extended kCutWest20 = -0.349065850399L;  // −20°
constexpr Extended kCutEast80 = 1.3962634016L;     // 80°

struct TGoodeZone {
  Extended meridian;  // λc, radians
  Extended west;      // accepted longitude, radians, inclusive
  Extended east;
  bool mollweide;
};

// Zones 0 .. 11: the sinusoidal or Mollweide part of one lobe.
constexpr std::array<TGoodeZone, 12> kZones = {{
    {-1.74532925199L, -PiValue, kCutWest40, true},     // 0  north-west, Mollweide
    {-1.74532925199L, -PiValue, kCutWest40, false},    // 1  north-west, sinusoidal
    {0.523598775598L, kCutWest40, PiValue, true},      // 2  north-east, Mollweide
    {0.523598775598L, kCutWest40, PiValue, false},     // 3  north-east, sinusoidal
    {-2.79252680319L, -PiValue, kCutWest100, false},   // 4  south, −160° lobe
    {-1.0471975512L, kCutWest100, kCutWest20, false},  // 5  south, −60° lobe
    {-2.79252680319L, -PiValue, kCutWest100, true},    // 6
    {-1.0471975512L, kCutWest100, kCutWest20, true},   // 7
    {0.349065850399L, kCutWest20, kCutEast80, false},  // 8  south, 20° lobe
    {2.44346095279L, kCutEast80, PiValue, false},      // 9  south, 140° lobe
    {0.349065850399L, kCutWest20, kCutEast80, true},   // 10
    {2.44346095279L, kCutEast80, PiValue, true},       // 11
}};

}  // namespace

int GoodeZone(Extended yr, Extended xr) {
  if (yr >= kJunction) return xr <= kCutWest40 ? 0 : 2;
  if (yr >= 0) return xr <= kCutWest40 ? 1 : 3;
  if (yr >= -kJunction) {
    if (xr <= kCutWest100) return 4;
    if (xr <= kCutWest20) return 5;
    if (xr <= kCutEast80) return 8;
    return 9;
  }
  if (xr <= kCutWest100) return 6;
  if (xr <= kCutWest20) return 7;
  if (xr <= kCutEast80) return 10;
  return 11;
}

Extended GoodeZoneMeridian(int zone) { return kZones.at(static_cast<std::size_t>(zone)).meridian; }

namespace {

class Goode final : public Projection {
 public:
  std::optional<GeoPosition> Inverse(Extended x, Extended y) const override {
    double latitude, longitude;
    Solve<Checked>(x, y, latitude, longitude);
    return GeoPosition{AsReal48(latitude), AsReal48(longitude)};
  }

  void InverseGrid(std::span<const Extended> xs, std::span<const Extended> ys, double* longitude,
                   double* latitude) const override {
    for (const Extended y : ys) {
      for (const Extended x : xs) {
        if (SolveQuickly(x, y, *latitude, *longitude) == Quick::kUnsure)
          Solve<Unchecked>(x, y, *latitude, *longitude);
        ++latitude;
        ++longitude;
      }
    }
  }

 private:
  // The module's constants in double precision, each within u|c| of its
  // own value (u = 2^-53).
  static constexpr double kR = static_cast<double>(R);
  static constexpr double kJunctionD = static_cast<double>(kJunction);
  static constexpr double kShiftR = static_cast<double>(kMollweideShift * R);
  static constexpr double kSqrt2R = static_cast<double>(kSqrt2 * R);
  static constexpr double kMollweideXR = static_cast<double>(kMollweideX * R);
  static constexpr double kPi = static_cast<double>(PiValue);

  // 1 where every value within `bound` of `value` is at least `threshold`
  // (an extended constant), 0 where every one is below it, −1 where the
  // bound does not tell.
  static int AtLeast(double value, double bound, Extended threshold) {
    const double t = static_cast<double>(threshold);
    const double e = bound + kUnit * std::fabs(t);
    if (AboveSurely(value, e, t)) return 1;
    if (BelowSurely(value, e, t)) return 0;
    return -1;
  }

  // GoodeZone(y / R, x / R) where the bounds decide each of its
  // comparisons, −1 elsewhere. y / R and x / R lie within 2u of theirs; the
  // sign of y is that of the extended y.
  static int ZoneQuickly(bool north, double yr, double xr) {
    const double ey = 2 * kUnit * std::fabs(yr);
    const double ex = 2 * kUnit * std::fabs(xr);
    // xr <= cut: 1 where surely so, 0 where surely not.
    const auto west_of = [&](Extended cut) {
      const int above = AtLeast(xr, ex, cut);
      return above < 0 ? -1 : 1 - above;
    };
    if (north) {
      const int polar = AtLeast(yr, ey, kJunction);
      const int west = west_of(kCutWest40);
      if (polar < 0 || west < 0) return -1;
      return polar ? (west ? 0 : 2) : (west ? 1 : 3);
    }
    const int equatorial = AtLeast(yr, ey, -kJunction);
    if (equatorial < 0) return -1;
    const int w100 = west_of(kCutWest100);
    if (w100 < 0) return -1;
    if (w100) return equatorial ? 4 : 6;
    const int w20 = west_of(kCutWest20);
    if (w20 < 0) return -1;
    if (w20) return equatorial ? 5 : 7;
    const int e80 = west_of(kCutEast80);
    if (e80 < 0) return -1;
    if (e80) return equatorial ? 8 : 10;
    return equatorial ? 9 : 11;
  }

  // Solve in double precision where the bounds below decide every step it
  // takes (grid.h), with u = 2^-53, x and y within u|x| and u|y| of the
  // extended ones, each operation within u of its result and sin, cos and
  // asin within 2u, first order in u (the terms of second order lie below
  // the rounded-up coefficients):
  //   x' = x − R λc within e_x = u|x| + 2u|R λc| + u|x'|;
  //   sinusoidal: φ = y / R within 2u|φ|; with φ the Real48 latitude,
  //   q = x' / (R cos φ) within e_x / |R cos φ| + 4u|q| (|φ| < 0.72 keeps
  //   cos φ above 0.75), λ = λc + q within u|λc| + e_q + u|λ|;
  //   Mollweide: a = (y ± shift R) / (√2 R) within
  //   (u|y| + u|shift R| + u|y ± shift R|) / (√2 R) + 2u|a|, kept at most
  //   0.99 in magnitude (nearer the poles the extended way), θ = arcsin a
  //   within e_θ = 1.01 e_a / √(1 − a²) + 2u|θ|; cos θ relatively within
  //   |sin θ| e_θ / cos θ + 2u, X R cos θ within that + 2u, q = x' / (X R
  //   cos θ) within e_x / |X R cos θ| + |q| (that + u); λ as above;
  //   m = (2θ + sin 2θ) / π within (2 e_θ + 2|cos 2θ| e_θ + 2u|sin 2θ|
  //   + u|2θ + sin 2θ|) / π + 2u|m|, kept at most 0.999 in magnitude,
  //   φ = arcsin m within 1.01 e_m / √(1 − m²) + 2u|φ|;
  //   degrees: the Real48 radians times 1 / DegreeFactor within 2.1u.
  // The Real48 longitude is exact and compared with the lobe's limits as
  // the extended one is.
  static Quick SolveQuickly(Extended x_ext, Extended y_ext, double& latitude_deg,
                            double& longitude_deg) {
    constexpr double u = kUnit;
    if (!kQuickPositions) return Quick::kUnsure;
    // Beyond these magnitudes double precision overflows or y / R loses its sign.
    if (!(std::fabs(x_ext) < 1e30L && std::fabs(y_ext) < 1e30L &&
          (y_ext == 0 || std::fabs(y_ext) > 1e-30L)))
      return Quick::kUnsure;
    const double x = static_cast<double>(x_ext);
    const double y = static_cast<double>(y_ext);
    const bool north = y_ext >= 0;
    const int zone = ZoneQuickly(north, y / kR, x / kR);
    if (zone < 0) return Quick::kUnsure;
    const TGoodeZone& lobe = kZones[static_cast<std::size_t>(zone)];
    const double lambda_c = static_cast<double>(lobe.meridian);
    const double r_lambda_c = kR * lambda_c;
    const double xc = x - r_lambda_c;
    const double e_x = u * std::fabs(x) + 2 * u * std::fabs(r_lambda_c) + u * std::fabs(xc);

    const double off_the_map = static_cast<double>(kOffTheMap);
    double latitude, longitude;
    if (!lobe.mollweide) {
      const double phi = y / kR;
      if (!SettledReal48(phi, 2 * u * std::fabs(phi), latitude)) return Quick::kUnsure;
      const double den = kR * std::cos(latitude);
      const double q = xc / den;
      const double lambda = lambda_c + q;
      const double e_lambda = u * std::fabs(lambda_c) + e_x / std::fabs(den) +
                              4 * u * std::fabs(q) + u * std::fabs(lambda);
      if (AboveSurely(std::fabs(lambda), e_lambda + 2 * u, kPi)) {
        latitude_deg = longitude_deg = off_the_map;
        return Quick::kPosition;
      }
      if (!BelowSurely(std::fabs(lambda), e_lambda + 2 * u, kPi)) return Quick::kUnsure;
      if (!SettledReal48(lambda, e_lambda, longitude)) return Quick::kUnsure;
    } else {
      const double shift = north ? kShiftR : -kShiftR;
      const double sum = y + shift;
      const double a = sum / kSqrt2R;
      const double e_a =
          (u * std::fabs(y) + u * kShiftR + u * std::fabs(sum)) / kSqrt2R + 2 * u * std::fabs(a);
      if (AboveSurely(std::fabs(a), e_a, 1)) {
        latitude_deg = longitude_deg = off_the_map;
        return Quick::kPosition;
      }
      if (!(std::fabs(a) <= 0.99)) return Quick::kUnsure;
      const double theta = std::asin(a);
      const double e_theta = 1.01 * e_a / std::sqrt(1 - a * a) + 2 * u * std::fabs(theta);
      const double sin_theta = std::sin(theta), cos_theta = std::cos(theta);
      const double den = kMollweideXR * cos_theta;
      const double rel_den = std::fabs(sin_theta) * e_theta / cos_theta + 4 * u;
      const double q = xc / den;
      const double lambda = lambda_c + q;
      const double e_lambda = u * std::fabs(lambda_c) + e_x / std::fabs(den) +
                              std::fabs(q) * (rel_den + u) + u * std::fabs(lambda);
      if (!SettledReal48(lambda, e_lambda, longitude)) return Quick::kUnsure;
      if (longitude < -PiValue) {
        latitude_deg = longitude_deg = off_the_map;
        return Quick::kPosition;
      }
      const double two_theta = 2 * theta;
      const double sin_2theta = std::sin(two_theta);
      const double g = two_theta + sin_2theta;
      const double e_g = 2 * e_theta + 2 * std::fabs(std::cos(two_theta)) * e_theta +
                         2 * u * std::fabs(sin_2theta) + u * std::fabs(g);
      const double m = g / kPi;
      const double e_m = e_g / kPi * 1.001 + 2 * u * std::fabs(m);
      if (!(std::fabs(m) <= 0.999)) return Quick::kUnsure;
      const double phi = std::asin(m);
      if (!SettledReal48(phi, 1.01 * e_m / std::sqrt(1 - m * m) + 2 * u * std::fabs(phi),
                         latitude))
        return Quick::kUnsure;
    }
    if (longitude < lobe.west || longitude > lobe.east) {
      latitude_deg = longitude_deg = off_the_map;
      return Quick::kPosition;
    }
    if (!SettledDegrees(latitude, 0, latitude_deg) || !SettledDegrees(longitude, 0, longitude_deg))
      return Quick::kUnsure;
    return Quick::kPosition;
  }

  // Latitude and longitude in degrees, each rounded to Real48; the marker
  // in both off the map.
  template <class Faults>
  static void Solve(Extended x, Extended y, double& latitude_deg, double& longitude_deg) {
    const double off_the_map = RoundedToReal48(kOffTheMap);
    latitude_deg = longitude_deg = off_the_map;
    const TGoodeZone& lobe = kZones[static_cast<std::size_t>(GoodeZone(y / R, x / R))];
    const Extended lambdaC = lobe.meridian;
    x = x - R * lambdaC;  // from the lobe's centre line

    double latitude, longitude;
    if (!lobe.mollweide) {
      latitude = RoundedToReal48(y / R);
      const Extended lambda = lambdaC + x / (R * Cosine(latitude));
      Faults::Settle();
      // Beyond ±180° lies the map's edge: a longitude a turn away is not
      // brought back onto a lobe.
      if (std::fabs(lambda) > PiValue) return;
      longitude = RoundedToReal48(lambda);
    } else {
      const Extended a = (y + SignOf(y) * kMollweideShift * R) / (kSqrt2 * R);
      if (std::fabs(a) > 1) return;  // beyond the pole line
      const Extended theta = ArcSineOf<Faults>(a);
      const Extended lambda = lambdaC + x / (kMollweideX * R * Cosine(theta));
      Faults::Settle();
      longitude = RoundedToReal48(lambda);
      if (longitude < -PiValue) return;
      latitude = RoundedToReal48(ArcSineOf<Faults>((2 * theta + Sine(2 * theta)) / PiValue));
    }

    // Interruptions: a longitude outside the lobe's range lies in a gap or
    // beyond the map's edge.
    if (longitude < lobe.west || longitude > lobe.east) return;
    latitude_deg = RoundedToReal48(latitude / DegreeFactor);
    longitude_deg = RoundedToReal48(longitude / DegreeFactor);
  }
};

}  // namespace

std::unique_ptr<Projection> SetUpGoode() { return std::make_unique<Goode>(); }

}  // namespace pentrel::detail
