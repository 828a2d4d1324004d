/*
 * Checks that a stepped rectangle lies within an image and copies its bytes out of the file.
 * ReadPixelBlock refuses a bad block or buffer first, then picks the cheapest layout: one read for
 * whole adjacent rows, one read per row for adjacent columns, or one read per row into a scratch
 * buffer from which the stepped columns are picked.
 */
#include "pentrel/image/pixel_block.h"

#include <cstddef>
#include <stdexcept>
#include <vector>

#include "pentrel/format/header.h"
#include "pentrel/platform/errors.h"

namespace pentrel {

namespace {

// The last index a run of `count` indices from `first` by `step` takes, in
// 64 bits so that no product overflows.
std::int64_t LastIndex(int first, int count, int step) {
  return first + static_cast<std::int64_t>(count - 1) * step;
}

}  // namespace

bool BlockFits(const TPixelBlock& block, int image_rows, int image_columns) noexcept {
  if (block.row_step < 1 || block.column_step < 1 || block.rows < 0 || block.columns < 0) {
    return false;
  }
  // An empty block fits wherever it starts, even at a negative index. It must leave here, as
  // LastIndex expects a count of at least 1.
  if (block.rows == 0 || block.columns == 0) return true;
  return block.first_row >= 0 && block.first_column >= 0 &&
         LastIndex(block.first_row, block.rows, block.row_step) < image_rows &&
         LastIndex(block.first_column, block.columns, block.column_step) < image_columns;
}

void ReadPixelBlock(TFile& file, int image_rows, int image_columns, const TPixelBlock& block,
                    std::span<std::uint8_t> out) {
  if (!BlockFits(block, image_rows, image_columns)) {
    throw std::invalid_argument("the block does not lie within the image");
  }
  const auto width = static_cast<std::size_t>(block.columns);
  if (out.size() != static_cast<std::size_t>(block.rows) * width) {
    throw std::invalid_argument("the block's buffer has the wrong size");
  }
  if (out.empty()) return;

  const auto offset_of = [&](std::int64_t row, std::int64_t column) {
    return kHeaderSize + row * image_columns + column;
  };

  // Whole rows one after the other: the block is one run of the file.
  if (block.row_step == 1 && block.column_step == 1 && block.first_column == 0 &&
      block.columns == image_columns) {
    file.ReadExactlyAt(offset_of(block.first_row, 0), out.data(), out.size());
    return;
  }

  // The bytes from the first to the last column taken: 4 columns by step 3 are 0, 3, 6 and 9, so
  // 10 bytes. Reading on to a full 12 could pass the end of the file in the last row.
  const auto span = static_cast<std::size_t>(LastIndex(0, block.columns, block.column_step) + 1);
  std::vector<std::uint8_t> scratch(block.column_step == 1 ? 0 : span);
  for (int i = 0; i < block.rows; ++i) {
    // The last of i + 1 rows is row i of the block: from row 2 by step 4, i = 2 gives row 10.
    const std::int64_t row = LastIndex(block.first_row, i + 1, block.row_step);
    std::uint8_t* target = out.data() + static_cast<std::size_t>(i) * width;
    if (block.column_step == 1) {
      file.ReadExactlyAt(offset_of(row, block.first_column), target, width);
      continue;
    }
    file.ReadExactlyAt(offset_of(row, block.first_column), scratch.data(), span);
    for (std::size_t c = 0; c < width; ++c) {
      target[c] = scratch[c * static_cast<std::size_t>(block.column_step)];
    }
  }
}

}  // namespace pentrel
