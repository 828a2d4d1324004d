#include "pentrel/image/byte_stream.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "pentrel/format/header.h"
#include "pentrel/image/bytemap.h"

namespace pentrel {

namespace {

struct AlignedDelete {
  void operator()(std::uint8_t* bytes) const noexcept {
    ::operator delete[](bytes, std::align_val_t{kStreamAlignment});
  }
};
using Buffer = std::unique_ptr<std::uint8_t[], AlignedDelete>;

Buffer NewBuffer() {
  return Buffer(static_cast<std::uint8_t*>(
      ::operator new[](kStreamChunkBytes, std::align_val_t{kStreamAlignment})));
}

}  // namespace

void StreamRows(TFile& in, const std::string& in_name, TFile& out, std::int32_t rows,
                std::int32_t columns, const TransferTable& table, TLostPixels& lost,
                const std::function<void(std::int32_t row)>& row_starts, bool two_threads) {
  if (rows <= 0 || columns <= 0) return;
  const std::int64_t width = columns;
  const std::int64_t begin = kHeaderSize;
  const std::int64_t end = begin + rows * width;
  const auto chunk = static_cast<std::int64_t>(kStreamChunkBytes);
  // Read front to back: the system may read further ahead where the file
  // is not in its cache.
  in.AdviseSequential();
  // Chunk k holds the bytes from k * chunk on. Each worker claims the next
  // chunk, reads, maps and writes it in its own buffer, and claims again:
  // no worker waits for the other, so a second thread that the system does
  // not run for a while (a busy machine) holds nothing up. The claims, and
  // the rows told of with them, go in the order of the chunks.
  std::mutex mutex;
  std::mutex write_mutex;
  std::int64_t next_chunk = 0;
  std::int32_t next_row = 0;
  // The first failing chunk and its error; no chunk is claimed after a
  // failure, and every chunk claimed before it is finished.
  std::int64_t failed_chunk = -1;
  std::exception_ptr error;
  const std::int64_t chunks = (end - 1) / chunk + 1;
  const auto fail = [&](std::int64_t k, std::exception_ptr e) {
    const std::lock_guard lock(mutex);
    if (failed_chunk < 0 || k < failed_chunk) {
      failed_chunk = k;
      error = std::move(e);
    }
  };
  const auto work = [&](std::uint8_t* buffer, TLostPixels& counted) {
    for (;;) {
      std::int64_t k = 0, stop = 0;
      {
        const std::lock_guard lock(mutex);
        if (failed_chunk >= 0 || next_chunk >= chunks) return;
        k = next_chunk++;
        stop = std::min(end, (k + 1) * chunk);
        try {
          while (next_row < rows && begin + next_row * width < stop) row_starts(next_row++);
        } catch (...) {
          failed_chunk = k;
          error = std::current_exception();
          return;
        }
      }
      try {
        const std::int64_t offset = std::max(begin, k * chunk);
        // A byte lies at the same place in the buffer as in its page of the
        // file, so that the first chunk, which starts after the header,
        // copies whole pages too.
        std::uint8_t* const bytes = buffer + offset % chunk;
        const auto wanted = static_cast<std::size_t>(stop - offset);
        const std::size_t got = OnFile(in_name, [&] { return in.ReadAt(offset, bytes, wanted); });
        // A file that ends early gives its whole rows before the end.
        std::size_t whole = got;
        if (got < wanted) {
          const std::int64_t rows_end =
              begin + (offset + static_cast<std::int64_t>(got) - begin) / width * width;
          whole = rows_end > offset ? static_cast<std::size_t>(rows_end - offset) : 0;
        }
        const std::size_t done = table.FirstFault(bytes, whole);
        // Counted before the map replaces the raw bytes.
        table.CountLosses(bytes, done, counted);
        MapBytes(table.Bytes(), bytes, bytes, done);
        if (done > 0) {
          // One write at a time: the system locks the file for each buffered
          // write anyway, and the handle's own state is then kept by one
          // thread at a time.
          const std::lock_guard lock(write_mutex);
          out.WriteAllAt(offset, bytes, done);
        }
        if (done < whole) RaiseWriteFault(table.Fault(bytes[done]));
        if (got < wanted) RaiseFileError(io_code::kReadBeyondEof, in_name);
      } catch (...) {
        fail(k, std::current_exception());
        return;
      }
    }
  };
  const Buffer own = NewBuffer();
  if (!two_threads) {
    work(own.get(), lost);
  } else {
    // A second worker: the reads and maps of one run beside the other's
    // write, each buffer staying in its own processor's cache.
    const Buffer other_buffer = NewBuffer();
    TLostPixels other_lost;
    std::thread other([&] { work(other_buffer.get(), other_lost); });
    work(own.get(), lost);
    other.join();
    lost.valid += other_lost.valid;
    lost.below += other_lost.below;
    lost.above += other_lost.above;
  }
  if (error) std::rethrow_exception(error);
}

}  // namespace pentrel
