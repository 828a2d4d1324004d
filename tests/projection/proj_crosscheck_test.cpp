// Our inverse routines against PROJ's inverses of the same projections.
// Map positions come from PROJ's forward projection of a geographic grid, so
// every position is in the domain of both; each position is then inverted by
// PROJ and by our routine, and the two geographic positions are compared
// (longitudes modulo 360, since PROJ wraps them and we do not). The largest
// difference per projection is printed and recorded as a test property.
#include <gtest/gtest.h>
#include <proj.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "projection_testing.h"

namespace {

using namespace projtest;

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180;

// A PROJ operation from a definition string, freed with the test.
class ProjOperation {
 public:
  explicit ProjOperation(const std::string& definition)
      : ctx_(proj_context_create()), pj_(proj_create(ctx_, definition.c_str())) {}
  ~ProjOperation() {
    if (pj_) proj_destroy(pj_);
    proj_context_destroy(ctx_);
  }
  ProjOperation(const ProjOperation&) = delete;
  ProjOperation& operator=(const ProjOperation&) = delete;

  bool Valid() const { return pj_ != nullptr; }

  // Geographic degrees to map units; false where PROJ has no map position.
  bool Forward(double lat, double lon, double& x, double& y) const {
    const PJ_COORD out = proj_trans(pj_, PJ_FWD, proj_coord(lon * kDeg, lat * kDeg, 0, 0));
    x = out.xy.x;
    y = out.xy.y;
    return std::isfinite(x) && std::isfinite(y) && x != HUGE_VAL;
  }
  // Map units to geographic degrees.
  bool Inverse(double x, double y, double& lat, double& lon) const {
    const PJ_COORD out = proj_trans(pj_, PJ_INV, proj_coord(x, y, 0, 0));
    lat = out.lp.phi / kDeg;
    lon = out.lp.lam / kDeg;
    return std::isfinite(lat) && std::isfinite(lon) && out.lp.lam != HUGE_VAL;
  }

 private:
  PJ_CONTEXT* ctx_;
  PJ* pj_;
};

// Largest differences seen, in degrees.
struct Spread {
  double lat = 0;
  double lon = 0;
  int points = 0;

  void Add(double lat_ours, double lon_ours, double lat_proj, double lon_proj,
           bool with_lon = true) {
    lat = std::max(lat, std::fabs(lat_ours - lat_proj));
    if (with_lon) lon = std::max(lon, std::fabs(LonDifference(lon_ours, lon_proj)));
    ++points;
  }
  void Report(const std::string& projection) const {
    std::cout << "[ PROJ     ] " << projection << ": " << points
              << " points, largest difference latitude " << lat << " deg, longitude " << lon
              << " deg\n";
    ::testing::Test::RecordProperty(projection + "_max_lat_diff_deg", std::to_string(lat));
    ::testing::Test::RecordProperty(projection + "_max_lon_diff_deg", std::to_string(lon));
  }
};

// Geographic grid points, degrees.
struct GridPoint {
  double lat;
  double lon;
};
std::vector<GridPoint> Grid(double lat0, double lat1, double lon0, double lon1, double step) {
  std::vector<GridPoint> points;
  for (double lat = lat0; lat <= lat1 + 1e-9; lat += step)
    for (double lon = lon0; lon <= lon1 + 1e-9; lon += step) points.push_back({lat, lon});
  return points;
}

std::string Number(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// A cone of codes 4 and 8: origin and standard parallels, degrees.
struct Cone {
  double lat0, lon0, p1, p2;
};

// The PROJ definition of a conic projection `name` on our Clarke 1866
// ellipsoid (e given to 8 decimals, as our constant).
std::string ConeDefinition(const std::string& name, const Cone& c) {
  return "+proj=" + name + " +lat_1=" + Number(c.p1) + " +lat_2=" + Number(c.p2) +
         " +lat_0=" + Number(c.lat0) + " +lon_0=" + Number(c.lon0) + " +a=6378206.4 +e=0.08227185";
}

// One comparison: our routine and header against a PROJ operation.
struct Check {
  Inverse routine;
  TIdaHeader header;
  double tolerance;  // degrees, on latitude and longitude
  // PROJ's map units to ours.
  long double x_scale = 1;
  long double y_scale = 1;
  // PROJ's geographic result to our units, in place (latitude, longitude).
  void (*to_ours)(const TIdaHeader&, double&, double&) = nullptr;
  bool longitude = true;  // compare longitudes too
};

// Takes every grid point through PROJ's forward projection, inverts that map
// position with PROJ and with our routine, and compares the two.
void Compare(const std::string& definition, const Check& check, const std::vector<GridPoint>& grid,
             Spread& spread) {
  ProjOperation proj(definition);
  ASSERT_TRUE(proj.Valid()) << definition;
  for (const auto& g : grid) {
    double x, y, lat, lon;
    ASSERT_TRUE(proj.Forward(g.lat, g.lon, x, y)) << g.lat << " " << g.lon;
    ASSERT_TRUE(proj.Inverse(x, y, lat, lon)) << g.lat << " " << g.lon;
    if (check.to_ours) check.to_ours(check.header, lat, lon);
    const auto ours = Invert(check.routine, check.header, x * check.x_scale, y * check.y_scale);
    ASSERT_TRUE(ours) << g.lat << " " << g.lon;
    EXPECT_NEAR(ours->lat, lat, check.tolerance) << definition << " at " << g.lat << " " << g.lon;
    if (check.longitude) {
      EXPECT_NEAR(LonDifference(ours->lon, lon), 0, check.tolerance)
          << definition << " at " << g.lat << " " << g.lon;
    }
    spread.Add(ours->lat, ours->lon, lat, lon, check.longitude);
  }
}

// --- code 4 ------------------------------------------------------------------
// Clarke 1866 with e given to 8 decimals, as our constants; map units km.
// Tolerance 4e-6 deg: the latitude iteration stops once a pass changes the
// latitude by less than 1e-5 rad. Each pass shrinks the error by the factor
// e² cos² φ / (1 − e² sin² φ) ≤ e² / (1 − e²) = 0.00682, so the error left
// is below 1e-5 × 0.00682 / (1 − 0.00682) rad = 3.9e-6 deg, largest near the
// equator. PROJ iterates to 1e-10.
TEST(ProjCrossCheck, LambertConformalConic) {
  const Cone kCones[] = {{23, -96, 33, 45}, {-30, 25, -20, -40}, {45, 10, 60, 30}};
  Spread spread;
  for (const auto& c : kCones) {
    Compare(ConeDefinition("lcc", c) + " +units=km",
            {Lcc, Header(4, c.lat0, c.lon0, c.p1, c.p2), 4e-6},
            Grid(-60, 80, c.lon0 - 70, c.lon0 + 70, 5), spread);
  }
  spread.Report("lcc");
}

// --- code 5 ------------------------------------------------------------------
// PROJ's geos takes the viewing angle in radians times the satellite height
// above the surface (35785.845 km). Our map units are degrees of 0.0174532
// rad, and our results are "degrees" of 1/0.0174532 per radian (K), so PROJ's
// angles, relative to the sub-satellite point, are scaled by
// F = (π/180) / 0.0174532 before comparing. What remains comes from the
// stored constants a/b = 1.003367, (h/a)² = 43.70121 and K = 57.296083 (7 or
// 8 digits; with exact values the same formulas agree with PROJ to 1e-11
// deg). It grows towards the limb, where the intersection is ill-conditioned:
// up to 2e-6 deg within 60° of the sub-satellite point, 5.5e-6 deg within
// 70°, 1e-4 deg beyond. Points within 70° are checked, to 1e-5 deg. PROJ has
// no centre latitude: only CenterLat 0 is checked.
TEST(ProjCrossCheck, GeostationaryView) {
  constexpr long double k = 0.0174532L;
  constexpr long double kHeight = 35785845;  // metres above the surface
  Spread spread;
  for (const double lon0 : {0.0, -75.0, 140.7}) {
    Check check{Geos, Header(5, 0, lon0), 1e-5, 1 / (kHeight * k), 1 / (kHeight * k)};
    check.to_ours = [](const TIdaHeader& h, double& lat, double& lon) {
      constexpr double F = kDeg / 0.0174532;
      const double centre_lon = h.CenterLon.Value();
      lat *= F;
      lon = LonDifference(lon, centre_lon) * F + centre_lon;
    };
    auto grid = Grid(-75, 75, lon0 - 75, lon0 + 75, 5);
    // Within 70° of the sub-satellite point (the limb is at 81°).
    std::erase_if(grid, [lon0](const GridPoint& g) {
      return std::cos(g.lat * kDeg) * std::cos((g.lon - lon0) * kDeg) < std::cos(70 * kDeg);
    });
    Compare("+proj=geos +h=35785845 +a=6378155 +b=6356751.8 +lon_0=" + Number(lon0), check, grid,
            spread);
  }
  spread.Report("geos");
}

// --- code 6 ------------------------------------------------------------------
// Sphere R = 6370997 m, metres. Tolerance 1e-8 deg: both evaluate the same
// closed formulas; what differs is our short DegreeFactor (1.9e-13 relative),
// the Real48 rounding of the intermediate results (2^-39 relative, up to
// 5e-10 deg at 180), and, where AdjustLon takes a turn off, TwoPiValue lying
// 2.04e-11 rad (1.2e-9 deg) above 2π. Only positions less than 90° of
// longitude from the centre meridian: beyond, our one-argument arctangent
// folds by 180° (d < 0). A polar centre is ill-conditioned in our formulas
// (cos φ0 is 3e-13, not 0): there only the latitude is compared.
TEST(ProjCrossCheck, LambertAzimuthalEqualArea) {
  struct Centre {
    double lat0, lon0;
  } const kCentres[] = {{0, 20}, {45, 10}, {-30, -60}, {60, 170}, {90, 0}, {-90, 40}};
  Spread spread;
  for (const auto& c : kCentres) {
    Check check{Laea, Header(6, c.lat0, c.lon0), 1e-8};
    check.longitude = std::fabs(c.lat0) != 90;
    Compare("+proj=laea +R=6370997 +lat_0=" + Number(c.lat0) + " +lon_0=" + Number(c.lon0), check,
            Grid(-85, 85, c.lon0 - 85, c.lon0 + 85, 5), spread);
  }
  spread.Report("laea");
}

// --- code 8 ------------------------------------------------------------------
// Clarke 1866 with e to 8 decimals, metres. Tolerance 5e-8 deg: our latitude
// comes from the authalic latitude by a series in e² cut after e⁶, which
// leaves up to 2e-8 deg; PROJ iterates to convergence.
TEST(ProjCrossCheck, AlbersEqualAreaConic) {
  const Cone kCones[] = {
      {23, -96, 29.5, 45.5}, {0, 25, -20, -40}, {0, 25, 20, -23}, {-15, 130, -10, -35}};
  Spread spread;
  for (const auto& c : kCones) {
    Compare(ConeDefinition("aea", c), {Albers, Header(8, c.lat0, c.lon0, c.p1, c.p2), 5e-8},
            Grid(-85, 85, c.lon0 - 80, c.lon0 + 80, 5), spread);
  }
  spread.Report("aea");
}

// --- code 9 ------------------------------------------------------------------
// Sphere R = 6370997 m, metres; the same six lobes and cuts. Tolerance
// 5e-7 deg: our shift of the Mollweide part, 0.0528035274542 R, lies
// 8.6e-11 R above PROJ's (0.0528035273684 R, measured from PROJ's igh and
// moll). That moves θ by about 6e-11 / cos θ, and the longitude
// λc + x / (0.9003 R cos θ) takes it up by tan θ: up to 2e-7 deg at 85°
// latitude far from the lobe's centre line, below 1e-8 deg elsewhere.
// PROJ extends the two northern lobes into the gap at 40 W from 60 N on; we
// do not, so that corner stays out of the grid. The grid keeps off the cuts
// (at 2.5° past a multiple of 5°): which lobe owns a cut is a matter of
// rounding.
TEST(ProjCrossCheck, GoodeHomolosine) {
  const auto h = Header(9, 0, 0);
  auto grid = Grid(-85, 85, -177.5, 177.5, 5);
  std::erase_if(grid, [](const GridPoint& g) { return g.lat >= 55 && g.lon > -60 && g.lon < -20; });
  Spread spread;
  Compare("+proj=igh +R=6370997", {Goode, h, 5e-7}, grid, spread);
  spread.Report("igh");
  // Positions in the gaps have no geographic position in either.
  ProjOperation proj("+proj=igh +R=6370997");
  for (const auto& [x, y] : {std::pair{-0.698131700798 * 6370997 + 1000, 8000000.0},
                             {1.3962634016 * 6370997, -8000000.0}}) {
    double lat, lon;
    EXPECT_FALSE(proj.Inverse(x, y, lat, lon));
    const auto ours = Invert(Goode, h, x, y);
    ASSERT_TRUE(ours);
    EXPECT_EQ(ours->lat, -9999);
    EXPECT_EQ(ours->lon, -9999);
  }
}

// --- code 2 ------------------------------------------------------------------
// PROJ's hammer on the unit sphere: x_proj = 2√2 x, y_proj = √2 y, and our
// origin shift enters as the false northing y_0 = −√2 sin φ0 / √(1 + cos φ0).
// PROJ's inverse is closed-form; ours is the secant iteration, and its
// determinant guard (|det| < 1e-11) ends it long before the estimate reaches
// Real48 resolution: det is about 6e-5 × (last latitude step) × (last
// longitude step) in degrees, so the iteration stops once that product falls
// near 1e-7 deg², with the estimate still off by up to some 1e-5 deg (for
// 30 S 40 W about the centre (0, 0): three updates, 1.5e-5 deg). Tolerance
// 1e-4 deg. Far out (beyond 140° of longitude from the centre) the iteration
// can settle on another (latitude, longitude) pair with the same plane
// position, so the grid stays within 140° and 75° of latitude.
TEST(ProjCrossCheck, Hammer) {
  struct Centre {
    double lat0, lon0;
  } const kCentres[] = {{0, 0}, {30, 20}, {-45, -100}, {10, 170}};
  Spread spread;
  for (const auto& c : kCentres) {
    const long double phi0 = c.lat0 * 0.01745329251994L;
    const double y0 =
        static_cast<double>(-std::sqrt(2.0L) * std::sin(phi0) / std::sqrt(1 + std::cos(phi0)));
    Compare(
        "+proj=hammer +R=1 +lon_0=" + Number(c.lon0) + " +y_0=" + Number(y0),
        {Hammer, Header(2, c.lat0, c.lon0), 1e-4, 1 / (2 * std::sqrt(2.0L)), 1 / std::sqrt(2.0L)},
        Grid(-75, 75, c.lon0 - 140, c.lon0 + 140, 5), spread);
  }
  spread.Report("hammer");
}

// --- positions off the map ------------------------------------------------
// A map position that no point of the earth projects to has no position in
// ours, exactly where PROJ's inverse gives none (infinity): a grid of map
// positions across the edge of each projection's domain. Beside the disk
// of the satellite view (code 5) lines of sight miss the earth; beyond the
// circles of the poles of an Albers cone (code 8), and beyond 2R from the
// centre of the azimuthal map (code 6), no latitude fits. No position faults:
// one pixel in space never fails a block of pixels. Beyond the edges of the
// interrupted Goode map (code 9), a turn of longitude away included, there
// is no position either.
TEST(ProjCrossCheck, PositionsOffTheMapHaveNone) {
  constexpr long double k = 0.0174532L;
  constexpr double kHeight = 35785845;
  struct Case {
    const char* name;
    std::string definition;
    TIdaHeader header;
    double from, to, step;  // of both map coordinates, PROJ's units
    long double scale;      // PROJ's map units to ours
  } const kCases[] = {
      {"geos", "+proj=geos +h=35785845 +a=6378155 +b=6356751.8 +lon_0=-75", Header(5, 0, -75),
       -12 * k * kHeight, 12 * k * kHeight, 0.2 * k * kHeight, 1 / (kHeight * k)},
      {"aea", ConeDefinition("aea", {23, -96, 29.5, 45.5}), Header(8, 23, -96, 29.5, 45.5), -2.4e7,
       2.4e7, 4e5, 1},
      {"laea", "+proj=laea +R=6370997 +lat_0=52 +lon_0=10", Header(6, 52, 10), -1.5e7, 1.5e7, 2.5e5,
       1},
      // Beyond the map's edges, more than a turn of longitude included.
      {"igh", "+proj=igh +R=6370997", Header(9, 0, 0), -4.5e7, 4.5e7, 7.5e5, 1},
  };
  for (const auto& c : kCases) {
    ProjOperation proj(c.definition);
    ASSERT_TRUE(proj.Valid()) << c.definition;
    int without = 0, with = 0;
    for (double x = c.from; x <= c.to; x += c.step) {
      for (double y = c.from; y <= c.to; y += c.step) {
        // PROJ extends the northern lobes of code 9 into the gap at 40 W
        // from 60 N on; we do not: that corner stays out.
        if (c.header.Projection == 9 && y >= 6.5e6 && x > -1.2e7 && x < 0) continue;
        double lat, lon;
        const bool proj_has = proj.Inverse(x, y, lat, lon);
        std::optional<LatLon> ours;
        ASSERT_NO_THROW(ours = Invert(c.header.Projection, c.header, x * c.scale, y * c.scale))
            << c.name << " at " << x << " " << y;
        // Code 9 marks a position off its map with -9999 in both results.
        if (ours && ours->lat == -9999 && ours->lon == -9999) ours.reset();
        EXPECT_EQ(ours.has_value(), proj_has) << c.name << " at " << x << " " << y;
        (proj_has ? with : without) += 1;
      }
    }
    // Both kinds of position are on the grid.
    EXPECT_GT(with, 100) << c.name;
    EXPECT_GT(without, 100) << c.name;
    std::cout << "[ PROJ     ] " << c.name << ": " << with << " positions with a place, " << without
              << " without\n";
  }
}

// PROJ's Hammer inverse has no domain check: outside the ellipse it gives a
// position whose forward projection lies elsewhere. Ours has none there.
// The round trip through PROJ tells the two apart.
TEST(ProjCrossCheck, HammerOutsideTheEllipseHasNoPosition) {
  const double y0 = static_cast<double>(-std::sqrt(2.0L) * std::sin(30 * 0.01745329251994L) /
                                        std::sqrt(1 + std::cos(30 * 0.01745329251994L)));
  ProjOperation proj("+proj=hammer +R=1 +lon_0=20 +y_0=" + Number(y0));
  ASSERT_TRUE(proj.Valid());
  const auto h = Header(2, 30, 20);
  int without = 0, with = 0;
  for (double x = -3.3; x <= 3.3; x += 0.1) {
    for (double y = -1.7 + y0; y <= 1.7 + y0; y += 0.1) {
      double lat, lon, bx, by;
      // On the map: PROJ's inverse and forward come back to the position.
      const bool on_map = proj.Inverse(x, y, lat, lon) && proj.Forward(lat, lon, bx, by) &&
                          std::hypot(bx - x, by - y) < 1e-9;
      const double e =
          (x / 2.828427) * (x / 2.828427) + ((y - y0) / 1.414214) * ((y - y0) / 1.414214);
      if (std::fabs(e - 1) < 1e-3) continue;  // on the edge itself
      std::optional<LatLon> ours;
      ASSERT_NO_THROW(ours = Invert(Hammer, h, x / (2 * std::sqrt(2.0L)), y / std::sqrt(2.0L)));
      EXPECT_EQ(ours.has_value(), on_map) << x << " " << y;
      (on_map ? with : without) += 1;
    }
  }
  EXPECT_GT(with, 100);
  EXPECT_GT(without, 100);
}

}  // namespace
