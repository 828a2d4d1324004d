// The GeoTIFF export of any file, with any of its options: it completes
// with a TIFF that libtiff reads back, whose first directory holds the
// image's pixels (the valid raw bytes as they are and the others as the
// nodata byte, or NaN in place of the physical value of a byte outside the
// valid range) and as many further directories as it reports overviews;
// or it raises one of the system's errors and leaves the old output whole.
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "pentrel/export/geotiff.h"
#include "pentrel/image/idaimg.h"
#include "pentrel/platform/errors.h"

namespace {

constexpr std::uint32_t kTile = 256;

// Silences libtiff's own messages for the reading back.
void Quiet(const char*, const char*, va_list) {}

// Reads the first directory of `path` back and compares it with the
// pixels of `raw` (the image's rows in the input file) under `h`.
bool ReadsBack(const std::string& path, const pentrel::TIdaHeader& h, const std::uint8_t* raw,
               const pentrel::GeoTiffOptions& options, int overviews) {
  TIFFSetErrorHandler(Quiet);
  TIFFSetWarningHandler(Quiet);
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return false;
  bool good = true;
  std::uint32_t width = 0, height = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  good = width == static_cast<std::uint32_t>(h.Columns) &&
         height == static_cast<std::uint32_t>(h.Rows) && TIFFIsTiled(tif);
  const bool physical = options.values == pentrel::TiffValues::kPhysical;
  const std::string nodata = pentrel::NodataText(h, options.values);
  const int nodata_byte = nodata.empty() || physical ? -1 : std::stoi(nodata);
  const auto valid = [&](std::uint8_t b) { return b >= h.MinValue && b <= h.MaxValue; };
  const std::size_t sample = physical ? sizeof(float) : 1;
  std::vector<std::uint8_t> tile(std::size_t{kTile} * kTile * sample);
  for (std::uint32_t y = 0; good && y < height; y += kTile) {
    for (std::uint32_t x = 0; good && x < width; x += kTile) {
      if (TIFFReadTile(tif, tile.data(), x, y, 0, 0) < 0) {
        good = false;
        break;
      }
      for (std::uint32_t r = y; good && r < std::min(height, y + kTile); ++r) {
        for (std::uint32_t c = x; c < std::min(width, x + kTile); ++c) {
          const std::uint8_t b = raw[std::size_t{r} * width + c];
          const std::size_t at = (std::size_t{r - y} * kTile + (c - x)) * sample;
          if (physical) {
            float value;
            std::memcpy(&value, tile.data() + at, sizeof value);
            if (std::isnan(value) == valid(b)) good = false;
          } else {
            const int expected = valid(b) ? b : nodata_byte;
            if (tile[at] != expected) good = false;
          }
        }
      }
    }
  }
  int directories = 1;
  while (good && TIFFReadDirectory(tif)) ++directories;
  TIFFClose(tif);
  return good && directories == 1 + overviews;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fs = std::filesystem;
  static const std::string input = pentrel::fuzz::WorkFolder() + "/in.img";
  static const std::string output = pentrel::fuzz::WorkFolder() + "/out.tif";
  // The first byte chooses the options; the rest is the file.
  if (size < 1) return 0;
  const std::uint8_t choice = data[0];
  pentrel::GeoTiffOptions options;
  options.values = choice & 1 ? pentrel::TiffValues::kPhysical : pentrel::TiffValues::kRaw;
  options.compression = (choice >> 1) % 3 == 0   ? pentrel::TiffCompression::kDeflate
                        : (choice >> 1) % 3 == 1 ? pentrel::TiffCompression::kLzw
                                                 : pentrel::TiffCompression::kNone;
  options.cloud_optimized = (choice & 0x20) != 0;
  options.threads = (choice & 0x40) ? 2 : 1;
  pentrel::fuzz::WriteFile(input, data + 1, size - 1);
  static const std::uint8_t kOld[] = {'o', 'l', 'd'};
  pentrel::fuzz::WriteFile(output, kOld, sizeof kOld);

  try {
    const auto outcome = pentrel::ExportGeoTiff(input, output, options);
    // Completed: the image is valid and the file holds its pixels.
    const auto image = pentrel::OpenImage(input);
    const auto& h = image->Current();
    if (!ReadsBack(output, h, data + 1 + 512, options, outcome.overviews)) pentrel::fuzz::Finding();
  } catch (const pentrel::Exception&) {
    if (fs::file_size(output) != sizeof kOld) pentrel::fuzz::Finding();
  }
  return 0;
}
