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
      for (const Extended x : xs) Solve<Unchecked>(x, y, *latitude++, *longitude++);
    }
  }

 private:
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
