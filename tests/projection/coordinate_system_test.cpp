// The coordinate system of an image's map: its PROJ definition (one
// written out by hand), its WKT text, and pixel centres taken through the
// system's grid and PROJ's inverse against our own positions of the same
// pixels.
#include <gtest/gtest.h>
#include <proj.h>

#include <cmath>
#include <string>
#include <vector>

#include "pentrel/platform/errors.h"
#include "pentrel/projection/coordinate_system.h"
#include "pentrel/projection/extent.h"
#include "projection_testing.h"

namespace {

using namespace projtest;
using pentrel::CoordinateSystemOf;

constexpr double kDeg = 3.14159265358979323846 / 180;

TIdaHeader Grid(TIdaHeader h, long double ref_column, long double ref_row, long double cell_width,
                long double cell_height) {
  h.RefColumn = Real48::FromValue(ref_column);
  h.RefRow = Real48::FromValue(ref_row);
  h.CellWidth = Real48::FromValue(cell_width);
  h.CellHeight = Real48::FromValue(cell_height);
  return h;
}

TEST(CoordinateSystem, DefinitionsWrittenOut) {
  const struct {
    TIdaHeader header;
    const char* proj;
  } cases[] = {
      {Header(6, 52.3L, 10),
       "+proj=laea +lat_0=52.3 +lon_0=10 +x_0=0 +y_0=0 +R=6370997 +units=m +no_defs"},
      {Header(4, 23, -96, 33, 45),
       "+proj=lcc +lat_1=33 +lat_2=45 +lat_0=23 +lon_0=-96 +x_0=0 +y_0=0 +ellps=clrk66 +units=m "
       "+no_defs"},
      {Header(8, 23, -96, 29.5L, 45.5L),
       "+proj=aea +lat_1=29.5 +lat_2=45.5 +lat_0=23 +lon_0=-96 +x_0=0 +y_0=0 +ellps=clrk66 "
       "+units=m +no_defs"},
      {Header(9, 0, 0), "+proj=igh +lon_0=0 +x_0=0 +y_0=0 +R=6370997 +units=m +no_defs"},
      {Header(5, 0, -75),
       "+proj=geos +h=35785845 +lon_0=-75 +x_0=0 +y_0=0 +a=6378155 +b=6356751.8 +units=m +no_defs"},
      {Header(3, 50, -10), "+proj=longlat +datum=WGS84 +no_defs"},
  };
  for (const auto& c : cases) {
    const auto cs = CoordinateSystemOf(c.header);
    ASSERT_TRUE(cs) << c.proj;
    EXPECT_EQ(cs->proj, c.proj);
  }
  // y_0 = −√2 · 6370997 m · sin 90° / √(1 + cos 90°) = −9009950.3632 m.
  const auto hammer = CoordinateSystemOf(Header(2, 90, 20));
  ASSERT_TRUE(hammer);
  const std::string start = "+proj=hammer +lon_0=20 +x_0=0 +y_0=";
  ASSERT_EQ(hammer->proj.rfind(start, 0), 0u) << hammer->proj;
  std::size_t used = 0;
  EXPECT_NEAR(std::stod(hammer->proj.substr(start.size()), &used), -9009950.3632, 1e-3);
  EXPECT_EQ(hammer->proj.substr(start.size() + used), " +R=6370997 +units=m +no_defs");
  for (const int code : {0, 1, 7, 10, 255})
    EXPECT_FALSE(CoordinateSystemOf(Header(code, 0, 0))) << code;
}

TEST(CoordinateSystem, WktNamesTheMethodAndTheGeographicGridItsIdentifier) {
  const auto laea = CoordinateSystemOf(Header(6, 52, 10));
  ASSERT_TRUE(laea);
  EXPECT_EQ(laea->wkt.rfind("PROJCRS[\"IDA Lambert azimuthal equal-area\"", 0), 0u) << laea->wkt;
  EXPECT_NE(laea->wkt.find("METHOD[\"Lambert Azimuthal Equal Area (Spherical)\""),
            std::string::npos)
      << laea->wkt;
  const auto grid = CoordinateSystemOf(Header(3, 0, 0));
  ASSERT_TRUE(grid);
  EXPECT_TRUE(grid->geographic);
  EXPECT_NE(grid->wkt.find("ID[\"EPSG\",4326]"), std::string::npos) << grid->wkt;
}

TEST(CoordinateSystem, ParallelsThatDefineNoConeAreRefusedWithProjsText) {
  for (const auto text : {pentrel::WktText::kWith, pentrel::WktText::kWithout}) {
    try {
      CoordinateSystemOf(Header(4, 0, 0, 30, -30), text);
      FAIL() << "no error";
    } catch (const pentrel::Exception& e) {
      EXPECT_EQ(std::string(e.what()).rfind("PROJ cannot set up +proj=lcc +lat_1=30 +lat_2=-30", 0),
                0u)
          << e.what();
    }
  }
  // A centre beyond the pole, which only PROJ checks here.
  EXPECT_THROW(CoordinateSystemOf(Header(6, 95, 0), pentrel::WktText::kWithout),
               pentrel::Exception);
}

// Without the WKT text the definition is checked by the header's numbers
// where they leave no doubt and by PROJ elsewhere: either way a header is
// refused exactly when PROJ itself refuses its definition, with PROJ's
// text. The cases lie on both sides of the margins of the check and at
// PROJ's own limits.
TEST(CoordinateSystem, WithoutWktRefusedExactlyWhenProjRefuses) {
  const TIdaHeader cases[] = {
      Header(6, 90, 10),       Header(6, -90, 360),      Header(6, 90.0000001L, 10),
      Header(6, -95, 0),       Header(6, 45, 1e30L),     Header(2, 90, -360),
      Header(2, 120, 0),       Header(5, 0, -1e30L),     Header(9, 95, 0),
      Header(4, 90, 0, 89, 89), Header(4, -90, 0, -89, 10), Header(4, 0, 0, 89.5L, 60),
      Header(4, 0, 0, 90, 60), Header(4, 0, 0, 60, -90),  Header(4, 0, 0, 0.005L, 0.005L),
      Header(4, 0, 0, 30, -29.99L), Header(4, 0, 0, 30, -29.999999999999L),
      Header(4, 0, 0, 0, 0),   Header(4, 95, 0, 30, 60),  Header(8, 0, 0, 90, 90),
      Header(8, 0, 0, -89, -89), Header(8, 0, 0, 100, 60), Header(8, 0, 0, 30, -30),
      Header(8, 0, 0, 0, 0.01L), Header(8, -90.5L, 0, 30, 60),
  };
  PJ_CONTEXT* ctx = proj_context_create();
  proj_log_level(ctx, PJ_LOG_NONE);
  for (const TIdaHeader& h : cases) {
    const std::string proj = *pentrel::ProjDefinition(h);
    PJ* pj = proj_create(ctx, (proj + " +type=crs").c_str());
    const bool accepted = pj != nullptr;
    if (pj) proj_destroy(pj);
    try {
      const auto cs = CoordinateSystemOf(h, pentrel::WktText::kWithout);
      EXPECT_TRUE(accepted) << proj << " passed, PROJ refuses it";
    } catch (const pentrel::Exception& e) {
      EXPECT_FALSE(accepted) << proj << " refused, PROJ accepts it: " << e.what();
      EXPECT_EQ(std::string(e.what()).rfind("PROJ cannot set up " + proj + ": ", 0), 0u) << e.what();
    }
  }
  proj_context_destroy(ctx);
}

TEST(CoordinateSystem, WithoutWktTheSameSystemAndGrid) {
  for (const TIdaHeader& h : {Grid(Header(4, 50, 10, 40, 60), 30, 20, 25, 25),
                              Grid(Header(3, 50, -10), 30, 20, 0.25L, 0.25L)}) {
    const auto full = CoordinateSystemOf(h);
    const auto bare = CoordinateSystemOf(h, pentrel::WktText::kWithout);
    ASSERT_TRUE(full && bare);
    EXPECT_FALSE(full->wkt.empty());
    EXPECT_TRUE(bare->wkt.empty());
    EXPECT_EQ(bare->proj, full->proj);
    EXPECT_EQ(bare->geographic, full->geographic);
    EXPECT_EQ(bare->x_origin, full->x_origin);
    EXPECT_EQ(bare->y_origin, full->y_origin);
    EXPECT_EQ(bare->x_step, full->x_step);
    EXPECT_EQ(bare->y_step, full->y_step);
  }
}

// Pixel centres through the grid of the system and PROJ's inverse against
// our positions of the same pixels: the grid puts each pixel where we do.
struct GridCase {
  std::string name;
  TIdaHeader header;
  double tolerance;  // degrees
  // Our longitudes and latitudes of code 5 are in units of 1/0.0174532 per
  // radian: PROJ's, relative to the centre, are scaled by this.
  double factor = 1;
};

class CoordinateSystemGrid : public ::testing::TestWithParam<GridCase> {};

TEST_P(CoordinateSystemGrid, PixelCentresAgreeWithOurPositions) {
  const GridCase& c = GetParam();
  const auto cs = CoordinateSystemOf(c.header);
  ASSERT_TRUE(cs);
  PJ_CONTEXT* ctx = proj_context_create();
  PJ* pj = proj_create(ctx, (cs->proj + " +type=crs").c_str());
  ASSERT_NE(pj, nullptr);
  PJ* geodetic = proj_crs_get_geodetic_crs(ctx, pj);
  PJ* to_geo = proj_create_crs_to_crs_from_pj(ctx, pj, geodetic, nullptr, nullptr);
  PJ* op = proj_normalize_for_visualization(ctx, to_geo);
  const pentrel::Georeference ours(c.header);
  int compared = 0;
  for (int row = 0; row <= 40; row += 4) {
    for (int column = 0; column <= 60; column += 6) {
      const auto expected = ours.PixelToLonLat(column, row);
      if (!expected || expected->latitude == -9999) continue;  // in a gap of code 9
      const double x = cs->x_origin + column * cs->x_step;
      const double y = cs->y_origin - row * cs->y_step;
      const PJ_COORD out = proj_trans(op, PJ_FWD, proj_coord(x, y, 0, 0));
      ASSERT_TRUE(std::isfinite(out.xy.x)) << c.name << " " << column << " " << row;
      const double centre_lon = c.header.CenterLon.Value();
      const double lon = LonDifference(out.xy.x, centre_lon) * c.factor + centre_lon;
      const double lat = out.xy.y * c.factor;
      EXPECT_NEAR(lat, expected->latitude, c.tolerance) << c.name << " " << column << " " << row;
      EXPECT_NEAR(LonDifference(lon, expected->longitude), 0, c.tolerance)
          << c.name << " " << column << " " << row;
      ++compared;
    }
  }
  EXPECT_GT(compared, 60) << c.name;
  proj_destroy(op);
  proj_destroy(to_geo);
  proj_destroy(geodetic);
  proj_destroy(pj);
  proj_context_destroy(ctx);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, CoordinateSystemGrid,
    ::testing::Values(
        // Normalised Hammer units, 0.01 per pixel round the centre. (Further
        // out our secant iteration can stop at its determinant guard a
        // little short: 1.2e-6 degree at x -0.36, y 0.4 from 30 N.)
        GridCase{"hammer", Grid(Header(2, 30, 20), 30, 20, 0.01L, 0.01L), 1e-6},
        GridCase{"geographic", Grid(Header(3, 50, -10), 30, 20, 0.25L, 0.25L), 1e-9},
        // 25 km cells over Europe, kilometres. Our latitude iteration stops
        // once a pass changes it by less than 1e-5 rad; each pass shrinks
        // the error by e² cos² φ / (1 − e² sin² φ), 0.0033 at 46 N, which
        // leaves up to 1e-5 × 0.0033 / (1 − 0.0033) rad = 1.9e-6 degree.
        GridCase{"lcc", Grid(Header(4, 50, 10, 40, 60), 30, 20, 25, 25), 2e-6},
        // Viewing angles of 0.1 degree round the sub-satellite point.
        GridCase{"geos", Grid(Header(5, 0, -75), 30, 20, 0.1L, 0.1L), 5e-5, kDeg / 0.0174532},
        GridCase{"laea", Grid(Header(6, 52, 10), 30, 20, 50000, 50000), 1e-6},
        GridCase{"albers", Grid(Header(8, 23, -96, 29.5L, 45.5L), 30, 20, 50000, 50000), 1e-6},
        // 300 km cells from 150 W, 60 N: gaps on both sides.
        GridCase{"goode", Grid(Header(9, 0, 0), 55, 15, 300000, 300000), 1e-6}),
    CaseName{});

}  // namespace
