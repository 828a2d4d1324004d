#include "pentrel/image/byte_stream.h"

#include <algorithm>
#include <condition_variable>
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
  in.AdviseSequential();
  // Chunk k holds the bytes from k * chunk on; the writes go out in the
  // order of the chunks, one holder of the turn at a time.
  std::mutex mutex;
  std::condition_variable changed;
  std::int64_t turn = 0;
  bool failed = false;
  std::int32_t next_row = 0;
  const std::int64_t chunks = (end - 1) / chunk + 1;
  const auto work = [&](std::int64_t first, std::int64_t step, std::uint8_t* buffer,
                        TLostPixels& counted) {
    for (std::int64_t k = first; k < chunks; k += step) {
      const std::int64_t offset = std::max(begin, k * chunk);
      const std::int64_t stop = std::min(end, (k + 1) * chunk);
      std::uint8_t* const bytes = buffer + offset % chunk;
      const auto wanted = static_cast<std::size_t>(stop - offset);
      std::size_t got = 0;
      std::exception_ptr read_error;
      try {
        got = OnFile(in_name, [&] { return in.ReadAt(offset, bytes, wanted); });
      } catch (...) {
        read_error = std::current_exception();
      }
      std::size_t whole = got;
      if (got < wanted) {
        const std::int64_t rows_end =
            begin + (offset + static_cast<std::int64_t>(got) - begin) / width * width;
        whole = rows_end > offset ? static_cast<std::size_t>(rows_end - offset) : 0;
      }
      const std::size_t done = read_error ? 0 : table.FirstFault(bytes, whole);
      table.CountLosses(bytes, done, counted);
      MapBytes(table.Bytes(), bytes, bytes, done);
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return failed || turn == k; });
      if (failed) return;
      try {
        while (next_row < rows && begin + next_row * width < stop) row_starts(next_row++);
        if (read_error) std::rethrow_exception(read_error);
        if (done > 0) out.WriteAllAt(offset, bytes, done);
        if (done < whole) RaiseWriteFault(table.Fault(bytes[done]));
        if (got < wanted) RaiseFileError(io_code::kReadBeyondEof, in_name);
      } catch (...) {
        failed = true;
        changed.notify_all();
        throw;
      }
      ++turn;
      changed.notify_all();
    }
  };
  const Buffer own = NewBuffer();
  if (!two_threads) {
    work(0, 1, own.get(), lost);
    return;
  }
  // A second thread works on every other chunk: each reads, maps and
  // writes its chunks in its own buffer, which stays in its processor's
  // cache; the reads and maps of one run beside the other's write.
  const Buffer other_buffer = NewBuffer();
  TLostPixels other_lost;
  std::exception_ptr other_error;
  std::thread other([&] {
    try {
      work(1, 2, other_buffer.get(), other_lost);
    } catch (...) {
      other_error = std::current_exception();
    }
  });
  std::exception_ptr error;
  try {
    work(0, 2, own.get(), lost);
  } catch (...) {
    error = std::current_exception();
  }
  other.join();
  if (error) std::rethrow_exception(error);
  if (other_error) std::rethrow_exception(other_error);
  lost.valid += other_lost.valid;
  lost.below += other_lost.below;
  lost.above += other_lost.above;
}

}  // namespace pentrel
