// A raster of physical values on a north-up grid of a coordinate system:
// what the resampling engine reads from (a band of a GeoTIFF file, an IDA
// image) and computes onto.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace pentrel {

// A north-up grid. The centre of pixel (column, row) lies at
//   X = x_origin + column · x_step,   Y = y_origin − row · y_step
// in the coordinates of `crs`: metres (or the system's own linear unit) for
// a projected system, degrees of longitude and latitude for a geographic one.
struct GridGeometry {
  std::string crs;  // a PROJ string ("+proj=... +no_defs") or a code ("EPSG:4326")
  double x_origin = 0, y_origin = 0;
  double x_step = 0, y_step = 0;  // both above 0
  std::int64_t columns = 0, rows = 0;
};

// The resampling engine reads its source in windows of at most this many
// rows, aligned to multiples of it, and keeps what it read in a cache of
// its own: a source needs to keep no more than one window's worth.
constexpr std::int64_t kSourceWindowRows = 32;

// One band of physical values, NaN where a pixel is missing.
class RasterSource {
 public:
  virtual ~RasterSource() = default;
  virtual const GridGeometry& Grid() const = 0;
  // The values of rows first_row .. first_row + rows − 1 and columns
  // first_column .. first_column + columns − 1, row after row, into `out`
  // (rows × columns values), NaN for missing pixels. The window lies
  // inside the grid. Raises a FileError naming the file it reads from.
  virtual void ReadWindow(std::int64_t first_row, std::int64_t rows, std::int64_t first_column,
                          std::int64_t columns, std::span<double> out) = 0;
};

}  // namespace pentrel
