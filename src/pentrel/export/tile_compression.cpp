/*
 * Workers draw tile numbers from one shared counter, and each cuts, differences and compresses its
 * tile into the slot of that number, so the results keep tile order whichever thread finishes
 * first. The slots need no lock because no number below the count is drawn twice. The first
 * exception is kept and raised again once the threads have joined.
 */
#include "pentrel/export/tile_compression.h"

#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

namespace pentrel {

namespace {

constexpr int kLevel = 6;  // zlib's default

struct FreeCompressor {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

}  // namespace

TileCompressor::TileCompressor(unsigned threads, std::uint32_t side)
    : threads_(std::max(1u, threads)), side_(side) {}

const std::vector<std::vector<std::uint8_t>>& TileCompressor::Compress(std::uint64_t count,
                                                                       const Cut& cut) {
  tiles_.resize(count);
  std::atomic<std::uint64_t> next = 0;
  std::exception_ptr error;
  std::mutex error_mutex;
  const auto work = [&] {
    try {
      const std::unique_ptr<libdeflate_compressor, FreeCompressor> compressor(
          libdeflate_alloc_compressor(kLevel));
      if (!compressor) throw std::bad_alloc();
      std::vector<std::uint8_t> tile;
      for (std::uint64_t i; (i = next++) < count;) {
        cut(i, tile);
        // The predictor: from the right, each byte less its left neighbour.
        for (std::size_t row = 0; row + side_ <= tile.size(); row += side_) {
          // Going from the right keeps each left neighbour unchanged until it is used: 10, 12, 11
          // becomes 10, 2, 255, the last being -1 modulo 256.
          for (std::size_t c = side_ - 1; c > 0; --c)
            tile[row + c] = static_cast<std::uint8_t>(tile[row + c] - tile[row + c - 1]);
        }
        auto& out = tiles_[i];
        out.resize(libdeflate_zlib_compress_bound(compressor.get(), tile.size()));
        const std::size_t size = libdeflate_zlib_compress(compressor.get(), tile.data(),
                                                          tile.size(), out.data(), out.size());
        if (size == 0) throw std::bad_alloc();
        out.resize(size);
      }
    } catch (...) {
      const std::lock_guard lock(error_mutex);
      if (!error) error = std::current_exception();
      // Moves the counter to its end, so the other workers finish their current tile and draw no
      // more.
      next = count;
    }
  };
  // The calling thread works too: 8 threads and 3 tiles give 2 helpers, and an empty band gives
  // none.
  const unsigned helpers =
      static_cast<unsigned>(std::min<std::uint64_t>(threads_, std::max<std::uint64_t>(count, 1))) -
      1;
  {
    std::vector<std::jthread> threads;
    for (unsigned t = 0; t < helpers; ++t) threads.emplace_back(work);
    work();
  }
  if (error) std::rethrow_exception(error);
  return tiles_;
}

}  // namespace pentrel
