// The GeoKey directory as written with libtiff and read back: the header,
// the entries sorted by key id, the double parameters by index and the
// ASCII parameters by offset (both in the order the keys were set), each
// text closed by '|'.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pentrel/export/geokeys.h"
#include "testkit.h"

namespace {

using namespace pentrel;

struct WrittenKeys {
  std::vector<std::uint16_t> directory;
  std::vector<double> doubles;
  std::string ascii = "(absent)";
  bool doubles_present = false;
};

// Writes a 1 x 1 image with `keys` to `path` and reads the three tags back.
WrittenKeys RoundTrip(const std::string& path, const GeoKeyDirectory& keys) {
  RegisterGeoTiffTags();
  TIFF* out = TIFFOpen(path.c_str(), "w");
  EXPECT_NE(out, nullptr);
  TIFFSetField(out, TIFFTAG_IMAGEWIDTH, 1);
  TIFFSetField(out, TIFFTAG_IMAGELENGTH, 1);
  TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  EXPECT_TRUE(keys.Write(out));
  std::uint8_t pixel = 7;
  EXPECT_EQ(TIFFWriteScanline(out, &pixel, 0, 0), 1);
  TIFFClose(out);

  WrittenKeys read;
  TIFF* in = TIFFOpen(path.c_str(), "r");
  EXPECT_NE(in, nullptr);
  if (!in) return read;
  // Tags of any length: a 16-bit count, then the values.
  std::uint16_t count = 0;
  const std::uint16_t* shorts = nullptr;
  if (TIFFGetField(in, TIFFTAG_GEOKEYDIRECTORY, &count, &shorts) == 1)
    read.directory.assign(shorts, shorts + count);
  const double* reals = nullptr;
  if (TIFFGetField(in, TIFFTAG_GEODOUBLEPARAMS, &count, &reals) == 1) {
    read.doubles_present = true;
    read.doubles.assign(reals, reals + count);
  }
  const char* text = nullptr;
  if (TIFFGetField(in, TIFFTAG_GEOASCIIPARAMS, &text) == 1 && text) read.ascii = text;
  TIFFClose(in);
  return read;
}

TEST(GeoKeyDirectory, EntriesSortedByIdParametersInTheOrderSet) {
  const testkit::TempDir dir;
  GeoKeyDirectory keys;
  // Set out of the ids' order; the model type and the centre latitude
  // twice (the second value stays, in the first one's place); a text with
  // a '|' of its own, which would end it early.
  keys.Set(ProjCenterLatGeoKey, 52.5);
  keys.Set(PCSCitationGeoKey, std::string("+proj=a|b"));
  keys.Set(GTModelTypeGeoKey, ModelTypeProjected);
  keys.Set(GeogSemiMajorAxisGeoKey, 6378155.0);
  keys.Set(GTCitationGeoKey, std::string("IDA x"));
  keys.Set(GTModelTypeGeoKey, ModelTypeGeographic);
  keys.Set(ProjLinearUnitsGeoKey, Linear_Meter);
  keys.Set(ProjCenterLatGeoKey, 53.25);
  const auto read = RoundTrip(dir.file("keys.tif"), keys);

  // Header 1, 1.0, 6 keys; then id, location (0 in the entry, 34736 the
  // doubles, 34737 the texts), count (a text's with its '|'), value or
  // index or offset.
  EXPECT_EQ(read.directory, (std::vector<std::uint16_t>{
                                1,    1,     0,  6,     //
                                1024, 0,     1,  2,     // GTModelType: geographic
                                1026, 34737, 6,  10,    // "IDA x|"
                                2057, 34736, 1,  1,     // semi-major axis
                                3073, 34737, 10, 0,     // "+proj=a/b|"
                                3076, 0,     1,  9001,  // metre
                                3089, 34736, 1,  0,     // centre latitude
                            }));
  EXPECT_EQ(read.doubles, (std::vector<double>{53.25, 6378155.0}));
  EXPECT_EQ(read.ascii, "+proj=a/b|IDA x|");
}

TEST(GeoKeyDirectory, ShortKeysAloneWriteNoParameterTags) {
  const testkit::TempDir dir;
  GeoKeyDirectory keys;
  keys.Set(GTRasterTypeGeoKey, RasterPixelIsArea);
  keys.Set(ProjectedCSTypeGeoKey, KvUserDefined);
  const auto read = RoundTrip(dir.file("keys.tif"), keys);
  EXPECT_EQ(read.directory,
            (std::vector<std::uint16_t>{1, 1, 0, 2, 1025, 0, 1, 1, 3072, 0, 1, 32767}));
  EXPECT_FALSE(read.doubles_present);
  EXPECT_EQ(read.ascii, "(absent)");
}

TEST(GeoKeyDirectory, TextsBeyondShortOffsetsAreRefused) {
  const testkit::TempDir dir;
  GeoKeyDirectory keys;
  keys.Set(GTCitationGeoKey, std::string(40000, 'a'));
  keys.Set(PCSCitationGeoKey, std::string(40000, 'b'));
  RegisterGeoTiffTags();
  TIFF* out = TIFFOpen(dir.file("long.tif").c_str(), "w");
  ASSERT_NE(out, nullptr);
  EXPECT_FALSE(keys.Write(out));
  TIFFClose(out);
}

}  // namespace
