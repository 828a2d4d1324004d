// Pixel to longitude/latitude through the image component, and the extent
// derived when an image is attached, including images whose extent cannot
// be derived.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <iostream>

#include "pentrel/image/idaimg.h"
#include "projection_testing.h"
#include "testkit.h"

namespace {

using pentrel::TIdaImg;

class ExtentTest : public ImageTest {
 protected:
  // A type-10 image with the given georeferencing; the raster is not read.
  TIdaImg& Attach(const testkit::TestImage& image) {
    img.SetFileName(testkit::WriteImage(dir.file("geo.img"), image));
    return img;
  }

  static testkit::TestImage Grid(int rows, int columns) {
    // Code 3: 0.25° cells from 50 N, 10 W at pixel (0, 0).
    testkit::TestImage s;
    s.projection = 3;
    s.rows = rows;
    s.columns = columns;
    s.center_lat = 50;
    s.center_lon = -10;
    s.cell_width = 0.25L;
    s.cell_height = 0.25L;
    return s;
  }

  TIdaImg img{messages};
};

// Points file descriptor 1 at a file, or closes it, for the life of the
// object; standard output is flushed at both ends.
class StdoutSwap {
 public:
  explicit StdoutSwap(const std::string& path) : saved_(::dup(1)) {
    std::fflush(stdout);
    if (path.empty()) {
      ::close(1);
    } else {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, 1);
      ::close(fd);
    }
  }
  ~StdoutSwap() {
    std::fflush(stdout);
    std::clearerr(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
  }
  StdoutSwap(const StdoutSwap&) = delete;
  StdoutSwap& operator=(const StdoutSwap&) = delete;

 private:
  int saved_;
};

// All five derived values are 0, and `reason` is kept as the reason.
void ExpectNoExtent(const TIdaImg& img, const std::string& reason, const std::string& label) {
  EXPECT_EQ(img.ExtentError(), reason) << label;
  EXPECT_EQ(img.PixelSizeKm(), 0.0f) << label;
  EXPECT_EQ(img.MinLat(), 0.0) << label;
  EXPECT_EQ(img.MaxLat(), 0.0) << label;
  EXPECT_EQ(img.MinLon(), 0.0) << label;
  EXPECT_EQ(img.MaxLon(), 0.0) << label;
}

struct PixelCase {
  double column, row, lon, lat;
};

TEST_F(ExtentTest, GridPixelsMapByCentreAndCells) {
  Attach(Grid(17, 100));
  const PixelCase kPixels[] = {
      {4, 8, -9, 48},
      {0, 0, -10, 50},
      {110, 0, 17.5, 50},  // beyond the last column: mapped, not refused
      {0.5, 1.5, -9.875, 49.625},
      // Negative positions give (-1, -1) without mapping.
      {-0.5, 3, -1, -1},
      {3, -1, -1, -1},
  };
  for (const auto& p : kPixels) {
    double lon = 0, lat = 0;
    img.PixelToLonLat(p.column, p.row, lon, lat);
    EXPECT_EQ(lon, p.lon) << p.column << ", " << p.row;
    EXPECT_EQ(lat, p.lat) << p.column << ", " << p.row;
  }
}

TEST_F(ExtentTest, GridExtent) {
  Attach(Grid(17, 100));
  ASSERT_EQ(img.Status(), pentrel::TImgStatus::imgValid);
  // Middle row 8: latEast 48, lonWest −10, lonEast 14.75: 99 steps of
  // 0.25°, each cos 48° × 0.25 × 40000 / 360 km = 18.58696... (by hand).
  EXPECT_NEAR(img.PixelSizeKm(), 18.58696, 1e-4);
  EXPECT_EQ(img.HasExtent(), true);
  EXPECT_EQ(img.MinLon(), -10);
  EXPECT_EQ(img.MaxLon(), 14.75);
  EXPECT_EQ(img.MinLat(), 46);
  EXPECT_EQ(img.MaxLat(), 50);
  EXPECT_EQ(img.ExtentError(), "");
}

TEST_F(ExtentTest, LongitudesAreNotWrapped) {
  auto s = Grid(2, 41);
  s.center_lon = 180;
  Attach(s);
  EXPECT_EQ(img.MaxLon(), 190);
  // Rows 2: the middle row is 0, the top row.
  // 41 columns: 40 steps of 0.25° at 50 N, cos 50° × 27.7778 km = 17.8552 km.
  EXPECT_NEAR(img.PixelSizeKm(), 17.85521, 1e-4);
}

TEST_F(ExtentTest, DegenerateImagesAndCodesWithoutMapping) {
  struct {
    int projection, rows, columns;
  } const kCases[] = {
      {0, 10, 10},
      {7, 10, 10},  // no mapping: (0, 0) everywhere
      {3, 0, 10},
      {3, 10, 0},  // no pixels: nothing mapped
  };
  for (const auto& c : kCases) {
    auto s = Grid(c.rows, c.columns);
    s.projection = c.projection;
    Attach(s);
    ASSERT_EQ(img.Status(), pentrel::TImgStatus::imgValid);
    ExpectNoExtent(img, "", "projection " + std::to_string(c.projection));
    EXPECT_FALSE(img.HasExtent());
  }
  // Two columns of 0.009° on the equator: one step of 1 km (0.009 × 40000 /
  // 360), not half of it.
  auto equator = Grid(1, 2);
  equator.center_lat = 0;
  equator.cell_width = 0.009L;
  Attach(equator);
  EXPECT_NEAR(img.PixelSizeKm(), 1.0, 1e-6);
  // One column: lonEast equals lonWest.
  Attach(Grid(5, 1));
  EXPECT_EQ(img.PixelSizeKm(), 0.0f);
  EXPECT_EQ(img.MinLon(), -10);
}

TEST_F(ExtentTest, ExtentFaultsLeaveTheImageUsable) {
  struct {
    const char* name;
    int projection;
    long double center_lat, parallel1, parallel2, cell;
    int columns;
    const char* error;
  } const kCases[] = {
      {"equal LCC parallels", 4, 40, 40, 40, 1, 51, "Invalid floating point operation"},
      {"symmetric LCC parallels", 4, 40, 30, -30, 1, 51, "Floating point division by zero"},
  };
  for (const auto& c : kCases) {
    // Start from an image with an extent, to see all five values cleared.
    Attach(Grid(17, 100));
    ASSERT_NE(img.MaxLon(), 0);
    testkit::TestImage s;
    s.projection = c.projection;
    s.rows = 51;
    s.columns = c.columns;
    s.ref_column = (c.columns - 1) / 2;
    s.ref_row = 25;
    s.cell_width = c.cell;
    s.cell_height = c.cell;
    s.center_lat = c.center_lat;
    s.parallel1 = c.parallel1;
    s.parallel2 = c.parallel2;
    Attach(s);
    EXPECT_EQ(img.Status(), pentrel::TImgStatus::imgValid) << c.name;
    ExpectNoExtent(img, c.error, c.name);
    // The mapping itself still raises the error to its caller.
    double lon = 0, lat = 0;
    EXPECT_EQ(ErrorText([&] { img.PixelToLonLat(0, 0, lon, lat); }), c.error) << c.name;
    EXPECT_TRUE(messages.entries.empty());
  }
}

// One column on the central meridian line of a geostationary view, 0.5
// degree of viewing angle a row: the corners lie 12.5 degrees north and
// south, far off the disk (whose limb lies at 8.6718 degrees), where the
// lines of sight miss the earth. They have no position, without a fault
// and without a line; the extent covers rows 8 .. 42 (8.5 degrees north
// to south), which PROJ (+proj=geos +h=35785845 +a=6378155 +b=6356751.8,
// y = 8.5 × 0.0174532 × 35785845 m) puts at latitude 70.1518457363, in our
// degrees of 1/0.0174532 per radian 70.1522176133.
TEST_F(ExtentTest, GeostationaryCornersInSpaceHaveNoPosition) {
  testkit::TestImage s;
  s.projection = 5;
  s.rows = 51;
  s.columns = 1;
  s.ref_row = 25;
  s.cell_width = s.cell_height = 0.5L;
  Attach(s);
  EXPECT_EQ(img.ExtentError(), "");
  ASSERT_TRUE(img.HasExtent());
  EXPECT_NEAR(img.MaxLat(), 70.1522176133, 2e-4);
  EXPECT_NEAR(img.MinLat(), -70.1522176133, 2e-4);
  EXPECT_EQ(img.MinLon(), 0);
  EXPECT_EQ(img.MaxLon(), 0);
  EXPECT_EQ(img.PixelSizeKm(), 0.0f);  // one column
  for (const double row : {0.0, 7.0, 43.0, 50.0}) {
    double lon = 0, lat = 0;
    img.PixelToLonLat(0, row, lon, lat);
    EXPECT_TRUE(std::isnan(lon) && std::isnan(lat)) << row;
    EXPECT_EQ(img.LocatePixel(0, row).reason, "beyond the projection's reach") << row;
  }
  EXPECT_TRUE(img.LocatePixel(0, 8).position);
  EXPECT_TRUE(messages.console_lines.empty());
  EXPECT_TRUE(messages.entries.empty());
}

// Code 6 with 10 000 km cells: the corners lie 14142 km from the centre,
// beyond 2R; the ends of the middle row lie within it.
testkit::TestImage LaeaBeyondReach() {
  testkit::TestImage s;
  s.projection = 6;
  s.rows = 3;
  s.columns = 3;
  s.ref_column = 1;
  s.ref_row = 1;
  s.cell_width = 10000000;
  s.cell_height = 10000000;
  return s;
}

TEST_F(ExtentTest, LambertAzimuthalBeyondReachHasNoPosition) {
  Attach(LaeaBeyondReach());
  EXPECT_EQ(img.Status(), pentrel::TImgStatus::imgValid);
  // The extent covers the five pixels with a position: the middle of each
  // edge, 10 000 km from the centre. PROJ (invproj +proj=laea +R=6370997)
  // puts them at latitude ±76.5944250137 on the centre meridian and at
  // longitude ±103.4055749863 on the equator, which our one-argument
  // arctangent folds by 180 degrees to ∓76.5944250137.
  EXPECT_EQ(img.ExtentError(), "");
  ASSERT_TRUE(img.HasExtent());
  EXPECT_NEAR(img.MinLat(), -76.5944250137, 1e-8);
  EXPECT_NEAR(img.MaxLat(), 76.5944250137, 1e-8);
  EXPECT_NEAR(img.MinLon(), -76.5944250137, 1e-8);
  EXPECT_NEAR(img.MaxLon(), 76.5944250137, 1e-8);
  // The projection's line once, for the first corner, which had none.
  EXPECT_EQ(messages.console_lines, std::vector<std::string>{"Error in lamaz_inverse"});
  double lon = 0, lat = 0;
  img.PixelToLonLat(0, 0, lon, lat);
  EXPECT_TRUE(std::isnan(lon));
  EXPECT_TRUE(std::isnan(lat));
  EXPECT_EQ(messages.console_lines.size(), 2u);
  img.PixelToLonLat(1, 1, lon, lat);
  EXPECT_EQ(lon, 0.0);
  EXPECT_EQ(lat, 0.0);
  EXPECT_EQ(messages.console_lines.size(), 2u);
  EXPECT_TRUE(messages.entries.empty());
}

TEST_F(ExtentTest, LocateTellsEveryWayOfHavingNoPosition) {
  auto goode = Grid(3, 3);
  goode.projection = 9;  // y = 1.3 R at row 0 falls between the northern lobes
  goode.ref_row = 1;
  goode.cell_height = 1.3L * 6370997;
  auto far_north = Grid(3, 3);
  far_north.center_lat = 1.3e38L;
  auto none = Grid(3, 3);
  none.projection = 7;
  const struct {
    const char* label;
    testkit::TestImage image;
    double column, row;
    const char* reason;
    bool has_extent;
  } cases[] = {
      {"negative", Grid(3, 3), -0.5, 1, "negative column or row", true},
      {"code 7", none, 1, 1, "no projection", false},
      {"beyond 2R", LaeaBeyondReach(), 0, 0, "beyond the projection's reach", true},
      {"Goode gap", goode, 0, 0, "between the lobes of the map", true},
      {"latitude 1.3e38", far_north, 0, 0, "latitude beyond 90 degrees", false},
  };
  for (const auto& c : cases) {
    Attach(c.image);
    messages.console_lines.clear();
    const pentrel::PixelPlace place = img.LocatePixel(c.column, c.row);
    EXPECT_FALSE(place.position) << c.label;
    EXPECT_EQ(place.reason, c.reason) << c.label;
    EXPECT_TRUE(messages.console_lines.empty()) << c.label;
    // A corner without a position leaves the extent to the pixels with
    // one; there is none where no pixel has a position.
    EXPECT_EQ(img.HasExtent(), c.has_extent) << c.label;
  }
  Attach(Grid(17, 100));
  const pentrel::PixelPlace place = img.LocatePixel(4, 8);
  ASSERT_TRUE(place.position);
  EXPECT_EQ(place.position->longitude, -9);
  EXPECT_EQ(place.position->latitude, 48);
  EXPECT_EQ(place.reason, "");
}

TEST_F(ExtentTest, BeyondReachLineGoesToStandardOutput) {
  const std::string out = dir.file("stdout.txt");
  const std::string path = testkit::WriteImage(dir.file("laea.img"), LaeaBeyondReach());
  pentrel::TStreamMessages stream_messages(std::cerr, "test: ");
  TIdaImg laea(stream_messages);
  double lon = 0, lat = 0;
  {
    StdoutSwap swap(out);
    laea.SetFileName(path);
    laea.PixelToLonLat(2, 2, lon, lat);
  }
  EXPECT_TRUE(std::isnan(lon));
  const auto bytes = testkit::ReadBytes(out);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            "Error in lamaz_inverse\nError in lamaz_inverse\n");
}

TEST_F(ExtentTest, BeyondReachWithoutAStandardOutputIsAnInOutError) {
  const std::string path = testkit::WriteImage(dir.file("laea.img"), LaeaBeyondReach());
  pentrel::TStreamMessages stream_messages(std::cerr, "test: ");
  TIdaImg laea(stream_messages);
  std::string error;
  int code = 0;
  {
    StdoutSwap swap("");
    laea.SetFileName(path);
    try {
      double lon = 0, lat = 0;
      laea.PixelToLonLat(0, 0, lon, lat);
    } catch (const pentrel::EInOutError& e) {
      error = e.what();
      code = e.ErrorCode();
    }
  }
  // The extent keeps the error as its reason; the mapping raises it.
  EXPECT_EQ(laea.ExtentError(), "File not open for output");
  EXPECT_EQ(error, "File not open for output");
  EXPECT_EQ(code, 105);
}

}  // namespace
