#include "pentrel/image/row_runs.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "pentrel/format/header.h"

namespace pentrel {

const std::uint8_t* RowReadAhead::Row(TFile& file, std::int32_t row, std::int32_t rows,
                                      std::size_t columns, std::size_t& got) {
  if (row >= first_ && row < first_ + rows_ && columns == columns_) {
    got = columns;
    return data_ + static_cast<std::size_t>(row - first_) * columns;
  }
  rows_ = 0;
  const std::int64_t position =
      static_cast<std::int64_t>(row) * static_cast<std::int64_t>(columns) + kHeaderSize;
  const auto rows_left = static_cast<std::size_t>(rows - row);
  if (use_view_) {
    // Whole rows that the file holds now; a row the file holds only in part
    // is read, so that its first bytes are known.
    const std::int64_t size = file.RegularFileSize();
    const std::size_t held =
        size > position ? static_cast<std::size_t>(size - position) / columns : 0;
    const std::size_t most = std::max<std::size_t>(kViewBytes / columns, 1);
    const std::size_t view_rows = std::min({most, rows_left, held});
    const std::size_t count = view_rows * columns;
    TFileView view;
    if (next_view_.valid()) {
      view = next_view_.get();
      if (next_position_ != position || view.Size() != count) view.Unmap();
    }
    if (view_rows > 0 && (view.Mapped() || view.Map(file, position, count))) {
      TFileView done = std::exchange(view_, std::move(view));
      data_ = view_.Data();
      first_ = row;
      rows_ = static_cast<std::int32_t>(view_rows);
      columns_ = columns;
      got = columns;
      // The next view is mapped, and this one's predecessor unmapped, on
      // another thread while this view is read.
      const std::size_t next_rows = std::min({most, rows_left - view_rows, held - view_rows});
      if (next_rows > 0) {
        next_position_ = position + static_cast<std::int64_t>(count);
        try {
          next_view_ =
              std::async(std::launch::async, [&file, done = std::move(done), at = next_position_,
                                              bytes = next_rows * columns]() mutable {
                done.Unmap();
                TFileView next;
                next.Map(file, at, bytes);
                return next;
              });
        } catch (const std::system_error&) {
          // No thread to spare: the next view is mapped when it is needed.
        }
      }
      return data_;
    }
    // A file that cannot be mapped is read from now on.
    if (view_rows > 0) use_view_ = false;
  }
  Drop();
  const std::size_t run_rows = std::clamp<std::size_t>(kRunBytes / columns, 1, rows_left);
  buffer_.resize(std::max(buffer_.size(), run_rows * columns));
  const std::size_t read = file.ReadAt(position, buffer_.data(), run_rows * columns);
  data_ = buffer_.data();
  first_ = row;
  rows_ = static_cast<std::int32_t>(read / columns);
  columns_ = columns;
  got = std::min(read, columns);
  return data_;
}

void RowReadAhead::Read(void (*work)(void*), void* context) const {
  if (view_.Mapped()) {
    ReadGuarded(view_, work, context);
  } else {
    work(context);
  }
}

bool RowReadAhead::StillHeld(const TFile& file, std::int32_t row) const {
  if (!view_.Mapped() || row != first_ + rows_ - 1) return true;
  const std::int64_t end = static_cast<std::int64_t>(rows_) * static_cast<std::int64_t>(columns_) +
                           static_cast<std::int64_t>(first_) * static_cast<std::int64_t>(columns_) +
                           kHeaderSize;
  return file.RegularFileSize() >= end;
}

RowReadAhead::~RowReadAhead() { Drop(); }

void RowReadAhead::Drop() {
  rows_ = 0;
  if (next_view_.valid()) next_view_.get();
  view_.Unmap();
}

void RowReadAhead::Forget() {
  Drop();
  use_view_ = true;
}

void RowReadAhead::ReadWithoutView() {
  Drop();
  use_view_ = false;
}

std::uint8_t* RowWriteBehind::Reserve(TFile& file, std::int32_t row, std::int64_t position,
                                      std::size_t count) {
  const bool joins = bytes_ > 0 && row == next_row_ && bytes_ + count <= kRunBytes;
  if (!joins) Flush(file);
  if (bytes_ == 0) position_ = position;
  buffer_.resize(std::max(buffer_.size(), kRunBytes));
  return buffer_.data() + bytes_;
}

void RowWriteBehind::Commit(TFile& file, std::int32_t row, std::size_t count) {
  bytes_ += count;
  next_row_ = row + 1;
  if (bytes_ + count > kRunBytes) Flush(file);
}

void RowWriteBehind::Flush(TFile& file) {
  if (bytes_ == 0) return;
  const std::size_t count = std::exchange(bytes_, 0);
  file.WriteAllAt(position_, buffer_.data(), count);
}

}  // namespace pentrel
