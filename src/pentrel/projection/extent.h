// Pixel positions of an image to longitude and latitude through the
// projection of its header, and the image's extent: the size of a pixel and
// the bounding box of its corners.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pentrel/format/header.h"
#include "pentrel/projection/block.h"
#include "pentrel/projection/projection.h"

namespace pentrel {

struct LonLat {
  double longitude;  // degrees
  double latitude;
};

// A pixel position's place on the earth, or why it has none.
struct PixelPlace {
  std::optional<LonLat> position;
  // Empty when there is a position; otherwise "negative column or row",
  // "no projection" (codes without a mapping), "beyond the projection's
  // reach", "between the lobes of the map" (code 9) or "latitude beyond 90
  // degrees" (a result no place on the earth has, from header reals out
  // of range).
  std::string reason;
};

// The pixel grid of a header on its projection, set up once.
class Georeference {
 public:
  explicit Georeference(const TIdaHeader& header);

  // Longitude and latitude of a pixel position: map x = (Column − RefColumn)
  // × CellWidth and y = (RefRow − Row) × CellHeight, formed in extended
  // precision from the position rounded to Real48, through the projection,
  // as one unit of work whose faults are raised. Negative positions give
  // (-1, -1); nothing where the projection has no position.
  std::optional<LonLat> PixelToLonLat(double Column, double Row) const;

  // PixelToLonLat with every way of having no position told one way: the
  // markers (-1, -1) and -9999, the (0, 0) of codes without a mapping and
  // latitudes beyond ±90° are no position, with the reason. Shows nothing;
  // raises as PixelToLonLat.
  PixelPlace Locate(double Column, double Row) const;

  // The positions of every pixel of `grid`, row after row, into
  // `longitude` and `latitude` (grid.rows × grid.columns each): with
  // `markers` the values PixelToLonLat gives (NaN in both where it gives
  // nothing), without them those of Locate (NaN in both where it gives no
  // position). The same values as the pixels one by one, in a fraction of
  // the time; raises what the first pixel that faults raises (block.cpp).
  // With `threads` 2 or more a block of TwoThreadBlockPixels(code) or more
  // (and two rows or more) is computed by the calling thread and a second one,
  // bands of rows to whichever is free; the values are the same bit for
  // bit. A caller that runs blocks on several threads already keeps 1.
  void GridToLonLat(const PixelGrid& grid, bool markers, double* longitude, double* latitude,
                    int threads = 1) const;

  // The line the system shows where a pixel has no position.
  std::string_view NoPositionLine() const { return projection_->NoPositionLine(); }

 private:
  // Map x and y of a pixel position, from the position rounded to Real48.
  Extended MapX(double Column) const;
  Extended MapY(double Row) const;

  int code_;
  double ref_column_, ref_row_, cell_width_, cell_height_;
  std::unique_ptr<Projection> projection_;
};

struct Extent {
  float pixel_size_km = 0;
  double min_lat = 0, max_lat = 0, min_lon = 0, max_lon = 0;
};

// The extent of an image of `rows` x `columns` pixels whose positions
// `pixel_to_lon_lat` gives (nothing where a pixel has none): the pixel size
// in kilometres from the two ends of the middle row (their distance along
// the parallel over the columns - 1 steps between them; 0 for one column),
// and the bounding box of the four corner pixels. Where one of those six
// pixels has no position (a corner in space beside a satellite's disk, or
// beyond a map's edge), the extent covers the pixels that have one: the
// bounding box of the first and the last pixel with a position in every
// row (at most 513 rows evenly spaced, the first and the last included;
// within a row at most 513 columns looked at, then the exact edge found by
// halving), and the pixel size from the middle row's first and last pixels
// with a position (0 where it has fewer than two). An image without pixels
// has the extent of zeros. Raises Exception "No pixel of the image has a
// position" where no pixel looked at has one, the error of an arithmetic
// fault, or whatever `pixel_to_lon_lat` raises.
Extent ComputeExtent(
    int rows, int columns,
    const std::function<std::optional<LonLat>(double Column, double Row)>& pixel_to_lon_lat);

}  // namespace pentrel
