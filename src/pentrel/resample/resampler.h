// The resampling engine itself: any window of the target computed on
// demand, for callers that take the target in pieces of their own (the
// export's tiles) rather than row after row.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "pentrel/format/header.h"
#include "pentrel/resample/raster.h"
#include "pentrel/resample/resample.h"

namespace pentrel {

class Resampler {
 public:
  // Onto the grid of the IDA image `target`, or onto the north-up `target`
  // grid. Raises Exception where the target has no map, PROJ finds no way
  // from the target's system to the source's, or the build has no PROJ.
  // The positions on `threads` threads (1 or 2), as ResampleOntoImage.
  Resampler(RasterSource& source, const TIdaHeader& target, Resampling method,
            int threads = kResampleThreads);
  Resampler(RasterSource& source, const GridGeometry& target, Resampling method,
            int threads = kResampleThreads);
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  std::int64_t Rows() const;
  std::int64_t Columns() const;

  // The target's values of rows first_row .. first_row + rows − 1 and
  // columns first_column .. first_column + columns − 1, row after row,
  // into `out` (rows × columns values), NaN where missing. The window lies
  // inside the target. Source pixels are read through a cache of bounded
  // size, whatever the window; raises what the source raises.
  void Read(std::int64_t first_row, std::int64_t rows, std::int64_t first_column,
            std::int64_t columns, std::span<double> out);

 private:
  struct Engine;
  std::unique_ptr<Engine> engine_;
};

// The north-up grid of the coordinate system `crs` that covers the image of
// `header` at about its resolution: the bounding box of its pixel centres
// that have a position (longitude and latitude on its own geographic
// system taken to `crs`), the image's columns and rows over the box's width
// and height. Latitudes beyond ±85.06° are held there for EPSG:3857, whose
// north and south have no end. Raises Exception where the image has no map
// or no pixel with a position, or PROJ refuses `crs`.
GridGeometry GridCoveringImage(const TIdaHeader& header, const std::string& crs);

}  // namespace pentrel
