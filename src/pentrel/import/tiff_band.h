// One band of a TIFF file read with libtiff: what the file holds (size,
// sample type, layout, the private tags of the band's metadata and nodata
// value, its title) and its values, block by block through a small cache
// of decoded strips' rows or tiles (a row of them across the image, or what
// one window needs), so that memory stays bounded whatever the file's size. What the band cannot give (a palette, JPEG pixels,
// samples of a kind it does not read) is refused when it is opened.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <list>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pentrel/platform/file.h"

namespace pentrel {

// The kinds of samples the band reads.
enum class SampleKind : std::uint8_t { kUnsigned, kSigned, kFloat };

class TiffBand {
 public:
  // Opens `path` and band `band` (1 for the first) of its first image.
  // Raises FileErrors naming `path`.
  TiffBand(const std::string& path, int band);
  ~TiffBand();
  TiffBand(const TiffBand&) = delete;
  TiffBand& operator=(const TiffBand&) = delete;

  const std::string& Path() const { return path_; }
  TIFF* Handle() const { return tif_; }
  std::int64_t Columns() const { return columns_; }
  std::int64_t Rows() const { return rows_; }
  int Bands() const { return bands_; }
  SampleKind Kind() const { return kind_; }
  int Bits() const { return bits_; }
  bool IsFloat() const { return kind_ == SampleKind::kFloat; }

  // The texts of the private tags (the band's metadata and its nodata
  // value) and of ImageDescription; empty where the file has none.
  std::string MetadataText() const { return TagText(42112); }
  std::string NodataText() const { return TagText(42113); }
  std::string Description() const { return TagText(TIFFTAG_IMAGEDESCRIPTION); }

  // The stored values (before any scale and offset) of columns
  // first_column .. first_column + out.size() − 1 of `row`.
  void ReadStored(std::int64_t row, std::int64_t first_column, std::span<double> out);
  // The stored values of rows first_row .. first_row + rows − 1 and
  // columns first_column .. first_column + columns − 1, row after row,
  // into `out`: block by block, each block the window touches decoded once.
  void ReadStoredWindow(std::int64_t first_row, std::int64_t rows, std::int64_t first_column,
                        std::int64_t columns, std::span<double> out);

  // The band keeps by default the decoded blocks of a row of pixels across
  // the image, what reading row after row needs. A caller that keeps the
  // values in a cache of its own and reads windows of at most `rows` rows
  // keeps only what one such window needs: one tile, or its rows of a strip.
  void KeepBlocksForWindows(std::int64_t rows);

 private:
  struct Block {
    std::int64_t index;
    std::vector<std::uint8_t> bytes;
  };

  std::string TagText(ttag_t tag) const;
  [[noreturn]] void Fail(const std::string& what) const;
  const Block& BlockAt(std::int64_t index);
  // Columns column .. column + out.size() − 1 of `row`, all in one block.
  void CopyFromBlock(std::int64_t row, std::int64_t column, std::span<double> out);
  std::int64_t BlockColumnEnd(std::int64_t column) const;
  void Decode(std::int64_t index, std::vector<std::uint8_t>& bytes);
  double Sample(const std::uint8_t* at) const;

  std::string path_;
  TFile file_;
  std::int64_t file_offset_ = 0;
  std::int64_t file_size_ = 0;
  std::string last_error_;
  TIFF* tif_ = nullptr;
  std::int64_t columns_ = 0, rows_ = 0;
  int bands_ = 1, band_ = 0;
  SampleKind kind_ = SampleKind::kUnsigned;
  int bits_ = 8;
  bool separate_ = false;  // each band in blocks of its own
  bool tiled_ = false;
  std::int64_t block_width_ = 0, block_height_ = 0;  // a tile, or a row of a strip
  std::int64_t blocks_across_ = 1;
  std::size_t pixel_stride_ = 1;  // bytes from one pixel to the next within a block
  std::size_t block_bytes_ = 0;
  std::size_t cache_blocks_ = 1;
  std::list<Block> cache_;  // most recently used first

  friend struct TiffBandStream;
};

}  // namespace pentrel
