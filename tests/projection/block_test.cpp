// Positions of a block of pixels at once (Georeference::GridToLonLat) give
// what the pixels give one by one (PixelToLonLat, Locate), bit for bit, in
// every projection and across the edges of each map, on one thread and on
// two; a grid that faults raises what its first faulting pixel raises.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pentrel/projection/detail/double_double.h"
#include "pentrel/projection/detail/grid.h"
#include "pentrel/projection/detail/hammer.h"
#include "pentrel/projection/detail/projections.h"
#include "pentrel/projection/extent.h"
#include "projection_testing.h"

namespace {

using namespace projtest;
using pentrel::Georeference;
using pentrel::PixelGrid;

// The header of `code` with its centre and parallels, and a pixel grid
// whose map coordinates are (column − ref_column) × cell and (ref_row − row)
// × cell.
TIdaHeader GridHeader(int code, long double centre_lat, long double centre_lon, long double p1,
                      long double p2, long double ref_column, long double ref_row,
                      long double cell) {
  TIdaHeader h = Header(code, centre_lat, centre_lon, p1, p2);
  h.RefColumn = Real48::FromValue(ref_column);
  h.RefRow = Real48::FromValue(ref_row);
  h.CellWidth = Real48::FromValue(cell);
  h.CellHeight = Real48::FromValue(cell);
  return h;
}

struct BlockCase {
  const char* name;
  TIdaHeader header;
  PixelGrid grid;
};

void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

// Each grid reaches beyond its map where the map has an edge: pixels with a
// position and pixels without, side by side.
const BlockCase kBlocks[] = {
    // Code 2: the normalised plane; the unit circle about (0, −y0) is the map.
    {"HammerWholeMap", GridHeader(2, 0, 0, 0, 0, 30, 30, 0.04L), {0, 1, 61, 0, 1, 61}},
    {"HammerOffCentre", GridHeader(2, 35, -20, 0, 0, 40, 10, 0.03L), {3, 2, 40, 0, 3, 30}},
    // Code 3: latitudes beyond 90 degrees at the top.
    {"GeographicGrid", GridHeader(3, 50, -10, 0, 0, 100, 100, 0.5L), {0, 1, 200, 0, 1, 200}},
    {"GeographicFractions", GridHeader(3, 0, 0, 0, 0, 0.5L, 0.25L, 0.1L), {0.5, 0.25, 40, 1.75, 1.5, 30}},
    {"Lcc", GridHeader(4, 23, -96, 33, 45, 50, 50, 100), {0, 1, 100, 0, 1, 100}},
    {"LccSouthernCone", GridHeader(4, -30, 25, -20, -40, 30, 30, 150), {0, 1, 60, 0, 1, 60}},
    // Code 5: the disk and space around it.
    {"GeostationaryDisk", GridHeader(5, 0, 0, 0, 0, 50, 50, 0.2L), {0, 1, 100, 0, 1, 100}},
    {"GeostationaryShiftedCentre", GridHeader(5, 10, 140, 0, 0, 30, 30, 0.3L), {0, 1, 60, 0, 1, 60}},
    // Code 6: beyond 2R from the centre there is no position.
    {"LaeaBeyondTwiceTheRadius", GridHeader(6, 52, 10, 0, 0, 40, 40, 400000), {0, 1, 80, 0, 1, 80}},
    {"LaeaPolarCentre", GridHeader(6, 90, 0, 0, 0, 20, 20, 300000), {0, 1, 40, 0, 1, 40}},
    // Code 8: beyond the circles of the poles, and parallels without a cone.
    {"AlbersBeyondThePoles", GridHeader(8, 23, -96, 29.5L, 45.5L, 40, 40, 300000), {0, 1, 80, 0, 1, 80}},
    {"AlbersNoCone", GridHeader(8, 12.5L, -7.25L, 40, 40, 3, 3, 1000), {0, 1, 6, 0, 1, 6}},
    // Code 9: the lobes, the gaps between them and beyond the poles.
    {"GoodeWholeWorld", GridHeader(9, 0, 0, 0, 0, 50, 30, 400000), {0, 1, 100, 0, 1, 60}},
    // Dense grids: the double-precision way and the extended one side by
    // side over whole maps and their edges, and over a region.
    // Code 2: the double-precision passes stop short at any pass of the
    // iteration (a rounding or a comparison too close to call), where the
    // extended one takes over.
    {"HammerDenseWholeMap", GridHeader(2, 0, 0, 0, 0, 150, 150, 1.0L / 140), {0, 1, 301, 0, 1, 301}},
    {"HammerDenseRegion", GridHeader(2, 35, -20, 0, 0, 200, 200, 0.0005L), {0, 1, 400, 0, 1, 400}},
    {"LaeaDenseDisk", GridHeader(6, 52, 10, 0, 0, 150, 150, 85000), {0, 1, 301, 0, 1, 301}},
    {"LaeaDenseRegion", GridHeader(6, -35.5L, 147.25L, 0, 0, 200, 150, 2500), {0, 1, 400, 0, 1, 400}},
    {"LaeaDenseEquatorial", GridHeader(6, 0, 0, 0, 0, 150, 150, 85000), {0, 0.5, 601, 0, 1, 301}},
    {"GeostationaryDenseDisk", GridHeader(5, 0, 0, 0, 0, 120, 120, 0.075L), {0, 1, 241, 0, 1, 241}},
    {"GeostationaryDenseNorth", GridHeader(5, 0, -75, 0, 0, 200, 300, 0.01L), {0, 1, 400, 0, 1, 200}},
    {"LccDenseRegion", GridHeader(4, 52, 10, 35, 65, 200, 200, 12.5L), {0, 1, 400, 0, 1, 400}},
    {"LccDenseHemisphere", GridHeader(4, 23, -96, 33, 45, 150, 150, 90), {0, 1, 301, 0, 1, 301}},
    {"AlbersDenseRegion", GridHeader(8, 52, 10, 43, 62, 200, 200, 12500), {0, 1, 400, 0, 1, 400}},
    {"AlbersDenseBeyondThePoles", GridHeader(8, 23, -96, 29.5L, 45.5L, 150, 150, 100000), {0, 1, 301, 0, 1, 301}},
    {"GoodeDenseWorld", GridHeader(9, 0, 0, 0, 0, 200, 100, 100500), {0, 1, 401, 0, 1, 201}},
    {"GoodeDenseRegion", GridHeader(9, 0, 0, 0, 0, -300, 400, 5000), {0, 1, 400, 0, 1, 400}},
    // Codes without a mapping.
    {"NoMapping", GridHeader(0, 10, 10, 0, 0, 5, 5, 1), {0, 1, 10, 0, 1, 10}},
    {"Code7", GridHeader(7, 10, 10, 0, 0, 5, 5, 1), {0, 1, 10, 0, 1, 10}},
};

bool Same(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

// The projection's grid routine over `xs` x `ys` without a fault, with
// Inverse's values one position at a time.
void ExpectGridIsInverse(const pentrel::Projection& projection, const std::vector<Extended>& xs,
                         const std::vector<Extended>& ys) {
  std::vector<double> lon(xs.size() * ys.size()), lat(lon.size());
  const pentrel::ExtendedPrecision precision;
  EXPECT_EQ(ErrorText([&] {
              pentrel::FpChecked([&] { projection.InverseGrid(xs, ys, lon.data(), lat.data()); });
            }),
            "no error");
  std::size_t k = 0;
  for (const Extended y : ys) {
    for (const Extended x : xs) {
      const auto one = pentrel::FpChecked([&] { return projection.Inverse(x, y); });
      const double nan = std::numeric_limits<double>::quiet_NaN();
      ASSERT_TRUE(Same(lon[k], one ? one->longitude.Value() : nan) &&
                  Same(lat[k], one ? one->latitude.Value() : nan))
          << "x " << static_cast<double>(x) << ", y " << static_cast<double>(y);
      ++k;
    }
  }
}

// Codes 2 and 6 take the C library's vector functions where the processor
// has them, and its scalar ones elsewhere; code 2 eight pixels at once
// (AVX-512) or four (AVX2). For them every narrower way this processor has
// too, and the scalar one.
void ExpectScalarMathsGridIsInverse(const TIdaHeader& header, const std::vector<Extended>& xs,
                                    const std::vector<Extended>& ys) {
  using pentrel::detail::MathWidth;
  const auto widths = header.Projection == 2 ? std::vector{MathWidth::kFour, MathWidth::kOne}
                                             : std::vector{MathWidth::kOne};
  for (const MathWidth width : widths) {
    std::unique_ptr<pentrel::Projection> narrower;
    if (header.Projection == 2) narrower = pentrel::detail::SetUpHammer(header, width);
    if (header.Projection == 6) narrower = pentrel::detail::SetUpLambertAzimuthal(header, width);
    if (!narrower) return;
    SCOPED_TRACE("lanes: " + std::to_string(pentrel::detail::LanesFor(width)));
    ExpectGridIsInverse(*narrower, xs, ys);
  }
}

// The block of `grid` on one thread and on two against the pixels one by
// one, bit for bit, with the markers and without; `placed` counts the
// pixels with a position without the markers.
void ExpectBlocksAreThePixels(const TIdaHeader& header, const PixelGrid& grid, int& placed) {
  const Georeference georeference(header);
  const std::size_t count = static_cast<std::size_t>(grid.rows) * grid.columns;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  placed = 0;
  for (const bool markers : {true, false}) {
    std::vector<double> lon(count), lat(count);
    for (int i = 0, k = 0; i < grid.rows; ++i) {
      for (int j = 0; j < grid.columns; ++j, ++k) {
        const double column = grid.first_column + j * grid.column_step;
        const double row = grid.first_row + i * grid.row_step;
        const auto one = markers ? georeference.PixelToLonLat(column, row)
                                 : georeference.Locate(column, row).position;
        lon[k] = one ? one->longitude : nan;
        lat[k] = one ? one->latitude : nan;
        if (!markers && one) ++placed;
      }
    }
    for (const int threads : {1, 2}) {
      std::vector<double> block_lon(count), block_lat(count);
      georeference.GridToLonLat(grid, markers, block_lon.data(), block_lat.data(), threads);
      for (std::size_t k = 0; k < count; ++k) {
        ASSERT_TRUE(Same(block_lon[k], lon[k]) && Same(block_lat[k], lat[k]))
            << threads << " threads, markers " << markers << ", column "
            << grid.first_column + static_cast<double>(k % grid.columns) * grid.column_step
            << ", row " << grid.first_row + static_cast<double>(k / grid.columns) * grid.row_step
            << ": block " << block_lon[k] << ", " << block_lat[k] << "; one by one " << lon[k]
            << ", " << lat[k];
      }
    }
  }
}

class BlockPositions : public ::testing::TestWithParam<BlockCase> {};

TEST_P(BlockPositions, AreThePixelsOneByOne) {
  const auto& c = GetParam();
  int placed = 0;
  ASSERT_NO_FATAL_FAILURE(ExpectBlocksAreThePixels(c.header, c.grid, placed));
  RecordProperty(std::string(c.name) + "_placed", placed);
}

TEST_P(BlockPositions, SplitBetweenTwoThreadsAreThePixelsOneByOne) {
  // Where the grid is too small for two threads, the same part of the map
  // sampled densely enough for the block to be split.
  const auto& c = GetParam();
  const std::size_t split = pentrel::TwoThreadBlockPixels(c.header.Projection);
  if (split == std::numeric_limits<std::size_t>::max())
    GTEST_SKIP() << "a block of code " << int{c.header.Projection} << " is never split";
  if (static_cast<std::size_t>(c.grid.rows) * c.grid.columns >= split)
    GTEST_SKIP() << "the grid itself is split (AreThePixelsOneByOne)";
  const double steps = static_cast<double>(c.grid.rows - 1) * (c.grid.columns - 1);
  const int factor = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(split) / steps)));
  PixelGrid dense = c.grid;
  dense.columns = (c.grid.columns - 1) * factor + 1;
  dense.column_step = c.grid.column_step / factor;
  dense.rows = (c.grid.rows - 1) * factor + 1;
  dense.row_step = c.grid.row_step / factor;
  ASSERT_GE(static_cast<std::size_t>(dense.rows) * dense.columns, split);
  int placed = 0;
  ExpectBlocksAreThePixels(c.header, dense, placed);
}

INSTANTIATE_TEST_SUITE_P(Projections, BlockPositions, ::testing::ValuesIn(kBlocks), CaseName());

TEST_P(BlockPositions, ProjectionGridIsInverseOneByOne) {
  // The projection's own grid routine, without the pixel-by-pixel way that
  // GridToLonLat takes after a fault: no fault, and Inverse's values.
  const auto& c = GetParam();
  const auto projection = pentrel::SetUpProjection(c.header);
  std::vector<Extended> xs, ys;
  for (int j = 0; j < c.grid.columns; ++j) {
    const double column = c.grid.first_column + j * c.grid.column_step;
    xs.push_back((Extended{Real48::FromValue(column).Value()} - c.header.RefColumn.Value()) *
                 c.header.CellWidth.Value());
  }
  for (int i = 0; i < c.grid.rows; ++i) {
    const double row = c.grid.first_row + i * c.grid.row_step;
    ys.push_back((Extended{c.header.RefRow.Value()} - Real48::FromValue(row).Value()) *
                 c.header.CellHeight.Value());
  }
  ExpectGridIsInverse(*projection, xs, ys);
  ExpectScalarMathsGridIsInverse(c.header, xs, ys);
}

// A Real48 rounding boundary: the midpoint between two neighbouring Real48
// values, at the magnitude of `value`.
long double MidpointNear(long double value) {
  const Real48 r = Real48::FromValue(value);
  int exponent;
  std::frexp(static_cast<long double>(r.Value()), &exponent);
  return r.Value() + std::copysign(std::ldexp(1.0L, exponent - 41), value);
}

// A Real48 radian value near `value` whose quotient by the degree factor
// lies closest to a Real48 rounding boundary among the next 20000.
long double RadiansOnADegreeBoundary(long double value) {
  long double best = 0, best_distance = 1;
  long double r = Real48::FromValue(value).Value();
  int exponent;
  std::frexp(r, &exponent);
  const long double step = std::ldexp(1.0L, exponent - 40);
  for (int k = 0; k < 20000; ++k, r += step) {
    const long double degrees = r / pentrel::DegreeFactor;
    const long double mid = MidpointNear(degrees);
    int e;
    std::frexp(degrees, &e);
    const long double distance = std::fabs(degrees - mid) / std::ldexp(1.0L, e);
    if (distance < best_distance) {
      best_distance = distance;
      best = r;
    }
  }
  return best;
}

struct MapPoint {
  long double x, y;
};

// Lambert azimuthal equal-area of the sphere forward, from the textbook
// formulas: k = √(2 / (1 + sin φ0 sin φ + cos φ0 cos φ cos(λ − λ0))),
// x = R k cos φ sin(λ − λ0), y = R k (cos φ0 sin φ − sin φ0 cos φ cos(λ − λ0)).
MapPoint LaeaForward(long double phi0, long double lambda0, long double phi, long double lambda) {
  const long double R = 6370997.0L;
  const long double dl = lambda - lambda0;
  const long double k = std::sqrt(
      2 / (1 + std::sin(phi0) * std::sin(phi) + std::cos(phi0) * std::cos(phi) * std::cos(dl)));
  return {R * k * std::cos(phi) * std::sin(dl),
          R * k * (std::cos(phi0) * std::sin(phi) - std::sin(phi0) * std::cos(phi) * std::cos(dl))};
}

TEST(BlockPositions, NextToRoundingBoundariesAreTheExtendedOnes) {
  // Points whose latitude or longitude (radians, and degrees) lies on a
  // Real48 rounding boundary, and a fine grid about each that steps over
  // the boundary by fractions of a double's last place: the grid routine
  // gives Inverse's values there, where the double-precision way cannot
  // tell the side.
  const long double deg = pentrel::DegreeFactor;
  const long double phi0 = 52 * deg, lambda0 = 10 * deg;
  struct Boundary {
    const char* name;
    long double phi, lambda;
    bool crosses;  // a latitude or a longitude changes within the grid
  };
  const Boundary boundaries[] = {
      // Where a step of the radians is a step of the degrees, so that the
      // results show the crossing. The longitude follows the latitude
      // rounded to Real48: that latitude is a Real48 value where the
      // longitude lies on the boundary.
      {"latitude radians", MidpointNear(0.52L), 0.3L, true},
      {"longitude radians", Real48::FromValue(0.8L).Value(), MidpointNear(0.55L), true},
      {"latitude degrees", RadiansOnADegreeBoundary(0.95L), 0.25L, false},
      {"longitude degrees", 1.0L, RadiansOnADegreeBoundary(0.05L), false},
      {"south of the centre", MidpointNear(0.27L), -0.52L, true},
  };
  const TIdaHeader header = Header(6, 52, 10);
  const auto projection = pentrel::SetUpProjection(header);
  const pentrel::ExtendedPrecision precision;
  for (const auto& b : boundaries) {
    const MapPoint centre = LaeaForward(phi0, lambda0, b.phi, b.lambda);
    std::vector<Extended> xs, ys;
    for (int k = -40; k <= 40; ++k) {
      xs.push_back(centre.x + k * 5e-10L);
      ys.push_back(centre.y + k * 5e-10L);
    }
    ExpectScalarMathsGridIsInverse(header, xs, ys);
    std::vector<double> lon(xs.size() * ys.size()), lat(lon.size());
    pentrel::FpChecked([&] { projection->InverseGrid(xs, ys, lon.data(), lat.data()); });
    std::size_t k = 0;
    double first_lat = 0, first_lon = 0;
    bool changes = false;
    for (const Extended y : ys) {
      for (const Extended x : xs) {
        const auto one = pentrel::FpChecked([&] { return projection->Inverse(x, y); });
        ASSERT_TRUE(one) << b.name;
        ASSERT_TRUE(Same(lon[k], one->longitude.Value()) && Same(lat[k], one->latitude.Value()))
            << b.name << ": x " << static_cast<double>(x) << ", y " << static_cast<double>(y);
        if (k == 0) {
          first_lat = lat[k];
          first_lon = lon[k];
        }
        changes |= lat[k] != first_lat || lon[k] != first_lon;
        ++k;
      }
    }
    EXPECT_EQ(changes, b.crosses) << b.name;
  }
}

// Where the extended results change along a row of map coordinates: the
// Real48 rounding boundaries of latitude or longitude and the edges of a
// map. A grid about each such point, stepping over it by fractions of a
// double's last place of x and of y, gives Inverse's values.
struct Crossings {
  const char* name;
  TIdaHeader header;
  long double y, x_first, x_last;  // a row where the results differ at both ends
};

void PrintTo(const Crossings& c, std::ostream* os) { *os << c.name; }

class BoundaryPositions : public ::testing::TestWithParam<Crossings> {};

TEST_P(BoundaryPositions, AreInversesOneByOne) {
  const auto& c = GetParam();
  const auto projection = pentrel::SetUpProjection(c.header);
  const pentrel::ExtendedPrecision precision;
  const auto at = [&](Extended x, Extended y) {
    const auto p = pentrel::FpChecked([&] { return projection->Inverse(x, y); });
    return p ? std::pair{p->latitude.Value(), p->longitude.Value()}
             : std::pair{1000.0, 1000.0};  // no position
  };
  // The row cut into pieces; in each piece whose ends differ, halving down
  // to a 2^-60 of x finds a point where the results change.
  constexpr int kPieces = 8;
  int crossings = 0;
  for (int piece = 0; piece < kPieces; ++piece) {
    Extended x0 = c.x_first + (c.x_last - c.x_first) * piece / kPieces;
    Extended x1 = c.x_first + (c.x_last - c.x_first) * (piece + 1) / kPieces;
    const auto left = at(x0, c.y);
    if (left == at(x1, c.y)) continue;
    const Extended resolution = std::max(std::fabs(x0), 1.0L) * std::ldexp(1.0L, -60);
    while (std::fabs(x1 - x0) > resolution) {
      const Extended middle = x0 + (x1 - x0) / 2;
      (at(middle, c.y) == left ? x0 : x1) = middle;
    }
    ++crossings;
    // Steps of an eighth and of eight double places of x and of y.
    std::vector<Extended> xs, ys;
    const Extended wx = std::max(std::fabs(x0), 1.0L) * std::ldexp(1.0L, -56);
    const Extended wy = std::max(std::fabs(c.y), 1.0L) * std::ldexp(1.0L, -56);
    for (int k = -24; k <= 24; ++k) {
      xs.push_back(x0 + k * wx);
      xs.push_back(x0 + k * 64 * wx);
    }
    for (int k = -3; k <= 3; ++k) {
      ys.push_back(c.y + k * wy);
      ys.push_back(c.y + k * 64 * wy);
    }
    ExpectGridIsInverse(*projection, xs, ys);
    ExpectScalarMathsGridIsInverse(c.header, xs, ys);
    if (HasFailure()) return;
  }
  EXPECT_GT(crossings, 0) << "no change of the results along the row";
}

// Rows of a few centimetres, where Real48 results change every few
// millimetres (a few millionths of a degree of viewing angle for code 5,
// of the normalised plane for code 2), and rows across the maps' edges.
const Crossings kCrossings[] = {
    {"HammerRounding", Header(2, 35, -20), 0.31L, 0.2L, 0.2L + 2e-8L},
    {"HammerEdge", Header(2, 0, 0), 0.6L, 0.7L, 0.9L},
    {"LccRounding", Header(4, 52, 10, 35, 65), 412345.5L, -250000.25L, -249999.95L},
    {"GeostationaryRounding", Header(5, 0, 0), 3.25L, 2.5L, 2.5L + 2e-6L},
    {"GeostationaryNearTheEdge", Header(5, 0, 0), 6.1L, 2.5L, 2.5L + 2e-6L},
    {"GeostationaryEdge", Header(5, 10, 140), 3, 7, 9},
    {"LaeaRounding", Header(6, 52, 10), -812345.5L, 1234567.25L, 1234567.55L},
    {"LaeaEdge", Header(6, 52, 10), 1000, 12.5e6L, 12.9e6L},
    {"AlbersRounding", Header(8, 52, 10, 43, 62), 312345.5L, -512345.25L, -512344.95L},
    {"AlbersEdge", Header(8, 23, -96, 29.5L, 45.5L), 3e6L, 9e6L, 13e6L},
    {"GoodeSinusoidalRounding", Header(9, 0, 0), 2312345.5L, 1234567.25L, 1234567.55L},
    {"GoodeMollweideRounding", Header(9, 0, 0), -6312345.5L, -5034567.25L, -5034566.95L},
    {"GoodeGap", Header(9, 0, 0), -2e6L, -2.5e6L, -1.5e6L},
    {"GoodeEdge", Header(9, 0, 0), 5e6L, -19e6L, -17e6L},
};

INSTANTIATE_TEST_SUITE_P(Projections, BoundaryPositions, ::testing::ValuesIn(kCrossings),
                         CaseName());

// Codes 2 and 6 take a row's pixels in runs (256 pixels), their double
// passes four pixels at once with the vector functions: rows shorter than
// four, not a multiple of four, and longer than a run give Inverse's values
// both ways. Among the pixels: Hammer's rows run close to the map's edge,
// off it, and over a region where the passes stop at different counts;
// Lambert azimuthal's reach beyond the sphere (x beyond 2R) and end at the
// centre.
struct RowCase {
  const char* name;
  TIdaHeader header;
  long double first, step;  // x of the row's pixels
  bool ends_at_centre;
  std::vector<std::size_t> lengths;
  std::vector<long double> ys;
};

TEST(BlockPositions, RowsOfAnyLengthAreInversesOneByOne) {
  const RowCase cases[] = {
      {"Hammer", Header(2, 35, -20), -0.95L, 0.31L, false, {1, 2, 3, 4, 5, 7, 8, 9, 13, 17},
       {-0.9L, -0.2L, 0.05L, 0.3L}},
      {"LambertAzimuthal", Header(6, 52, 10), -13e6L, 1e5L, true, {1, 2, 3, 5, 258},
       {-3e6L, 0, 2.5e6L}},
  };
  for (const auto& c : cases) {
    for (const std::size_t length : c.lengths) {
      std::vector<Extended> xs;
      for (std::size_t k = 0; k < length; ++k) xs.push_back(c.first + c.step * k);
      if (c.ends_at_centre) xs.back() = 0;
      const std::vector<Extended> ys(c.ys.begin(), c.ys.end());
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(length) + " pixels");
      ExpectGridIsInverse(*pentrel::SetUpProjection(c.header), xs, ys);
      ExpectScalarMathsGridIsInverse(c.header, xs, ys);
    }
  }
}

// Hammer's first pass (the step from the common starting estimate) near
// the limits of its checks. Pixels at the start's forward point and at
// residuals about the tolerance (1e-12) give Inverse's values. Rows whose
// first-pass latitudes step over a Real48 rounding boundary by a few units
// of the extended last place, where the exact value of the formula and the
// extended one often lie on either side: where the pass from pairs of
// doubles is sure, its estimates are the extended pass's, computed here
// in extended precision with the same operations.
TEST(BlockPositions, HammerFirstPassNearItsLimits) {
  using pentrel::detail::MathWidth;
  const TIdaHeader header = Header(2, 0, 0);
  const pentrel::ExtendedPrecision precision;
  const Extended lat0 = Real48::FromValue(-30.0L).Value(), lon0 = Real48::FromValue(36.5L).Value();
  using pentrel::detail::HammerForward;
  const auto f = HammerForward(header, lat0, lon0);
  // The first pass's differences: the previous estimate is (0, 0).
  const auto A = HammerForward(header, 0, lon0), B = HammerForward(header, lat0, 0);
  const Extended a = f.x - A.x, b = f.x - B.x, c = f.y - A.y, d = f.y - B.y;
  const Extended det = a * d - b * c;
  const auto first_latitude = [&](Extended x, Extended y) {
    return (lat0 - 0) * (d * (x - f.x) - b * (y - f.y)) / det + lat0;
  };
  const auto first_longitude = [&](Extended x, Extended y) {
    return (lon0 - 0) * (a * (y - f.y) - c * (x - f.x)) / det + lon0;
  };

  // Residuals 0, below, about and above the tolerance, each way.
  std::vector<Extended> xs;
  for (const long double r : {0.0L, 3e-13L, 9.9e-13L, 1.01e-12L, 1.5e-12L, 2.5e-12L, 1e-6L}) {
    xs.push_back(f.x + r);
    xs.push_back(f.x - r);
  }
  ExpectGridIsInverse(*pentrel::SetUpProjection(header), xs, {f.y, f.y + 4e-13L, f.y - 1.2e-12L});
  ExpectScalarMathsGridIsInverse(header, xs, {f.y, f.y + 4e-13L, f.y - 1.2e-12L});

  int sure = 0, unsure = 0;
  for (int row = 0; row < 16; ++row) {
    // The x where the row's first-pass latitude is a Real48 midpoint, the
    // extended values about it one unit of their last place apart (all
    // within the extended pass's error of the midpoint), and further out
    // at steps doubling up to 2^32 units.
    const Extended y = 0.2L + row * 0.001L;
    const Extended midpoint = MidpointNear(first_latitude(0.3L, y));
    const Extended x_mid = f.x + ((midpoint - lat0) * det / (lat0 - 0) + b * (y - f.y)) / d;
    const Extended unit = std::ldexp(1.0L, std::ilogb(x_mid) - 63);
    xs.clear();
    bool below = false, above = false;
    std::vector<Extended> steps;
    for (int k = -200; k <= 200; ++k) steps.push_back(k);
    for (Extended k = 256; k <= 0x1p32L; k *= 2) {
      steps.push_back(k);
      steps.push_back(-k);
    }
    for (const Extended k : steps) {
      xs.push_back(x_mid + k * unit);
      below |= std::fabs(first_latitude(xs.back(), y)) < std::fabs(midpoint);
      above |= std::fabs(first_latitude(xs.back(), y)) > std::fabs(midpoint);
    }
    ASSERT_TRUE(below && above) << "row " << row;
    for (const MathWidth width : {MathWidth::kWidest, MathWidth::kOne}) {
      const auto estimates = pentrel::detail::HammerFirstPass(header, width, xs, y);
      for (std::size_t j = 0; j < xs.size(); ++j) {
        if (!estimates[j].sure) {
          ++unsure;
          continue;
        }
        ++sure;
        ASSERT_EQ(estimates[j].latitude, Real48::FromValue(first_latitude(xs[j], y)).Value())
            << "row " << row << ", pixel " << j;
        ASSERT_EQ(estimates[j].longitude, Real48::FromValue(first_longitude(xs[j], y)).Value())
            << "row " << row << ", pixel " << j;
      }
    }
    if (row == 0) {
      ExpectGridIsInverse(*pentrel::SetUpProjection(header), xs, {y});
      ExpectScalarMathsGridIsInverse(header, xs, {y});
    }
  }
  // Both ways are met: decided pixels and pixels left to the extended pass.
  // Without the double-precision way (another C library) every pixel is
  // left to the extended pass.
  if (pentrel::detail::kQuickPositions) {
    EXPECT_GT(sure, 0);
    EXPECT_GT(unsure, 0);
  } else {
    EXPECT_EQ(sure, 0);
  }
}

// The Real48 rounding of a pair high + low where the bound decides it,
// from values on either side of the rounding boundaries (between 1 and
// 1 + 2^-39 at 1 + 2^-40; below 2, where the unit halves, at 2 − 2^-40).
TEST(QuickPositions, PairsRoundToReal48WhereTheBoundDecides) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double high, low, bound;
    bool settled;
    double rounded;
  };
  const Case cases[] = {
      {1 + 0x1p-40, -0x1p-60, 0x1p-70, true, 1.0},
      {1 + 0x1p-40, 0x1p-60, 0x1p-70, true, 1 + 0x1p-39},
      {-(1 + 0x1p-40), 0x1p-60, 0x1p-70, true, -1.0},
      {-(1 + 0x1p-40), -0x1p-60, 0x1p-70, true, -(1 + 0x1p-39)},
      {1 + 0x1p-40, -0x1p-60, 0x1p-61, false, 0},  // the bound reaches the boundary
      {1 + 0x1p-40, 0, 0, false, 0},               // on the boundary
      {1 + 0x1p-40 - 0x1p-46, 0, 0x1p-49, true, 1.0},
      {2 - 0x1p-40, 0x1p-70, 0x1p-80, true, 2.0},
      {2 - 0x1p-40, -0x1p-70, 0x1p-80, true, 2 - 0x1p-39},
      {2, -0x1p-40 + 0x1p-60, 0x1p-62, true, 2.0},
      {2, -0x1p-40 + 0x1p-60, 0x1p-60, false, 0},  // the boundary below 2 is 2 − 2^-40
      {2, 0x1p-39 - 0x1p-60, 0x1p-62, true, 2.0},  // and above it 2 + 2^-39
      {2 + 0x1p-39, 0x1p-70, 0x1p-80, true, 2 + 0x1p-38},
      {2 + 0x1p-39, -0x1p-70, 0x1p-80, true, 2.0},
      {0x1p-101, 0, 0, false, 0},  // beyond the plain range
      {0x1p101, 0, 0, false, 0},
      {0.0, 0, 0, false, 0},
      {nan, 0, 0, false, 0},
      {1.5, 0, nan, false, 0},
  };
  for (const Case& c : cases) {
    double rounded = 0;
    const bool settled = pentrel::detail::SettledReal48Pair(c.high, c.low, c.bound, rounded);
    EXPECT_EQ(settled, c.settled) << c.high << " + " << c.low << " within " << c.bound;
    if (settled && c.settled) {
      EXPECT_EQ(rounded, c.rounded) << c.high << " + " << c.low;
    }
  }
}

TEST(QuickPositions, NearestReal48AndSettledValues) {
  using pentrel::detail::NearestReal48;
  using pentrel::detail::SettledReal48;
  // 40 significant bits, ties away from zero.
  EXPECT_EQ(NearestReal48(1 + 0x1p-41), 1.0);
  EXPECT_EQ(NearestReal48(1 + 0x1p-40), 1 + 0x1p-39);
  EXPECT_EQ(NearestReal48(-(1 + 0x1p-40)), -(1 + 0x1p-39));
  EXPECT_EQ(NearestReal48(2 - 0x1p-41), 2.0);
  EXPECT_EQ(NearestReal48(0.1), 0.1000000000000227373675443232059478759765625);
  // Settled where the bound stays on one side of the boundary at 1 + 2^-40.
  double rounded = 0;
  EXPECT_TRUE(SettledReal48(1 + 0x1p-40 - 0x1p-46, 0x1p-49, rounded));
  EXPECT_EQ(rounded, 1.0);
  EXPECT_FALSE(SettledReal48(1 + 0x1p-40 - 0x1p-46, 0x1p-45, rounded));
  EXPECT_FALSE(SettledReal48(1 + 0x1p-40, 0x1p-60, rounded));
  EXPECT_FALSE(SettledReal48(std::numeric_limits<double>::quiet_NaN(), 0, rounded));
  EXPECT_FALSE(SettledReal48(0.0, 0, rounded));
}

TEST(BlockPositions, EdgesOfTheMapsAreInTheGrids) {
  // The grids above reach beyond their maps: a few have pixels on both
  // sides of the edge, so the block's way of telling "no position" is met.
  for (const auto& c : {kBlocks[0], kBlocks[6], kBlocks[8], kBlocks[10], kBlocks[12]}) {
    const Georeference georeference(c.header);
    const std::size_t count = static_cast<std::size_t>(c.grid.rows) * c.grid.columns;
    std::vector<double> lon(count), lat(count);
    georeference.GridToLonLat(c.grid, false, lon.data(), lat.data());
    std::size_t none = 0;
    for (const double v : lat) none += std::isnan(v);
    EXPECT_GT(none, 0u) << c.name;
    EXPECT_LT(none, count) << c.name;
  }
}

TEST(BlockFaults, RaiseWhatTheFirstFaultingPixelRaises) {
  // Code 6 with x = 2R exactly at column 4 (ArcSine(1) divides by zero);
  // code 4 with equal parallels (the cone's 0 / 0 for every position);
  // code 3 whose longitudes reach 2^127, beyond a Real48, at column 4.
  const TIdaHeader laea = GridHeader(6, 0, 0, 0, 0, 0, 0, 6370997.0L / 2);
  const TIdaHeader lcc = GridHeader(4, 40, 10, 40, 40, 5, 5, 10);
  TIdaHeader geographic = GridHeader(3, 0, 0, 0, 0, 0, 0, 1);
  geographic.CellWidth = Real48::FromValue(std::ldexp(1.0L, 125));
  struct Fault {
    TIdaHeader header;
    double column, row;
    const char* error;
  };
  for (const auto& f : {Fault{laea, 4, 0, "Floating point division by zero"},
                        Fault{lcc, 0, 0, "Invalid floating point operation"},
                        Fault{geographic, 4, 0, "Floating point overflow"}}) {
    const Georeference georeference(f.header);
    const PixelGrid grid{0, 1, 6, 0, 1, 2};
    std::vector<double> lon(12), lat(12);
    EXPECT_EQ(ErrorText([&] { georeference.PixelToLonLat(f.column, f.row); }), f.error);
    for (const bool markers : {true, false}) {
      EXPECT_EQ(ErrorText([&] { georeference.GridToLonLat(grid, markers, lon.data(), lat.data()); }),
                f.error);
    }
  }
}

TEST(BlockPositions, OddShapesOnTwoThreadsAreThePixelsOneByOne) {
  // Lambert azimuthal's disk and the space beyond 2R, in blocks of one row
  // (not split), of fewer rows than bands, of one column, and of a row
  // count that is no multiple of the bands'; each has pixels with a
  // position.
  const TIdaHeader header = GridHeader(6, 52, 10, 0, 0, 40, 40, 400000);
  const int least = static_cast<int>(pentrel::TwoThreadBlockPixels(6));
  struct Shape {
    int rows, columns;
  };
  for (const Shape shape : {Shape{1, least + 3}, Shape{2, least / 2 + 1}, Shape{3, least / 3 + 5},
                            Shape{least + 1, 1}, Shape{199, 197}}) {
    // A single row or column through the middle of the map, two or three
    // about the middle, more across the whole map.
    const auto first = [](int n) { return n == 1 ? 40.0 : n <= 3 ? 35.0 : 0.0; };
    const auto step = [](int n) { return n <= 3 ? 5.0 : 80.0 / (n - 1); };
    const PixelGrid grid{first(shape.columns), step(shape.columns), shape.columns,
                         first(shape.rows),    step(shape.rows),    shape.rows};
    SCOPED_TRACE(std::to_string(shape.rows) + " x " + std::to_string(shape.columns));
    int placed = 0;
    ASSERT_NO_FATAL_FAILURE(ExpectBlocksAreThePixels(header, grid, placed));
    EXPECT_GT(placed, 0);
  }
}

TEST(BlockFaults, OnTwoThreadsAFaultInOneBandRaisesAsOnOne) {
  // Code 6 with x = 2R exactly at column 4 of the one row where y = 0
  // (ArcSine(1) divides by zero), in a block split between two threads:
  // the band of that row faults on whichever thread takes it, and the
  // block is taken pixel by pixel, which raises that pixel's fault. The
  // row first, in the middle and last; then every row faulting (code 4
  // with equal parallels), on both threads.
  const int rows = 301, columns = 257;  // column 4 at j = 256
  ASSERT_GE(static_cast<std::size_t>(rows) * columns, pentrel::TwoThreadBlockPixels(6));
  const PixelGrid grid{0, 1.0 / 64, columns, 0, 1, rows};
  struct Fault {
    TIdaHeader header;
    const char* error;
  };
  std::vector<Fault> faults;
  for (const int row : {0, rows / 2, rows - 1})
    faults.push_back({GridHeader(6, 0, 0, 0, 0, 0, row, 6370997.0L / 2),
                      "Floating point division by zero"});
  faults.push_back({GridHeader(4, 40, 10, 40, 40, 5, 5, 10), "Invalid floating point operation"});
  std::vector<double> lon(static_cast<std::size_t>(rows) * columns), lat(lon.size());
  for (const auto& f : faults) {
    const Georeference georeference(f.header);
    for (const int threads : {1, 2}) {
      for (const bool markers : {true, false}) {
        EXPECT_EQ(ErrorText([&] {
                    georeference.GridToLonLat(grid, markers, lon.data(), lat.data(), threads);
                  }),
                  f.error)
            << "code " << int{f.header.Projection} << ", reference row "
            << f.header.RefRow.Value() << ", " << threads << " threads, markers " << markers;
      }
    }
  }
}

TEST(RoundedToReal48, IsTheNearestReal48) {
  // 40 significant bits, ties away from zero; below 2^-128 the value 0.
  struct Rounding {
    long double value;
    double expected;
  };
  const Rounding cases[] = {
      {1.0L, 1.0},
      {1.0L + std::ldexp(1.0L, -41), 1.0},                           // below half
      {1.0L + std::ldexp(1.0L, -40), 1.0 + std::ldexp(1.0, -39)},    // a tie: away
      {-1.0L - std::ldexp(1.0L, -40), -1.0 - std::ldexp(1.0, -39)},  // a tie: away
      {2.0L - std::ldexp(1.0L, -41), 2.0},                           // carries a bit
      {0.1L, 0.1000000000000227373675443232059478759765625},  // 879609302221 / 2^43
      {-0.0L, 0.0},
      {std::ldexp(1.0L, -128), std::ldexp(1.0, -128)},
      {std::ldexp(1.0L, -129), 0.0},
      {-std::ldexp(1.0L, -140), 0.0},
      {std::ldexp(1.0L, 126) * 1.5L, std::ldexp(1.5, 126)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pentrel::detail::RoundedToReal48(c.value), c.expected) << static_cast<double>(c.value);
    EXPECT_EQ(pentrel::detail::RoundedToReal48(c.value), Real48::FromValue(c.value).Value());
  }
  EXPECT_FALSE(std::signbit(pentrel::detail::RoundedToReal48(-0.0L)));
  EXPECT_EQ(ErrorText([] { pentrel::detail::RoundedToReal48(std::ldexp(1.0L, 127)); }),
            "Floating point overflow");
  EXPECT_EQ(ErrorText([] {
              pentrel::detail::RoundedToReal48(std::numeric_limits<long double>::infinity());
            }),
            "Floating point overflow");
  EXPECT_EQ(ErrorText([] {
              pentrel::detail::RoundedToReal48(std::numeric_limits<long double>::quiet_NaN());
            }),
            "Invalid floating point operation");
}

TEST(SinCosOf, GivesSineAndCosine) {
  // One call for both, the same values as the two, 0 for both from 2^63 on.
  for (const long double x : {0.0L, -0.0L, 1e-20L, 0.5L, 1.5707963268L, -3.1415926536L, 100.25L,
                              1e18L, -9.2e18L, std::ldexp(1.0L, 63), -std::ldexp(1.0L, 70)}) {
    const auto sc = pentrel::detail::SinCosOf(x);
    EXPECT_EQ(sc.sin, pentrel::Sine(x)) << static_cast<double>(x);
    EXPECT_EQ(sc.cos, pentrel::Cosine(x)) << static_cast<double>(x);
  }
}

}  // namespace
