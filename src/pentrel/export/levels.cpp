#include "pentrel/export/levels.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

#include "pentrel/export/tile_compression.h"

namespace pentrel {

namespace {

// The pixel of the full image that pixel `i` of a level with `factor`
// takes (nearest neighbour: the pixel at the centre of the ones it covers),
// within the image's `size`.
std::uint32_t Sample(std::uint32_t i, std::uint32_t factor, std::uint32_t size) {
  if (factor == 1) return i;
  return std::min<std::uint64_t>(std::uint64_t{i} * factor + factor / 2, size - 1);
}

std::uint64_t TilesAcross(std::uint32_t size) { return (size + kTile - 1) / kTile; }

// Cuts tile `tx` of a band into `tile` (kTile x kTile samples of `T`), the
// part beyond the image filled. Without `map` the samples are copied as
// they are.
template <class S, class T>
void CutTile(const std::vector<S>& band, std::uint32_t width, std::uint32_t rows,
             std::uint64_t tx, T fill, const std::array<T, 256>* map, std::vector<T>& tile) {
  tile.resize(std::size_t{kTile} * kTile);
  const std::uint64_t x0 = tx * kTile;
  const auto columns = static_cast<std::uint32_t>(std::min<std::uint64_t>(kTile, width - x0));
  for (std::uint32_t r = 0; r < rows; ++r) {
    const S* in = band.data() + std::size_t{r} * width + x0;
    T* out = tile.data() + std::size_t{r} * kTile;
    if constexpr (std::is_same_v<S, std::uint8_t>) {
      if (map) {
        MapBytes(*map, in, out, columns);
      } else {
        std::copy_n(in, columns, out);
      }
    } else {
      std::copy_n(in, columns, out);
    }
    std::fill(out + columns, out + kTile, fill);
  }
  std::fill(tile.begin() + std::ptrdiff_t{rows} * kTile, tile.end(), fill);
}

}  // namespace

std::vector<Level> LevelsOf(std::uint32_t width, std::uint32_t height, bool overviews) {
  std::vector<Level> levels{{width, height, 1}};
  while (overviews && (levels.back().width > kTile || levels.back().height > kTile)) {
    const std::uint32_t f = levels.back().factor * 2;
    levels.push_back({(width + f - 1) / f, (height + f - 1) / f, f});
  }
  return levels;
}

bool NeedsBigTiff(const std::vector<Level>& levels, TiffValues values) {
  std::uint64_t bytes = 0;
  for (const auto& l : levels)
    bytes += TilesAcross(l.width) * TilesAcross(l.height) * kTile * kTile *
             (values == TiffValues::kPhysical ? 4 : 1);
  return bytes > 3'800'000'000ULL;
}

BandReader::BandReader(const std::string& path, const TIdaHeader& h)
    : path_(path),
      file_(path, TFile::Mode::kRead),
      columns_(static_cast<std::uint32_t>(h.Columns)),
      rows_(static_cast<std::uint32_t>(h.Rows)) {
  const std::int64_t size = file_.RegularFileSize();
  if (size >= 0 && size < kHeaderSize + std::int64_t{columns_} * rows_)
    RaiseFileError(io_code::kReadBeyondEof, path_);
}

std::vector<std::uint8_t>& BandReader::Band(const Level& level, std::uint32_t first,
                                            std::uint32_t count) {
  band_.resize(std::size_t{level.width} * count);
  if (level.factor == 1) {
    Read(std::int64_t{first} * columns_, band_.data(), band_.size());
    return band_;
  }
  row_.resize(columns_);
  for (std::uint32_t r = 0; r < count; ++r) {
    const std::uint32_t source = Sample(first + r, level.factor, rows_);
    Read(std::int64_t{source} * columns_, row_.data(), row_.size());
    std::uint8_t* out = band_.data() + std::size_t{r} * level.width;
    for (std::uint32_t c = 0; c < level.width; ++c)
      out[c] = row_[Sample(c, level.factor, columns_)];
  }
  return band_;
}

void BandReader::Read(std::int64_t pixel, std::uint8_t* data, std::size_t count) {
  OnFile(path_, [&] { file_.ReadExactlyAt(kHeaderSize + pixel, data, count); });
}

void SetImageTags(const TiffFile& tif, const Layout& l, bool overview, const std::string& nodata) {
  TIFF* t = tif.get();
  const bool physical = l.values == TiffValues::kPhysical;
  tif.Check(TIFFSetField(t, TIFFTAG_SUBFILETYPE, overview ? FILETYPE_REDUCEDIMAGE : 0), "type");
  tif.Check(TIFFSetField(t, TIFFTAG_IMAGEWIDTH, l.width), "width");
  tif.Check(TIFFSetField(t, TIFFTAG_IMAGELENGTH, l.height), "height");
  tif.Check(TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1), "samples");
  tif.Check(TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, physical ? 32 : 8), "bits");
  tif.Check(
      TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, physical ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT),
      "sample format");
  tif.Check(TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK), "photometric");
  tif.Check(TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG), "planar");
  tif.Check(TIFFSetField(t, TIFFTAG_TILEWIDTH, kTile), "tile width");
  tif.Check(TIFFSetField(t, TIFFTAG_TILELENGTH, kTile), "tile length");
  switch (l.compression) {
    case TiffCompression::kDeflate:
    case TiffCompression::kLzw:
      tif.Check(TIFFSetField(t, TIFFTAG_COMPRESSION,
                             l.compression == TiffCompression::kLzw ? COMPRESSION_LZW
                                                                    : COMPRESSION_ADOBE_DEFLATE),
                "compression");
      tif.Check(TIFFSetField(t, TIFFTAG_PREDICTOR,
                             physical ? PREDICTOR_FLOATINGPOINT : PREDICTOR_HORIZONTAL),
                "predictor");
      break;
    case TiffCompression::kNone:
      tif.Check(TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE), "compression");
      break;
  }
  if (!nodata.empty()) tif.Check(TIFFSetField(t, kNodataTag, nodata.c_str()), "nodata");
}

void WriteLevel(const TiffFile& tif, BandSource& reader, const Level& level, const Layout& layout,
                const ByteValues& values, unsigned threads,
                const std::function<void(std::uint32_t rows)>& advance) {
  TIFF* t = tif.get();
  const bool physical = layout.values == TiffValues::kPhysical;
  const std::uint64_t across = TilesAcross(level.width);
  // Byte tiles under deflate are compressed here, on as many threads as
  // there are (one included, so that the bytes of the file do not depend
  // on their number); everything else by libtiff, one tile after another.
  TileCompressor compressor(threads, kTile);
  const bool own_deflate = !physical && layout.compression == TiffCompression::kDeflate;
  // Uncompressed tiles in the file's own byte order are the samples as
  // they are: written without libtiff's copy into its buffer.
  const bool as_they_are = layout.compression == TiffCompression::kNone && !TIFFIsByteSwapped(t);
  std::vector<std::uint8_t> byte_tile;
  for (std::uint32_t y = 0; y < level.height; y += kTile) {
    const std::uint32_t rows = std::min(kTile, level.height - y);
    const std::vector<float>* floats = physical ? reader.Values(level, y, rows) : nullptr;
    std::vector<std::uint8_t>* band = floats ? nullptr : &reader.Band(level, y, rows);
    if (!physical) MapBytes(values.raw, band->data(), band->data(), band->size());
    const auto cut = [&](std::uint64_t tx, std::vector<std::uint8_t>& bytes) {
      if (physical) {
        std::vector<float> tile;
        constexpr float kMissing = std::numeric_limits<float>::quiet_NaN();
        if (floats) {
          CutTile<float, float>(*floats, level.width, rows, tx, kMissing, nullptr, tile);
        } else {
          CutTile<std::uint8_t, float>(*band, level.width, rows, tx, kMissing, &values.physical,
                                       tile);
        }
        bytes.resize(tile.size() * sizeof(float));
        std::memcpy(bytes.data(), tile.data(), bytes.size());
      } else {
        CutTile<std::uint8_t, std::uint8_t>(*band, level.width, rows, tx, values.raw_fill, nullptr,
                                            bytes);
      }
    };
    const std::uint64_t first_tile = std::uint64_t{y / kTile} * across;
    if (own_deflate) {
      const auto& compressed = compressor.Compress(across, cut);
      for (std::uint64_t tx = 0; tx < across; ++tx) {
        const auto& data = compressed[tx];
        if (TIFFWriteRawTile(t, static_cast<std::uint32_t>(first_tile + tx),
                             const_cast<std::uint8_t*>(data.data()),
                             static_cast<tmsize_t>(data.size())) < 0)
          tif.Fail("tile cannot be written");
      }
    } else {
      for (std::uint64_t tx = 0; tx < across; ++tx) {
        cut(tx, byte_tile);
        const auto tile = static_cast<std::uint32_t>(first_tile + tx);
        const auto size = static_cast<tmsize_t>(byte_tile.size());
        if ((as_they_are ? TIFFWriteRawTile(t, tile, byte_tile.data(), size)
                         : TIFFWriteEncodedTile(t, tile, byte_tile.data(), size)) < 0)
          tif.Fail("tile cannot be written");
      }
    }
    if (advance) advance(rows);
  }
}

}  // namespace pentrel
