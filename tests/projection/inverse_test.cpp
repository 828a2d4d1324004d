// The projections of codes 2, 4, 5, 6, 8 and 9 on worked figures: map
// position in, latitude and longitude in degrees out.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>

#include "pentrel/projection/detail/goode.h"
#include "pentrel/projection/detail/hammer.h"
#include "pentrel/projection/detail/lcc.h"
#include "projection_testing.h"

namespace {

using namespace projtest;
using pentrel::Extended;

constexpr long double R = 6370997.0L;  // sphere of codes 6 and 9, metres

struct FigureCase {
  const char* name;
  Inverse routine;
  TIdaHeader header;
  long double x, y;
  double lat, lon;
  double tolerance;  // degrees
};

void PrintTo(const FigureCase& c, std::ostream* os) { *os << c.name; }

// Figures given to 7 decimals are checked to 1e-7 degree; the Snyder LCC
// figures are known to 5 (4 for the southern cone) decimals.
const FigureCase kFigures[] = {
    // --- code 4: Snyder's ellipsoidal LCC example (Clarke 1866, 33/45, origin
    // 23 N 96 W): 35 N 75 W lies at (1894.4109, 1564.6495) km.
    {"LccSnyderExample", Lcc, Header(4, 23, -96, 33, 45), 1894.4109L, 1564.6495L, 35, -75, 1e-5},
    {"LccSnyderSwappedParallels", Lcc, Header(4, 23, -96, 45, 33), 1894.4109L, 1564.6495L, 35, -75,
     1e-5},
    {"LccOrigin", Lcc, Header(4, 23, -96, 33, 45), 0, 0, 23, -96, 1e-6},
    {"LccSouthernCone", Lcc, Header(4, -30, 25, -20, -40), -451.018L, -556.5933L, -35, 20, 1e-4},

    // --- code 5: sub-satellite point (0, 0).
    {"GeosSubSatellitePoint", Geos, Header(5, 0, 0), 0, 0, 0, 0, 1e-12},
    {"GeosFiveEast", Geos, Header(5, 0, 0), 5, 0, 0, 30.1808474, 1e-7},
    {"GeosFiveNorth", Geos, Header(5, 0, 0), 0, 5, 30.3831241, 0, 1e-7},
    {"GeosSixSix", Geos, Header(5, 0, 0), 6, 6, 41.6204174, 61.3646467, 1e-7},
    {"GeosMinusSixMinusSix", Geos, Header(5, 0, 0), -6, -6, -41.6204174, -61.3646467, 1e-7},
    {"GeosNearTheLimb", Geos, Header(5, 0, 0), 8.7L, 0, 0, 80.6371808, 1e-7},
    // The centre is added without wrapping.
    {"GeosCentreAddedUnwrapped", Geos, Header(5, 0, 175), 5, 0, 0, 205.1808474, 1e-7},
    {"GeosCentreLatitudeAdded", Geos, Header(5, 10, 0), 0, 5, 40.3831241, 0, 1e-7},

    // --- code 6.
    {"LaeaCentre", Laea, Header(6, 45, 10), 0, 0, 45, 10, 1e-10},
    {"LaeaEquatorialCentre", Laea, Header(6, 0, 20), 1000000, 2000000, 18.0020498, 29.3508519,
     1e-7},
    {"LaeaObliqueCentre", Laea, Header(6, 45, 10), 500000, -300000, 42.1352975, 16.0686837, 1e-7},
    // The equator at 120 E lies at x = 2R sin 60° = √3 R; the one-argument
    // arctangent folds it to −60.
    {"LaeaFoldsBeyondNinety", Laea, Header(6, 0, 0), 11034890.5L, 0, 0, -60, 1e-6},
    {"LaeaFoldsBeyondNinetyWest", Laea, Header(6, 0, 0), -11034890.5L, 0, 0, 60, 1e-6},
    // 20° east of 170 on the equator: x = 2R sin 10°; one turn off gives
    // −170, less 1.17e-9° because TwoPiValue exceeds 2π by 2.04e-11 rad;
    // within 5e-10° for the two Real48 roundings.
    {"LaeaAdjustsLongitude", Laea, Header(6, 0, 170),
     2 * R* std::sin(10 * std::numbers::pi_v<long double> / 180), 0, 0, -170.00000000117, 5e-10},

    // --- code 8.
    {"AlbersOrigin", Albers, Header(8, 23, -96, 29.5, 45.5), 0, 0, 23, -96, 2e-8},
    {"AlbersConus", Albers, Header(8, 23, -96, 29.5, 45.5), -1500000, 1200000, 32.7204284,
     -112.1724804, 1e-7},
    {"AlbersNearlyCylindrical", Albers, Header(8, 0, 25, 20, -23), 1000000, 2000000, 17.1802454,
     34.5680642, 1e-7},
    {"AlbersSouthernCone", Albers, Header(8, 0, 25, -20, -40), 500000, -500000, -4.8227614,
     29.2145479, 1e-7},
    // No cone: every position gives the origin, unchanged.
    {"AlbersEqualParallels", Albers, Header(8, 12.5, -7.25, 40, 40), 123456, -654321, 12.5, -7.25,
     0},
    {"AlbersSymmetricParallels", Albers, Header(8, 12.5, -7.25, 20, -20), 123456, -654321, 12.5,
     -7.25, 0},

    // --- code 9: the header's centre and parallels do not shape the map.
    {"GoodeOrigin", Goode, Header(9, 0, 0), 0, 0, 0, 0, 1e-9},
    {"GoodeOriginIgnoresTheHeader", Goode, Header(9, 33, -120, 10, 60), 0, 0, 0, 0, 1e-9},
    // Sinusoidal: latitude y/R = 0.5 rad = 28.6478898°.
    {"GoodeSinusoidalEastLobe", Goode, Header(9, 0, 0), 0, 0.5L * R, 28.6478898, -4.1848178, 1e-7},
    {"GoodeSinusoidalWestLobe", Goode, Header(9, 0, 0), -1.0L * R, 0.5L * R, 28.6478898,
     -51.3388001, 1e-7},
    {"GoodeMollweideNorth", Goode, Header(9, 0, 0), 0, 0.9L * R, 51.9595773, -15.0917320, 1e-7},
    {"GoodeSinusoidalSouthEast", Goode, Header(9, 0, 0), 2.0L * R, -0.3L * R, -17.1887339,
     113.4036737, 1e-7},
    {"GoodeMollweideSouth", Goode, Header(9, 0, 0), 0, -1.0L * R, -58.3212103, -13.2708342, 1e-7},
    // Off the map: a gap, beyond the pole line, past the western edge after
    // AdjustLon's one turn.
    {"GoodeGapBetweenLobes", Goode, Header(9, 0, 0), 0, 1.3L * R, -9999, -9999, 0},
    {"GoodeBeyondThePoleLine", Goode, Header(9, 0, 0), 0, 1.37L * R, -9999, -9999, 0},
    {"GoodeBeyondTheWesternEdge", Goode, Header(9, 0, 0), -3.2L * R, -0.3L * R, -9999, -9999, 0},
};

class InverseFigures : public ::testing::TestWithParam<FigureCase> {};

TEST_P(InverseFigures, MapsToTheFigure) {
  const auto& c = GetParam();
  const auto got = Invert(c.routine, c.header, c.x, c.y);
  ASSERT_TRUE(got.has_value());
  EXPECT_NEAR(got->lat, c.lat, c.tolerance);
  EXPECT_NEAR(got->lon, c.lon, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Projections, InverseFigures, ::testing::ValuesIn(kFigures), CaseName());

// --- code 2 -------------------------------------------------------------------

TEST(Hammer, ForwardMapsTheCentreToTheOrigin) {
  for (const auto& [lat, lon] :
       {std::pair{0.0L, 0.0L}, {45.0L, -100.0L}, {-89.0L, 179.5L}, {10.25L, 370.0L}}) {
    const auto h = Header(2, lat, lon);
    const auto p = pentrel::detail::HammerForward(h, lat, lon);
    EXPECT_EQ(static_cast<double>(p.x), 0.0);
    EXPECT_NEAR(static_cast<double>(p.y), 0.0, 1e-18);
  }
}

TEST(Hammer, ForwardFollowsTheShortDegreeFactor) {
  const auto h = Header(2, 0, 0);
  // h = DegToRad(180) / 2 lies 90 × 3.3e-15 = 3.0e-13 below π/2, so
  // cos h ≈ 3.0e-13 and x = sin h / √(1 + cos h) falls 1.5e-13 short of 1.
  const auto east = pentrel::detail::HammerForward(h, 0, 180);
  EXPECT_NEAR(static_cast<double>(1 - east.x), 1.5e-13, 0.1e-13);
  EXPECT_EQ(static_cast<double>(east.y), 0.0);
  const auto west = pentrel::detail::HammerForward(h, 0, -180);
  EXPECT_EQ(west.x, -east.x);
  // The pole: (0, 1 − sin φ0 / √(1 + cos φ0)) to within 3e-13.
  const auto hc = Header(2, 30, 0);
  const auto pole = pentrel::detail::HammerForward(hc, 90, 77);
  const double expected =
      1 - std::sin(std::numbers::pi / 6) / std::sqrt(1 + std::cos(std::numbers::pi / 6));
  EXPECT_NEAR(static_cast<double>(pole.x), 0.0, 3e-13);
  EXPECT_NEAR(static_cast<double>(pole.y), expected, 3e-13);
}

TEST(Hammer, InverseOfTheStartingEstimateStopsAtOnce) {
  const auto h = Header(2, 12, -40);
  const auto p = pentrel::detail::HammerForward(h, -30, 36.5L);
  const auto got = Invert(Hammer, h, p.x, p.y);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->lat, -30.0);
  EXPECT_EQ(got->lon, 36.5);
}

TEST(Hammer, InverseEndsNearTheForwardPoint) {
  // Forward images of known points. The determinant guard ends the
  // iteration once the product of its last two steps is small, which leaves
  // the estimate up to some 1e-5 degree off.
  const struct {
    long double center_lat, center_lon, lat, lon;
  } kPoints[] = {
      {0, 0, 10, 20}, {0, 0, -60, -150}, {40, 10, 55, -30}, {-25, 130, -70, 200}, {0, 0, 0, 0.5}};
  for (const auto& p : kPoints) {
    const auto h = Header(2, p.center_lat, p.center_lon);
    const auto f = pentrel::detail::HammerForward(h, p.lat, p.lon);
    const auto got = Invert(Hammer, h, f.x, f.y);
    ASSERT_TRUE(got);
    EXPECT_NEAR(got->lat, static_cast<double>(p.lat), 1e-4) << p.lat << " " << p.lon;
    EXPECT_NEAR(got->lon, static_cast<double>(p.lon), 1e-4) << p.lat << " " << p.lon;
  }
}

TEST(Hammer, DeterminantGuardStopsBeforeFullConvergence) {
  // 30 S 40 W about (0, 0): the third update moves the estimate by 3.3e-3°
  // in latitude and 3.5e-5° in longitude, det falls to about −8e-12 and the
  // loop ends with the estimate still 1e-6 .. 1e-4 degree from the point
  // (traced by hand through the steps); it never reaches Real48 resolution.
  const auto h = Header(2, 0, 0);
  const auto f = pentrel::detail::HammerForward(h, -30, -40);
  const auto got = Invert(Hammer, h, f.x, f.y);
  ASSERT_TRUE(got);
  const double off = std::max(std::fabs(got->lat + 30), std::fabs(got->lon + 40));
  EXPECT_GT(off, 1e-6);
  EXPECT_LT(off, 1e-4);
}

// Map positions that no point of the earth projects to: no position, and
// no fault (one such pixel never fails a block of pixels).
TEST(Inverse, PositionsOffTheMapHaveNone) {
  const struct {
    const char* name;
    int routine;
    TIdaHeader header;
    Extended x, y;
  } kCases[] = {
      // The limb lies at 8.7006 degrees of viewing angle on the equator
      // line: at 9 the line of sight misses the earth.
      {"geostationary beside the limb", Geos, Header(5, 0, 0), 9, 0},
      // Far off the disk (there |Z/b| would exceed 1).
      {"geostationary far off the disk", Geos, Header(5, 0, 0), 0, 12},
      {"geostationary corner", Geos, Header(5, 0, -75), -12, 12},
      // ρ0 = 9929 km and the pole is the circle ρ = 4043 km about the apex
      // (hand calculation): (0, 8000 km) lies inside it, |q / qp| > 1.
      {"Albers beyond the pole", Albers, Header(8, 23, -96, 29.5, 45.5), 0, 8000000},
      // Outside the unit circle about (0, −y0) of the normalised plane.
      {"Hammer east", Hammer, Header(2, 0, 0), 1.2L, 0},
      {"Hammer south", Hammer, Header(2, 0, 0), 0, -1.5L},
      {"Hammer far", Hammer, Header(2, 0, 0), 3, 3},
  };
  for (const auto& c : kCases) {
    std::optional<LatLon> got;
    EXPECT_NO_THROW(got = Invert(c.routine, c.header, c.x, c.y)) << c.name;
    EXPECT_FALSE(got) << c.name;
  }
}

// --- code 4 -------------------------------------------------------------------

TEST(Lcc, ConeConstantsOfTheWorkedExamples) {
  const Extended e = 0.08227185L;
  struct {
    long double phi0, phi1, phi2;
    double n, F, rho0;
  } const kCones[] = {
      // Snyder's example: n = 0.6304965, F = 1.9523837, ρ0 = 9615.955 km.
      {23, 33, 45, 0.6304965, 1.9523837, 9615.955},
      {23, 45, 33, 0.6304965, 1.9523837, 9615.955},
      // The southern cone: all three negative.
      {-30, -20, -40, -0.5026266, -2.2346010, -10832.553},
  };
  for (const auto& c : kCones) {
    const auto cone = pentrel::FpChecked(
        [&] { return pentrel::detail::LccConstants(c.phi0, c.phi1, c.phi2, e); });
    EXPECT_NEAR(static_cast<double>(cone.n), c.n, 1e-7);
    EXPECT_NEAR(static_cast<double>(cone.F), c.F, 1e-7);
    EXPECT_NEAR(static_cast<double>(cone.rho0), c.rho0, 1e-3);
  }
}

TEST(Lcc, LongitudeTakesOneTurnOff) {
  // θ/n = 20° with Snyder's n = 0.6304965: θ = 12.609930°, a point on the
  // origin's parallel (ρ = ρ0 = 9615.955 km) at that angle lies 20° east of
  // the central meridian 170 and comes back as −170.
  const double theta = 20 * 0.6304965 * std::numbers::pi / 180;
  const double rho0 = 9615.955;
  const auto got = Invert(Lcc, Header(4, 23, 170, 33, 45), rho0 * std::sin(theta),
                          rho0 - rho0 * std::cos(theta));
  ASSERT_TRUE(got);
  EXPECT_NEAR(got->lon, -170, 1e-5);
  EXPECT_NEAR(got->lat, 23, 1e-4);
}

// --- code 9 -------------------------------------------------------------------

TEST(Goode, ZoneBoundaries) {
  constexpr Extended kJunction = 0.710987989993L;
  const struct {
    Extended yr, xr;
    int zone;
  } kZones[] = {
      // The junction itself belongs to the Mollweide zones, 0 to the north,
      // the negative junction to the sinusoidal zones.
      {kJunction, -3, 0},
      {kJunction, 0, 2},
      {0, -3, 1},
      {0, 0, 3},
      {-kJunction, -3, 4},
      {-kJunction, 3, 9},
      {-0.72L, -3, 6},
      {-0.72L, 3, 11},
      // A cut belongs to the lobe west of it.
      {0.8L, -0.698131700798L, 0},
      {0.5L, -0.698131700798L, 1},
      {0.5L, -0.698131700797L, 3},
      {-0.3L, -1.74532925199L, 4},
      {-0.3L, -1.74532925198L, 5},
      {-0.3L, -0.349065850399L, 5},
      {-0.3L, -0.349065850398L, 8},
      {-0.3L, 1.3962634016L, 8},
      {-0.3L, 1.3962634017L, 9},
      {-1.0L, -1.74532925199L, 6},
      {-1.0L, -0.349065850399L, 7},
      {-1.0L, 1.3962634016L, 10},
      {-1.0L, 2, 11},
  };
  for (const auto& z : kZones) {
    EXPECT_EQ(pentrel::detail::GoodeZone(z.yr, z.xr), z.zone)
        << static_cast<double>(z.yr) << ", " << static_cast<double>(z.xr);
  }
  EXPECT_EQ(pentrel::detail::GoodeZoneMeridian(0), -1.74532925199L);
  EXPECT_EQ(pentrel::detail::GoodeZoneMeridian(3), 0.523598775598L);
  EXPECT_EQ(pentrel::detail::GoodeZoneMeridian(7), -1.0471975512L);
  EXPECT_EQ(pentrel::detail::GoodeZoneMeridian(11), 2.44346095279L);
}

TEST(Goode, BothPartsMeetAtTheJunctionLatitude) {
  // Just north of the junction the Mollweide formula applies, just south of
  // it the sinusoidal one; both give 40.736611°.
  const auto h = Header(9, 0, 0);
  const auto north = Invert(Goode, h, 0, 0.710987989993L * R + 1e-6L);
  const auto south = Invert(Goode, h, 0, 0.710987989993L * R - 1e-6L);
  ASSERT_TRUE(north && south);
  EXPECT_NEAR(north->lat, 40.736611, 1e-6);
  EXPECT_NEAR(south->lat, 40.736611, 1e-6);
}

}  // namespace
