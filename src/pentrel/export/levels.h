// The levels of an exported image and their tiles: the full image and its
// overviews, each cut into tiles of kTile x kTile pixels and written into
// the current directory of the TIFF file.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pentrel/export/geotiff.h"
#include "pentrel/export/tiff_file.h"
#include "pentrel/format/header.h"
#include "pentrel/image/bytemap.h"
#include "pentrel/platform/file.h"

namespace pentrel {

constexpr std::uint32_t kTile = 256;

struct Level {
  std::uint32_t width, height;
  std::uint32_t factor;  // of the full image's pixels per pixel, in each direction
};

// The full image, then overviews of half the size each, down to the first
// that fits in one tile (only the full image without `overviews`).
std::vector<Level> LevelsOf(std::uint32_t width, std::uint32_t height, bool overviews);

// Whether the file needs 64-bit offsets: more than about 3.8 GB of pixels.
bool NeedsBigTiff(const std::vector<Level>& levels, TiffValues values);

// What one pixel of the output is for each raw byte: the byte itself where
// it is valid, else the fill byte; or its physical value, NaN where it is
// not valid.
struct ByteValues {
  TByteTable raw{};
  std::array<float, 256> physical{};
  std::uint8_t raw_fill = 0;  // also the parts of tiles beyond the image
};

// The rows of a level for one band of tiles, in the order of the bands.
class BandSource {
 public:
  virtual ~BandSource() = default;

  // The raw bytes of the level's rows `first` .. `first + count - 1`, each
  // `level.width` bytes; the export maps them through the ByteValues.
  virtual std::vector<std::uint8_t>& Band(const Level& level, std::uint32_t first,
                                          std::uint32_t count) = 0;

  // The physical values of those rows where the source has values of its
  // own rather than bytes (NaN for missing); nullptr where the physical
  // values are its bytes through the ByteValues.
  virtual const std::vector<float>* Values(const Level&, std::uint32_t, std::uint32_t) {
    return nullptr;
  }

  // Another source of the same rows with buffers of its own, for a second
  // thread; nullptr where there is none.
  virtual std::unique_ptr<BandSource> Twin() const { return nullptr; }
};

// Reads the image's rows for one band of tiles of a level.
class BandReader : public BandSource {
 public:
  // Raises a FileError naming the file where the file is shorter than its pixels.
  BandReader(const std::string& path, const TIdaHeader& h);

  // The raw bytes of the level's rows, sampled from the image.
  std::vector<std::uint8_t>& Band(const Level& level, std::uint32_t first,
                                  std::uint32_t count) override;
  // The same file opened again (without checking its size once more).
  std::unique_ptr<BandSource> Twin() const override;

 private:
  BandReader(const std::string& path, std::uint32_t columns, std::uint32_t rows);
  void Read(std::int64_t pixel, std::uint8_t* data, std::size_t count);

  std::string path_;
  TFile file_;
  std::uint32_t columns_, rows_;
  std::vector<std::uint8_t> band_, row_;
};

struct Layout {
  TiffValues values;
  TiffCompression compression;
  std::uint32_t width, height;
};

// The tags of one level's directory: its size, samples, tiles and
// compression, and the nodata text unless it is empty.
void SetImageTags(const TiffFile& tif, const Layout& l, bool overview, const std::string& nodata);

// Writes the tiles of one level into the current directory, compressing
// byte tiles under deflate on `threads`; `advance` hears of the rows done.
// With `two_threads`, uncompressed tiles of a source that has a twin are
// read, cut and written on two threads, each claiming the next band of
// tiles not yet taken; the file's bytes are the same.
void WriteLevel(TiffFile& tif, BandSource& reader, const Level& level, const Layout& layout,
                const ByteValues& values, unsigned threads,
                const std::function<void(std::uint32_t rows)>& advance,
                bool two_threads = false);

}  // namespace pentrel
