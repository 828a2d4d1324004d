// Shared test helpers: a temporary folder that removes itself, file byte
// helpers, and a writer of IDA test images.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "pentrel/format/real48.h"

namespace testkit {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

std::vector<std::uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

// The six file bytes of a value as Real48.
std::array<std::uint8_t, 6> R48(long double value);

// An IDA image to write: the header's named fields as they go into the file
// and the raster. Fields not set are 0; `pixels` may be shorter or longer
// than rows × columns to make damaged files.
struct TestImage {
  int image_type = 10;
  int projection = 0;
  int rows = 0;
  int columns = 0;
  std::string title;
  long double center_lat = 0, center_lon = 0, ref_column = 0, ref_row = 0;
  long double cell_width = 0, cell_height = 0, parallel1 = 0, parallel2 = 0;
  int min_value = 0, max_value = 0, missing_value = 0;
  long double slope = 0, intercept = 0;
  int decimals = 0;
  std::vector<std::uint8_t> pixels;
  // Fill the bytes outside the named fields with this value.
  std::uint8_t filler = 0;

  // Sets rows and columns and a raster of rows × columns bytes from `pixel`.
  template <class F>
  TestImage& Raster(int r, int c, F pixel) {
    rows = r;
    columns = c;
    pixels.resize(static_cast<std::size_t>(r) * static_cast<std::size_t>(c));
    for (int i = 0; i < r; ++i)
      for (int j = 0; j < c; ++j)
        pixels[static_cast<std::size_t>(i) * static_cast<std::size_t>(c) +
               static_cast<std::size_t>(j)] = static_cast<std::uint8_t>(pixel(i, j));
    return *this;
  }
};

std::vector<std::uint8_t> HeaderBytes(const TestImage& fixture);
// Writes header and raster to `path` and returns the path.
std::string WriteImage(const std::string& path, const TestImage& fixture);

// Writes a type-10 image (slope 1, intercept 0, range 0 .. 253, missing 254)
// that claims rows × columns and has `pixel_bytes` raster bytes, fewer or
// more for damaged files, each `value`; returns the path.
std::string WriteUniformType10(const std::string& path, int rows, int columns,
                               std::size_t pixel_bytes, std::uint8_t value);

// True when this process can be refused access to a file (not root, or root
// without CAP_DAC_OVERRIDE).
bool PermissionsApply();

}  // namespace testkit
