/*
 * Turns row-by-row access to an image file into larger reads and writes. RowReadAhead keeps a run
 * of complete rows and refills it through ReadRowRun when a row is not held; RowWriteBehind
 * collects rows through pairs of Reserve and Commit. Rows still held after the last Commit reach
 * the file only through Flush.
 */
#include "pentrel/image/row_runs.h"

#include <algorithm>
#include <utility>

#include "pentrel/format/header.h"

namespace pentrel {

namespace {

std::int64_t RowStart(std::int32_t row, std::size_t columns) {
  return static_cast<std::int64_t>(row) * static_cast<std::int64_t>(columns) + kHeaderSize;
}

}  // namespace

std::size_t ReadRowRun(TFile& file, std::int32_t first, std::size_t count, std::size_t columns,
                       std::uint8_t* out) {
  // Rows are read front to back: the system may read further ahead.
  file.AdviseSequential();
  return file.ReadAt(RowStart(first, columns), out, count * columns);
}

const std::uint8_t* RowReadAhead::Row(TFile& file, std::int32_t row, std::int32_t rows,
                                      std::size_t columns, std::size_t& got) {
  const bool held = row >= first_ && row < first_ + rows_ && columns == columns_;
  const bool last = held && row == first_ + rows_ - 1;
  if (held && (!last || file.RegularFileSize() >= RowStart(first_ + rows_, columns))) {
    got = columns;
    return buffer_.data() + static_cast<std::size_t>(row - first_) * columns;
  }
  const auto rows_left = static_cast<std::size_t>(rows - row);
  // At 1000 columns a run is 524 rows, or fewer near the end of the image. A row wider than
  // kReadRunBytes is still read whole. The row must lie before `rows` and `columns` must not be 0.
  const std::size_t run_rows = std::clamp<std::size_t>(kReadRunBytes / columns, 1, rows_left);
  buffer_.resize(std::max(buffer_.size(), run_rows * columns));
  const std::size_t read = ReadRowRun(file, row, run_rows, columns, buffer_.data());
  first_ = row;
  // A row cut off by the end of the file is reported through `got` but not held, so asking for it
  // again reads the file again.
  rows_ = static_cast<std::int32_t>(read / columns);
  columns_ = columns;
  got = std::min(read, columns);
  return buffer_.data();
}

std::uint8_t* RowWriteBehind::Reserve(TFile& file, std::int32_t row, std::int64_t position,
                                      std::size_t count) {
  const bool joins = bytes_ > 0 && row == next_row_ && bytes_ + count <= kRunBytes;
  if (!joins) Flush(file);
  if (bytes_ == 0) position_ = position;
  // Growing may move the buffer, so a pointer from an earlier Reserve must not be used after this.
  buffer_.resize(std::max({buffer_.size(), kRunBytes, count}));
  return buffer_.data() + bytes_;
}

void RowWriteBehind::Commit(TFile& file, std::int32_t row, std::size_t count) {
  bytes_ += count;
  next_row_ = row + 1;
  // With rows of 100000 bytes the run goes out after the second, since a third would pass 262144.
  if (bytes_ + count > kRunBytes) Flush(file);
}

void RowWriteBehind::Flush(TFile& file) {
  if (bytes_ == 0) return;
  const std::size_t count = std::exchange(bytes_, 0);
  file.WriteAllAt(position_, buffer_.data(), count);
}

}  // namespace pentrel
