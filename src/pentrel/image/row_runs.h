// Runs of consecutive rows over an image file: rows read ahead, and rows
// held back and written in one write. Rows are read ahead through a mapped
// view of up to kViewBytes of the file, so that they go from the file's
// cache straight into the conversion without a copy, while the next view is
// mapped (and the one before unmapped) on another thread; where the file
// cannot be mapped, in one read of up to kRunBytes. Two views at most are
// mapped at a time, which bounds the pages they add to the process. A written run stays within
// kRunBytes, small enough for the processor's second-level cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <future>
#include <vector>

#include "pentrel/platform/file.h"
#include "pentrel/platform/mapping.h"

namespace pentrel {

inline constexpr std::size_t kRunBytes = 256 * 1024;
inline constexpr std::size_t kViewBytes = 8 * 1024 * 1024;

class RowReadAhead {
 public:
  RowReadAhead() = default;
  ~RowReadAhead();
  RowReadAhead(const RowReadAhead&) = delete;
  RowReadAhead& operator=(const RowReadAhead&) = delete;

  // The bytes of row `row` (`columns` bytes each, the first at the end of
  // the header): from the run read before when it holds the row, otherwise
  // from a new run of whole rows of `file`, never past row `rows` - 1.
  // `got` is how many bytes of the row the file held. Read the bytes with
  // Read.
  const std::uint8_t* Row(TFile& file, std::int32_t row, std::int32_t rows, std::size_t columns,
                          std::size_t& got);
  // Runs work(context), which reads bytes of the row Row gave: guarded
  // (ReadGuarded) when the run is a mapped view, so that a file cut short
  // meanwhile raises "Read beyond end of file".
  void Read(void (*work)(void*), void* context) const;
  // After the bytes of row `row` were read: false when they came from a
  // mapped view and the file no longer holds all of them (bytes cut off on
  // the last page read as zeros, without a fault). The size is looked at
  // once per view, after its last row.
  bool StillHeld(const TFile& file, std::int32_t row) const;
  // Forgets the run, so that the next row is read from the file.
  void Forget();
  // Forgets the run and reads without a view until the next Forget.
  void ReadWithoutView();

 private:
  void Drop();  // the run, keeping the choice of a view

  std::vector<std::uint8_t> buffer_;
  TFileView view_;
  std::future<TFileView> next_view_;  // the view after view_, being mapped
  std::int64_t next_position_ = 0;
  bool use_view_ = true;
  const std::uint8_t* data_ = nullptr;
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
