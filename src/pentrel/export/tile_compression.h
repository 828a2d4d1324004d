// Byte tiles compressed on several threads: each tile gets the horizontal
// predictor (every byte less its left neighbour in the row) and a zlib
// stream, as a TIFF reader expects under deflate compression with
// predictor 2; the caller writes the compressed tiles in order.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace pentrel {

class TileCompressor {
 public:
  // `threads` at once; square tiles of `side` bytes a row.
  TileCompressor(unsigned threads, std::uint32_t side);

  // Tiles 0 .. count - 1 of a band: `cut(i, bytes)` fills the uncompressed
  // tile i (side x side bytes); it runs on any of the threads. Returns the
  // compressed tiles, valid until the next call. An exception of `cut` is
  // raised here.
  using Cut = std::function<void(std::uint64_t, std::vector<std::uint8_t>&)>;
  const std::vector<std::vector<std::uint8_t>>& Compress(std::uint64_t count, const Cut& cut);

 private:
  unsigned threads_;
  std::uint32_t side_;
  std::vector<std::vector<std::uint8_t>> tiles_;
};

}  // namespace pentrel
