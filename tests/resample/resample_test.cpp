// The resampling engine on rasters small enough to work out each target
// value by hand: the four methods, missing and outside pixels, an IDA grid
// as the target, the source read in bounded windows, and the errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "pentrel/format/real48.h"
#include "pentrel/platform/errors.h"
#include "pentrel/projection/coordinate_system.h"
#include "pentrel/projection/proj_transform.h"
#include "pentrel/resample/resample.h"
#include "pentrel/resample/resampler.h"

namespace pentrel {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const std::string kLonLat = "+proj=longlat +datum=WGS84 +no_defs";

// A raster held in memory that notes the largest window read from it.
class MemorySource : public RasterSource {
 public:
  MemorySource(GridGeometry grid, std::vector<double> values)
      : grid_(std::move(grid)), values_(std::move(values)) {}
  const GridGeometry& Grid() const override { return grid_; }
  void ReadWindow(std::int64_t first_row, std::int64_t rows, std::int64_t first_column,
                  std::int64_t columns, std::span<double> out) override {
    EXPECT_GE(first_row, 0);
    EXPECT_GE(first_column, 0);
    EXPECT_LE(first_row + rows, grid_.rows);
    EXPECT_LE(first_column + columns, grid_.columns);
    largest_ = std::max(largest_, rows * columns);
    for (std::int64_t r = 0; r < rows; ++r)
      for (std::int64_t c = 0; c < columns; ++c)
        out[static_cast<std::size_t>(r * columns + c)] =
            values_[static_cast<std::size_t>((first_row + r) * grid_.columns + first_column + c)];
  }
  std::int64_t Largest() const { return largest_; }

 private:
  GridGeometry grid_;
  std::vector<double> values_;
  std::int64_t largest_ = 0;
};

std::vector<std::vector<double>> Rows(RasterSource& source, const GridGeometry& target,
                                      Resampling method) {
  std::vector<std::vector<double>> rows;
  ResampleOntoGrid(source, target, method, [&](std::int64_t row, std::span<const double> values) {
    EXPECT_EQ(row, static_cast<std::int64_t>(rows.size()));
    rows.emplace_back(values.begin(), values.end());
  });
  return rows;
}

void ExpectValues(const std::vector<double>& expected, const std::vector<double>& actual) {
  ASSERT_EQ(expected.size(), actual.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (std::isnan(expected[i])) {
      EXPECT_TRUE(std::isnan(actual[i])) << "value " << i << " is " << actual[i];
    } else {
      EXPECT_NEAR(expected[i], actual[i], 1e-12) << "value " << i;
    }
  }
}

// Pixel (column, row) of the source lies at longitude column, latitude 2 − row:
//   1  2   3  4
//   5  -   7  8
//   9  9   9 12
MemorySource SmallSource() {
  return MemorySource({kLonLat, 0, 2, 1, 1, 4, 3},
                      {1, 2, 3, 4, 5, kNaN, 7, 8, 9, 9, 9, 12});
}

struct Case {
  const char* name;
  Resampling method;
  GridGeometry target;  // one row, in the source's system
  std::vector<double> expected;
};

TEST(ResampleOntoGrid, EachMethodGivesTheValuesWorkedOutByHand) {
  const std::vector<Case> cases = {
      // Centres at x 0.4 .. 4.4 of row 0: the pixel holding each; x 4.4
      // lies beyond the last pixel's edge at 3.5.
      {"nearest", Resampling::kNearest, {kLonLat, 0.4, 1.8, 1, 1, 5, 1}, {1, 2, 3, 4, kNaN}},
      // Row 1: its missing pixel stays missing.
      {"nearest, missing", Resampling::kNearest, {kLonLat, 0.4, 1.0, 1, 1, 5, 1},
       {5, kNaN, 7, 8, kNaN}},
      // Half way between rows 1 and 2. At x −0.25 the two columns around
      // are both the edge column: (5 + 9) / 2. At x 1.125: weights 7/16 for
      // the missing pixel (left out), 1/16 for 7, 7/16 and 1/16 for the 9s:
      // (7/16 + 63/16 + 9/16) / (9/16) = 79/9. At x 2.5: (7+8+9+12) / 4.
      {"bilinear", Resampling::kBilinear, {kLonLat, -0.25, 0.5, 1.375, 1, 3, 1},
       {7, 79.0 / 9, 9}},
      // Pixels of 2 x 2: the first covers 1, 2, 5 and the missing one.
      {"average", Resampling::kAverage, {kLonLat, 0.5, 1.5, 2, 2, 2, 1}, {8.0 / 3, 5.5}},
      // Rows 1 and 2: 5, 9, 9 (and the missing one) give 9; 7, 8, 9, 12
      // are equally frequent, the lowest wins.
      {"mode", Resampling::kMode, {kLonLat, 1, 0.5, 2, 2, 2, 1}, {9, 7}},
      // A target finer than the source: the footprints (x 2.175 .. 2.425
      // and 2.425 .. 2.675) hold no source centre, the pixel holding the
      // target centre gives the value.
      {"average, finer", Resampling::kAverage, {kLonLat, 2.3, 1.9, 0.25, 0.25, 2, 1}, {3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySource source = SmallSource();
    const auto rows = Rows(source, c.target, c.method);
    ASSERT_EQ(rows.size(), 1u);
    ExpectValues(c.expected, rows[0]);
  }
}

TEST(ResampleOntoGrid, TargetPixelsBeyondTheSourceAreMissing) {
  for (const Resampling method :
       {Resampling::kNearest, Resampling::kBilinear, Resampling::kAverage, Resampling::kMode}) {
    SCOPED_TRACE(ResamplingName(method));
    MemorySource source = SmallSource();
    // Row centres at latitude 4 (above the top edge at 2.5) and −1 (below
    // the bottom edge at −0.5), columns at −1 and 10.
    const auto rows = Rows(source, {kLonLat, -1, 4, 11, 5, 2, 2}, method);
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& row : rows) ExpectValues({kNaN, kNaN}, row);
  }
}

TEST(ResampleOntoGrid, ALargeSourceIsReadInBoundedWindows) {
  // 300 rows of 700: a grid onto itself gives every value back, read in
  // windows of at most 32 rows of 256 columns.
  const std::int64_t rows = 300, columns = 700;
  std::vector<double> values(static_cast<std::size_t>(rows * columns));
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i);
  const GridGeometry grid{kLonLat, -10, 50, 0.01, 0.01, columns, rows};
  MemorySource source(grid, values);
  std::int64_t seen = 0;
  ResampleOntoGrid(source, grid, Resampling::kNearest,
                   [&](std::int64_t row, std::span<const double> out) {
                     ASSERT_EQ(out.size(), static_cast<std::size_t>(columns));
                     for (std::int64_t c = 0; c < columns; ++c)
                       ASSERT_EQ(out[static_cast<std::size_t>(c)],
                                 static_cast<double>(row * columns + c));
                     ++seen;
                   });
  EXPECT_EQ(seen, rows);
  EXPECT_LE(source.Largest(), 32 * 256);
}

TIdaHeader GeographicHeader(int rows, int columns) {
  // Code 3: pixel (column, row) at longitude column, latitude −row.
  TIdaHeader h;
  h.Projection = 3;
  h.Rows = static_cast<std::int16_t>(rows);
  h.Columns = static_cast<std::int16_t>(columns);
  h.CenterLat = Real48::FromValue(0);
  h.CenterLon = Real48::FromValue(0);
  h.RefColumn = Real48::FromValue(0);
  h.RefRow = Real48::FromValue(0);
  h.CellWidth = Real48::FromValue(1);
  h.CellHeight = Real48::FromValue(1);
  return h;
}

TEST(ResampleOntoImage, PixelCentresGoThroughTheImagesProjectionAndProj) {
  // The source in EPSG:4326 (latitude first by its definition) with its
  // first centre at longitude −0.6, latitude 0.4: image pixel (c, r) lies
  // at source position (c + 0.6, r + 0.4), in source pixel (c + 1, r).
  MemorySource source({"EPSG:4326", -0.6, 0.4, 1, 1, 4, 3},
                      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  std::vector<std::vector<double>> rows;
  ResampleOntoImage(source, GeographicHeader(2, 4), Resampling::kNearest,
                    [&](std::int64_t, std::span<const double> values) {
                      rows.emplace_back(values.begin(), values.end());
                    });
  ASSERT_EQ(rows.size(), 2u);
  ExpectValues({2, 3, 4, kNaN}, rows[0]);
  ExpectValues({6, 7, 8, kNaN}, rows[1]);
  // Bilinear at (c + 0.6, r + 0.4): row 0, column 0 is 0.4·1 + 0.6·2
  // from the first row and the same from the second, 0.6 · that + 0.4 ·
  // (0.4·5 + 0.6·6).
  rows.clear();
  ResampleOntoImage(source, GeographicHeader(1, 1), Resampling::kBilinear,
                    [&](std::int64_t, std::span<const double> values) {
                      rows.emplace_back(values.begin(), values.end());
                    });
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NEAR(rows[0][0], 0.6 * 1.6 + 0.4 * 5.6, 1e-9);
}

TEST(ProjTransform, AWayThatChangesNoCoordinateSkipsProjAndGivesProjsPositions) {
  // The image of the test above: its sphere's longitude and latitude are
  // taken as EPSG:4326's as they are, so the values worked out by hand
  // there come through this way.
  const std::string image = *ProjDefinition(GeographicHeader(2, 4));
  struct Way {
    std::string from, to;
    bool from_geographic, plain;
  };
  const Way ways[] = {
      {image, "EPSG:4326", true, true},
      {"+proj=laea +lat_0=45 +lon_0=-100 +R=6370997 +units=m +no_defs", "EPSG:4326", true, true},
      // A GeoTIFF's longitude and latitude on WGS 84 as the import reads them.
      {"+proj=longlat +R=6370997 +no_defs",
       "+proj=latlong +ellps=WGS84 +to_meter=1.0000000000", false, true},
      {"EPSG:4326", "+proj=longlat +R=6370997 +no_defs", false, true},
      // A datum shift and a projection change the coordinates.
      {"+proj=longlat +ellps=intl +towgs84=-87,-98,-121 +no_defs", "EPSG:4326", false, false},
      {"+proj=longlat +R=6370997 +no_defs", "EPSG:3857", false, false},
  };
  const std::vector<double> longitudes = {-100, 0.25, 10, 179.5, kNaN};
  const std::vector<double> latitudes = {45, -33.5, 52, 89, 0};
  for (const Way& c : ways) {
    SCOPED_TRACE(c.from + " -> " + c.to);
    ProjTransform direct(c.from, c.to, c.from_geographic);
    ProjTransform through_proj(c.from, c.to, c.from_geographic);
    through_proj.AlwaysThroughProj();
    EXPECT_EQ(direct.ChangesNoCoordinate(), c.plain);
    EXPECT_FALSE(through_proj.ChangesNoCoordinate());
    std::vector<double> x = longitudes, y = latitudes, px = longitudes, py = latitudes;
    direct.Transform(x, y);
    through_proj.Transform(px, py);
    EXPECT_TRUE(std::isnan(x.back()) && std::isnan(y.back()));
    for (std::size_t i = 0; i + 1 < x.size(); ++i) {
      EXPECT_DOUBLE_EQ(x[i], px[i]);
      EXPECT_DOUBLE_EQ(y[i], py[i]);
      // Unchanged where the way is plain (but for the rounding of degrees
      // to radians and back); moved by more than a metre's worth elsewhere.
      if (c.plain) {
        EXPECT_NEAR(x[i], longitudes[i], 1e-12);
        EXPECT_NEAR(y[i], latitudes[i], 1e-12);
      } else {
        EXPECT_GT(std::abs(x[i] - longitudes[i]) + std::abs(y[i] - latitudes[i]), 1e-5);
      }
    }
  }
}

TEST(ResampleOntoImage, OneAndTwoThreadsGiveTheSameBits) {
  // 70 x 600 pixels of 0.01 degrees: blocks whole and cut at both edges.
  // Onto the image (no PROJ call) and onto an EPSG:3857 grid (PROJ's
  // Mercator), each method, centres and corners.
  std::vector<double> values(200 * 900);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i % 251);
  values[777] = kNaN;
  MemorySource source({"EPSG:4326", -1, 1, 0.01, 0.01, 200, 900}, values);
  TIdaHeader image = GeographicHeader(70, 600);
  image.CellWidth = Real48::FromValue(0.02);
  image.CellHeight = Real48::FromValue(0.02);
  const GridGeometry mercator{"EPSG:3857", -100000, 100000, 2000, 2000, 70, 600};
  for (const Resampling method : {Resampling::kNearest, Resampling::kBilinear,
                                  Resampling::kAverage, Resampling::kMode}) {
    SCOPED_TRACE(ResamplingName(method));
    for (const bool onto_image : {true, false}) {
      std::vector<double> bands[2];
      for (const int threads : {1, 2}) {
        auto& out = bands[threads - 1];
        const auto keep = [&](std::int64_t, std::span<const double> row) {
          out.insert(out.end(), row.begin(), row.end());
        };
        if (onto_image)
          ResampleOntoImage(source, image, method, keep, threads);
        else
          ResampleOntoGrid(source, mercator, method, keep, threads);
      }
      ASSERT_EQ(bands[0].size(), 70u * 600u);
      ASSERT_EQ(bands[1].size(), bands[0].size());
      EXPECT_EQ(std::memcmp(bands[0].data(), bands[1].data(), bands[0].size() * sizeof(double)), 0);
      // Some pixels have values and some (beyond the source) have none.
      EXPECT_TRUE(std::any_of(bands[0].begin(), bands[0].end(), [](double v) { return v > 0; }));
      EXPECT_TRUE(std::any_of(bands[0].begin(), bands[0].end(), [](double v) { return std::isnan(v); }));
    }
  }
}

TEST(Resample, ErrorsSayWhatIsWrong) {
  MemorySource source = SmallSource();
  TIdaHeader no_map = GeographicHeader(2, 2);
  no_map.Projection = 0;
  const auto ignore = [](std::int64_t, std::span<const double>) {};
  const auto message = [&](auto call) {
    try {
      call();
    } catch (const Exception& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(message([&] { ResampleOntoImage(source, no_map, Resampling::kNearest, ignore); }),
            "Projection code 0 has no map: nothing can be resampled onto or from it");
  EXPECT_NE(message([&] {
              ResampleOntoGrid(source, {"+proj=nowhere", 0, 0, 1, 1, 1, 1}, Resampling::kNearest,
                               ignore);
            }).find("PROJ cannot set up +proj=nowhere"),
            std::string::npos);
  EXPECT_EQ(message([&] {
              ResampleOntoGrid(source, {kLonLat, 0, 0, 0, 1, 1, 1}, Resampling::kNearest, ignore);
            }),
            "The target grid needs steps above 0 and at least one row and one column");
}

}  // namespace
}  // namespace pentrel
