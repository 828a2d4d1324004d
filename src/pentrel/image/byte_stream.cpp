#include "pentrel/image/byte_stream.h"

#include <algorithm>
#include <memory>
#include <new>

#include "pentrel/format/header.h"
#include "pentrel/image/bytemap.h"

namespace pentrel {

namespace {

struct AlignedDelete {
  void operator()(std::uint8_t* bytes) const noexcept {
    ::operator delete[](bytes, std::align_val_t{kStreamAlignment});
  }
};

}  // namespace

void StreamRows(TFile& in, const std::string& in_name, TFile& out, std::int32_t rows,
                std::int32_t columns, const TransferTable& table, TLostPixels& lost,
                const std::function<void(std::int32_t row)>& row_starts) {
  if (rows <= 0 || columns <= 0) return;
  const std::int64_t width = columns;
  const std::int64_t begin = kHeaderSize;
  const std::int64_t end = begin + rows * width;
  const auto chunk = static_cast<std::int64_t>(kStreamChunkBytes);
  // A byte lies at the same place in the buffer as in its page of the file,
  // so that the first chunk, which starts after the header, copies whole
  // pages too.
  const std::unique_ptr<std::uint8_t[], AlignedDelete> buffer(static_cast<std::uint8_t*>(
      ::operator new[](kStreamChunkBytes, std::align_val_t{kStreamAlignment})));
  // Read front to back: the system may read further ahead where the file
  // is not in its cache.
  in.AdviseSequential();
  std::int32_t next_row = 0;
  for (std::int64_t offset = begin; offset < end;) {
    const std::int64_t stop = std::min(end, (offset / chunk + 1) * chunk);
    while (next_row < rows && begin + next_row * width < stop) row_starts(next_row++);
    std::uint8_t* const bytes = buffer.get() + offset % chunk;
    const auto wanted = static_cast<std::size_t>(stop - offset);
    const std::size_t got = OnFile(in_name, [&] { return in.ReadAt(offset, bytes, wanted); });
    // A file that ends early gives its whole rows before the end.
    std::size_t whole = got;
    if (got < wanted) {
      const std::int64_t rows_end = begin + (offset + static_cast<std::int64_t>(got) - begin) / width * width;
      whole = rows_end > offset ? static_cast<std::size_t>(rows_end - offset) : 0;
    }
    const std::size_t done = table.FirstFault(bytes, whole);
    // Counted before the map replaces the raw bytes.
    table.CountLosses(bytes, done, lost);
    MapBytes(table.Bytes(), bytes, bytes, done);
    if (done > 0) out.WriteAllAt(offset, bytes, done);
    if (done < whole) RaiseWriteFault(table.Fault(bytes[done]));
    if (got < wanted) RaiseFileError(io_code::kReadBeyondEof, in_name);
    offset = stop;
  }
}

}  // namespace pentrel
