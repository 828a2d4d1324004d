// Runs of consecutive rows over an image file: rows read ahead in one read
// of whole rows, and rows held back and written in one write. Both runs
// stay small enough for the processor's second-level cache, so that a row
// goes from the read buffer through the byte map into the write buffer
// without reaching main memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pentrel/platform/file.h"

namespace pentrel {

// The most bytes of whole rows read at once, and written at once.
inline constexpr std::size_t kReadRunBytes = 512 * 1024;
inline constexpr std::size_t kRunBytes = 256 * 1024;

// Reads rows `first` .. `first` + `count` - 1 of an image `columns` bytes
// wide (the first row at the end of the header) into `out`, which holds
// `count` * `columns` bytes; returns how many bytes the file held.
std::size_t ReadRowRun(TFile& file, std::int32_t first, std::size_t count, std::size_t columns,
                       std::uint8_t* out);

class RowReadAhead {
 public:
  // The bytes of row `row` (`columns` bytes each): from the run read before
  // when it holds the row, otherwise from a new run of whole rows of `file`
  // that starts at the row and ends before row `rows`. `got` is how many
  // bytes of the row the file held. Before the last row of a run is taken
  // from it, the file's size is looked at once: a file cut short since the
  // run was read has that row read again, so that the cut ends the rows
  // there as a short file does.
  const std::uint8_t* Row(TFile& file, std::int32_t row, std::int32_t rows, std::size_t columns,
                          std::size_t& got);
  // Forgets the run, so that the next row is read from the file.
  void Forget() { rows_ = 0; }

 private:
  std::vector<std::uint8_t> buffer_;
  std::int32_t first_ = 0, rows_ = 0;  // complete rows from first_
  std::size_t columns_ = 0;
};

class RowWriteBehind {
 public:
  // Space for the `count` bytes of row `row` at file position `position`,
  // at the end of the run held back; the run goes out to `file` first when
  // the row does not follow it or it has no room left. Commit after
  // filling the space.
  std::uint8_t* Reserve(TFile& file, std::int32_t row, std::int64_t position, std::size_t count);
  // Takes the reserved row into the run; the run goes out when another row
  // of the same size would not fit.
  void Commit(TFile& file, std::int32_t row, std::size_t count);
  // Writes the rows held back, once: a failing write is not repeated.
  void Flush(TFile& file);

 private:
  std::vector<std::uint8_t> buffer_;
  std::int64_t position_ = 0;
  std::int32_t next_row_ = 0;
  std::size_t bytes_ = 0;
};

}  // namespace pentrel
