// Reading a rectangle of an image's pixels straight from its file: the raw
// bytes of some rows and columns, with a step between the rows and between
// the columns taken, in as few positioned reads as the layout allows.
#pragma once

#include <cstdint>
#include <span>

#include "pentrel/platform/file.h"

namespace pentrel {

// The rows first_row, first_row + row_step, ... (rows of them) and in each
// the columns first_column, first_column + column_step, ... (columns of
// them).
struct TPixelBlock {
  int first_row = 0;
  int rows = 0;
  int first_column = 0;
  int columns = 0;
  int row_step = 1;
  int column_step = 1;
};

// True when `block` has steps of at least 1, no negative count, and every
// pixel it takes lies within an image of image_rows x image_columns.
bool BlockFits(const TPixelBlock& block, int image_rows, int image_columns) noexcept;

// Reads the raw bytes of `block` of the image whose pixels follow the
// header in `file`, image_columns to a row, into `out`, row after row
// (block.rows * block.columns bytes). Rows that follow each other in the
// file (the whole width, step 1) come in one positioned read per run of
// them, any other row in one read of the span it takes; columns with a step
// are gathered from that span, so at most one image row of memory is used
// beyond `out`. Only positioned reads are used: several threads may read
// blocks of one file at once. Raises std::invalid_argument for a block that
// does not fit the image or an `out` of another size, and the input/output
// error "Read beyond end of file" when the file ends before the block.
void ReadPixelBlock(TFile& file, int image_rows, int image_columns, const TPixelBlock& block,
                    std::span<std::uint8_t> out);

}  // namespace pentrel
