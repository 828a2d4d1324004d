// Positions of a block of pixels in one call: the pixels' map coordinates
// formed once per column and once per row, the projection's grid routine
// over all of them, and the results as Georeference gives them one by one.
#pragma once

#include <cstddef>

namespace pentrel {

// The size from which a block of projection `code` is split between two
// threads where the caller allows two: below it, the second thread's start
// and the hand-over of its bands cost about what its share saves. The
// cheaper a projection's pixel, the larger the block; the largest size_t
// for the projections whose blocks are never split (block.cpp).
std::size_t TwoThreadBlockPixels(int code);

// The pixel positions first_column + j × column_step (j < columns) of the
// rows first_row + i × row_step (i < rows).
struct PixelGrid {
  double first_column = 0;
  double column_step = 1;
  int columns = 0;
  double first_row = 0;
  double row_step = 1;
  int rows = 0;
};

}  // namespace pentrel
