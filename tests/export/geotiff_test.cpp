// The GeoTIFF export read back with libtiff alone: the tiles, the pixels,
// the private tags of the band's nodata value and scaling, the grid of the
// map, and the errors that name their file.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pentrel/export/geotiff.h"
#include "pentrel/export/levels.h"
#include "pentrel/export/tiff_file.h"
#include "pentrel/image/idaimg.h"
#include "recording_messages.h"
#include "testkit.h"

namespace {

using pentrel::ExportGeoTiff;
using pentrel::GeoTiffOptions;
using pentrel::TiffCompression;
using pentrel::TiffValues;

constexpr int kRows = 300, kColumns = 520;  // 2 x 3 tiles, the last row and column partly filled

// Every byte value, 254 and 255 (outside 0 .. 253 of type 200) included.
std::uint8_t Pattern(int row, int column) {
  return static_cast<std::uint8_t>((row * 7 + column * 3) % 256);
}

// Type 200 keeps its scaling from the file: slope 0.5 and intercept -10 make
// every physical value exact in float32. Lambert azimuthal (code 6), metres.
testkit::TestImage Image(long double cell_width = 1000, long double cell_height = 2000) {
  testkit::TestImage image;
  image.image_type = 200;
  image.projection = 6;
  image.center_lat = 52;
  image.center_lon = 10;
  image.ref_column = 10;
  image.ref_row = 5;
  image.cell_width = cell_width;
  image.cell_height = cell_height;
  image.slope = 0.5L;
  image.intercept = -10;
  image.Raster(kRows, kColumns, Pattern);
  return image;
}

// A TIFF file opened for reading; libtiff's warnings about the tags it does
// not know (GeoTIFF's and the two private ones) are not printed.
class TiffReader {
 public:
  explicit TiffReader(const std::string& path) {
    TIFFSetWarningHandler(nullptr);
    tif_ = TIFFOpen(path.c_str(), "r");
  }
  ~TiffReader() {
    if (tif_) TIFFClose(tif_);
  }
  TiffReader(const TiffReader&) = delete;
  TiffReader& operator=(const TiffReader&) = delete;
  TIFF* get() const { return tif_; }

  std::uint32_t Field32(ttag_t tag) const {
    std::uint32_t value = 0;
    return TIFFGetField(tif_, tag, &value) == 1 ? value : 0xFFFFFFFF;
  }
  std::uint16_t Field16(ttag_t tag) const {
    std::uint16_t value = 0;
    return TIFFGetField(tif_, tag, &value) == 1 ? value : 0xFFFF;
  }
  // The export has registered its private tags and GeoTIFF's with libtiff
  // in this process: the text comes alone, the reals after their count (a
  // 16-bit count for a known tag, 32 bits for one libtiff does not know:
  // zeroed 32 bits hold either on this little-endian machine).
  std::string Text(ttag_t tag) const {
    const char* text = nullptr;
    if (TIFFGetField(tif_, tag, &text) != 1 || !text) return "(absent)";
    return std::string(text);
  }
  std::vector<double> Reals(ttag_t tag) const {
    std::uint32_t count = 0;
    const double* values = nullptr;
    if (TIFFGetField(tif_, tag, &count, &values) != 1 || !values) return {};
    return std::vector<double>(values, values + count);
  }
  // The samples of the whole image, each of `sample_size` bytes, put
  // together from its tiles.
  std::vector<std::uint8_t> Pixels(std::size_t sample_size) const {
    const std::uint32_t width = Field32(TIFFTAG_IMAGEWIDTH), height = Field32(TIFFTAG_IMAGELENGTH);
    std::vector<std::uint8_t> image(std::size_t{width} * height * sample_size);
    std::vector<std::uint8_t> tile(static_cast<std::size_t>(TIFFTileSize(tif_)));
    for (std::uint32_t y = 0; y < height; y += 256) {
      for (std::uint32_t x = 0; x < width; x += 256) {
        if (TIFFReadTile(tif_, tile.data(), x, y, 0, 0) < 0) return {};
        for (std::uint32_t r = y; r < std::min(height, y + 256); ++r) {
          for (std::uint32_t c = x; c < std::min(width, x + 256); ++c) {
            const std::size_t from = (std::size_t{r - y} * 256 + (c - x)) * sample_size;
            const std::size_t to = (std::size_t{r} * width + c) * sample_size;
            std::copy_n(tile.data() + from, sample_size, image.data() + to);
          }
        }
      }
    }
    return image;
  }

 private:
  TIFF* tif_ = nullptr;
};

constexpr ttag_t kPixelScale = 33550, kTiePoint = 33922, kTransformation = 34264;
constexpr ttag_t kMetadata = 42112, kNodata = 42113;

std::string Export(const testkit::TempDir& dir, const testkit::TestImage& image,
                   const GeoTiffOptions& options) {
  const std::string input = testkit::WriteImage(dir.file("in.img"), image);
  const std::string output = dir.file("out.tif");
  const auto outcome = ExportGeoTiff(input, output, options);
  EXPECT_TRUE(outcome.georeferenced);
  EXPECT_EQ(outcome.overviews, 0);
  return output;
}

TEST(ExportGeoTiff, RawBytesInTilesWithNodataScaleOffsetAndGrid) {
  for (const auto compression : {TiffCompression::kNone, TiffCompression::kDeflate}) {
    const testkit::TempDir dir;
    GeoTiffOptions options;
    options.compression = compression;
    const TiffReader tif(Export(dir, Image(), options));
    ASSERT_NE(tif.get(), nullptr);
    EXPECT_TRUE(TIFFIsTiled(tif.get()));
    EXPECT_EQ(tif.Field32(TIFFTAG_TILEWIDTH), 256u);
    EXPECT_EQ(tif.Field32(TIFFTAG_TILELENGTH), 256u);
    EXPECT_EQ(TIFFNumberOfTiles(tif.get()), 6u);
    EXPECT_EQ(tif.Field32(TIFFTAG_IMAGEWIDTH), std::uint32_t{kColumns});
    EXPECT_EQ(tif.Field32(TIFFTAG_IMAGELENGTH), std::uint32_t{kRows});
    EXPECT_EQ(tif.Field16(TIFFTAG_BITSPERSAMPLE), 8);
    EXPECT_EQ(tif.Field16(TIFFTAG_COMPRESSION),
              compression == TiffCompression::kNone ? COMPRESSION_NONE : COMPRESSION_ADOBE_DEFLATE);
    EXPECT_EQ(tif.Text(kNodata), "254");
    // The band's scale and offset close the header's items.
    const std::string metadata = tif.Text(kMetadata);
    EXPECT_TRUE(metadata.ends_with(
        "  <Item name=\"Slope\">0.5</Item>\n"
        "  <Item name=\"Intercept\">-10</Item>\n"
        "  <Item name=\"Decimals\">0</Item>\n"
        "  <Item name=\"SCALE\" sample=\"0\" role=\"scale\">0.5</Item>\n"
        "  <Item name=\"OFFSET\" sample=\"0\" role=\"offset\">-10</Item>\n"
        "</GDALMetadata>"))
        << metadata;
    // The outer corner of pixel (0, 0): its centre lies 10 columns west and
    // 5 rows north of the origin, -10000 m and 10000 m, and the corner half
    // a cell further, -10500 m and 11000 m.
    EXPECT_EQ(tif.Reals(kPixelScale), (std::vector<double>{1000, 2000, 0}));
    EXPECT_EQ(tif.Reals(kTiePoint), (std::vector<double>{0, 0, 0, -10500, 11000, 0}));
    EXPECT_TRUE(tif.Reals(kTransformation).empty());

    const auto pixels = tif.Pixels(1);
    ASSERT_EQ(pixels.size(), std::size_t{kRows} * kColumns);
    int missing = 0;
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < kColumns; ++c) {
        const std::uint8_t raw = Pattern(r, c);
        const std::uint8_t expected = raw <= 253 ? raw : 254;
        ASSERT_EQ(pixels[std::size_t(r) * kColumns + std::size_t(c)], expected) << r << " " << c;
        missing += expected == 254;
      }
    }
    EXPECT_GT(missing, 0);
  }
}

TEST(ExportGeoTiff, PhysicalValuesAsFloatWithNanForMissing) {
  const testkit::TempDir dir;
  GeoTiffOptions options;
  options.values = TiffValues::kPhysical;
  options.compression = TiffCompression::kNone;
  const TiffReader tif(Export(dir, Image(), options));
  ASSERT_NE(tif.get(), nullptr);
  EXPECT_EQ(tif.Field16(TIFFTAG_BITSPERSAMPLE), 32);
  EXPECT_EQ(tif.Field16(TIFFTAG_SAMPLEFORMAT), SAMPLEFORMAT_IEEEFP);
  EXPECT_EQ(tif.Text(kNodata), "nan");
  // Physical values have no scale or offset; the header's items stay.
  const std::string metadata = tif.Text(kMetadata);
  EXPECT_NE(metadata.find("  <Item name=\"Slope\">0.5</Item>\n"), std::string::npos) << metadata;
  EXPECT_EQ(metadata.find("SCALE"), std::string::npos) << metadata;
  const auto bytes = tif.Pixels(sizeof(float));
  ASSERT_EQ(bytes.size(), std::size_t{kRows} * kColumns * sizeof(float));
  const auto value_at = [&](int r, int c) {
    float value;
    std::memcpy(&value, bytes.data() + (std::size_t(r) * kColumns + std::size_t(c)) * 4, 4);
    return value;
  };
  // Raw (r * 7 + c * 3) mod 256, times 0.5, less 10.
  const struct {
    int row, column;
    float value;  // NaN: missing
  } samples[] = {
      {0, 0, -10.0f},     // raw 0
      {1, 82, 116.5f},    // raw 253, the largest valid
      {299, 519, 23.0f},  // raw 66, in the partly filled corner tile
      {2, 80, NAN},       // raw 254
      {0, 85, NAN},       // raw 255
  };
  for (const auto& s : samples) {
    if (std::isnan(s.value)) {
      EXPECT_TRUE(std::isnan(value_at(s.row, s.column))) << s.row << " " << s.column;
    } else {
      EXPECT_EQ(value_at(s.row, s.column), s.value) << s.row << " " << s.column;
    }
  }
  int missing = 0;
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      const int raw = Pattern(r, c);
      const float value = value_at(r, c);
      if (raw > 253) {
        ASSERT_TRUE(std::isnan(value)) << r << " " << c;
        ++missing;
      } else {
        ASSERT_EQ(value, 0.5f * static_cast<float>(raw) - 10) << r << " " << c;
      }
    }
  }
  EXPECT_GT(missing, 0);
}

// A grid whose columns run west or whose rows run south cannot be a pixel
// scale, which is positive: the file holds the full transformation from
// raster (I, J) to map (X, Y), X = a I + d, Y = f J + h, with the pixel
// centres at I = column + 0.5, J = row + 0.5.
TEST(ExportGeoTiff, NegativeCellSizesGiveTheFullTransformation) {
  const struct {
    const char* name;
    long double cell_width, cell_height;
    double a, d, f, h;
  } cases[] = {
      // Centre of (0, 0) at x = -10 * -1000 = 10000, y = 5 * 2000 = 10000:
      // the corner at 10000 + 500 and 10000 + 1000.
      {"west", -1000, 2000, -1000, 10500, -2000, 11000},
      // y = 5 * -2000 = -10000: the corner at -10000 - 1000; J grows north.
      {"south", 1000, -2000, 1000, -10500, 2000, -11000},
      {"both", -1000, -2000, -1000, 10500, 2000, -11000},
  };
  for (const auto& c : cases) {
    const testkit::TempDir dir;
    GeoTiffOptions options;
    options.compression = TiffCompression::kNone;
    const TiffReader tif(Export(dir, Image(c.cell_width, c.cell_height), options));
    ASSERT_NE(tif.get(), nullptr) << c.name;
    EXPECT_TRUE(tif.Reals(kPixelScale).empty()) << c.name;
    EXPECT_TRUE(tif.Reals(kTiePoint).empty()) << c.name;
    EXPECT_EQ(tif.Reals(kTransformation),
              (std::vector<double>{c.a, 0, 0, c.d, 0, c.f, 0, c.h, 0, 0, 0, 0, 0, 0, 0, 1}))
        << c.name;
    // The centre of pixel (column 3, row 7) where the image puts it:
    // ((3 - 10) * CellWidth, (5 - 7) * CellHeight).
    const double x = c.a * 3.5 + c.d, y = c.f * 7.5 + c.h;
    EXPECT_EQ(x, -7 * static_cast<double>(c.cell_width)) << c.name;
    EXPECT_EQ(y, -2 * static_cast<double>(c.cell_height)) << c.name;
  }
}

TEST(ExportGeoTiff, ErrorsNameTheirFile) {
  const testkit::TempDir dir;
  const std::string input = testkit::WriteImage(dir.file("in.img"), Image());
  const auto error_of = [&](const std::string& from, const std::string& to) {
    try {
      ExportGeoTiff(from, to, GeoTiffOptions{});
    } catch (const pentrel::FileError& e) {
      // The path is data beside the text; the message joins them.
      EXPECT_EQ(e.what(), e.Path() + ": " + e.Text());
      return e.Path() + ": " + e.Text();
    }
    return std::string("no error");
  };
  const std::string missing = dir.file("missing.img");
  EXPECT_EQ(error_of(missing, dir.file("a.tif")), missing + ": File not found");
  const std::string folder = dir.file("no folder");
  const std::string nowhere = folder + "/out.tif";
  EXPECT_EQ(error_of(input, nowhere), nowhere + ": Invalid filename (no folder " + folder + ")");
  EXPECT_EQ(error_of(input, input), input + ": Ouput file and input file should be different");
  EXPECT_FALSE(std::filesystem::exists(dir.file("a.tif")));
}

// Uncompressed tiles cut and written on two threads, each claiming the
// next band of tiles, make the same file as one thread: raw and physical
// values, with and without overviews, on images of one band of tiles, two
// and three, the last partly filled.
TEST(ExportGeoTiff, TwoThreadsWriteTheSameFileAsOne) {
  const auto bytes_of = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
  };
  const struct {
    int rows, columns;
  } sizes[] = {{1, 1}, {300, 520}, {700, 300}};
  for (const auto& size : sizes) {
    for (const auto values : {TiffValues::kRaw, TiffValues::kPhysical}) {
      for (const bool cog : {false, true}) {
        const testkit::TempDir dir;
        testkit::TestImage image = Image();
        image.Raster(size.rows, size.columns, Pattern);
        const std::string input = testkit::WriteImage(dir.file("in.img"), image);
        GeoTiffOptions options;
        options.values = values;
        options.compression = TiffCompression::kNone;
        options.cloud_optimized = cog;
        ExportGeoTiff(input, dir.file("one.tif"), options);
        options.two_threads = GeoTiffOptions::TwoThreads::kAlways;
        ExportGeoTiff(input, dir.file("two.tif"), options);
        const auto one = bytes_of(dir.file("one.tif"));
        const std::string name = std::to_string(size.rows) + " x " +
                                 std::to_string(size.columns) +
                                 (values == TiffValues::kRaw ? " raw" : " physical") +
                                 (cog ? " cog" : "");
        ASSERT_GT(one.size(), static_cast<std::size_t>(size.rows * size.columns)) << name;
        EXPECT_TRUE(one == bytes_of(dir.file("two.tif"))) << name;
        // And the pixels are the image's (the raw bytes where valid).
        if (values == TiffValues::kRaw && !cog) {
          const TiffReader tif(dir.file("two.tif"));
          const auto pixels = tif.Pixels(1);
          ASSERT_EQ(pixels.size(), static_cast<std::size_t>(size.rows * size.columns)) << name;
          for (int r = 0; r < size.rows; ++r) {
            for (int c = 0; c < size.columns; ++c) {
              if (Pattern(r, c) <= 253) {
                ASSERT_EQ(pixels[std::size_t(r) * size.columns + c], Pattern(r, c)) << name;
              }
            }
          }
        }
      }
    }
  }
}

// An input cut after it was opened, in the second band of tiles (rows
// 256 .. 511 of 700): the reading error names the input, and the first
// band, claimed before it, is finished.
TEST(ExportGeoTiff, TwoThreadsRaiseTheCutInputOfTheSecondBand) {
  const testkit::TempDir dir;
  testkit::TestImage image = Image();
  image.Raster(700, 300, Pattern);
  const std::string input = testkit::WriteImage(dir.file("in.img"), image);
  const pentrel::TIdaHeader h = pentrel::OpenImage(input)->Current();
  pentrel::BandReader reader(input, h);
  std::filesystem::resize_file(input, 512 + 300 * 400);  // 400 rows left
  pentrel::RegisterTags();
  std::ofstream(dir.file("out.tif")).close();  // the file is made before it is written
  pentrel::TiffFile tif(dir.file("out.tif"), false);
  const pentrel::Layout layout{TiffValues::kRaw, TiffCompression::kNone, 300, 700};
  pentrel::SetImageTags(tif, layout, false, "");
  std::uint32_t rows_done = 0;
  try {
    pentrel::WriteLevel(tif, reader, {300, 700, 1}, layout, pentrel::ByteValues{}, 1,
                        [&](std::uint32_t rows) { rows_done += rows; }, true);
    ADD_FAILURE() << "no error";
  } catch (const pentrel::FileError& e) {
    EXPECT_EQ(std::string(e.what()), input + ": Read beyond end of file");
  }
  // The first band, before the cut one, was written whole.
  EXPECT_EQ(rows_done, 256u);
}

}  // namespace
