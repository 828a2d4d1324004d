#include "pentrel/export/levels.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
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

// The most bytes of uncompressed tiles written at once.
constexpr std::uint64_t kRunBytes = 1 << 20;

std::uint64_t TilesAcross(std::uint32_t size) { return (size + kTile - 1) / kTile; }

// Cuts tile `tx` of a band into `tile` (kTile x kTile samples of `T`),
// each byte through `map` (without one, the samples as they are), the part
// beyond the image filled.
template <class S, class T>
void CutTile(const std::vector<S>& band, std::uint32_t width, std::uint32_t rows,
             std::uint64_t tx, T fill, const std::array<T, 256>* map, T* tile) {
  const std::uint64_t x0 = tx * kTile;
  const auto columns = static_cast<std::uint32_t>(std::min<std::uint64_t>(kTile, width - x0));
  for (std::uint32_t r = 0; r < rows; ++r) {
    const S* in = band.data() + std::size_t{r} * width + x0;
    T* out = tile + std::size_t{r} * kTile;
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
  std::fill(tile + std::size_t{rows} * kTile, tile + std::size_t{kTile} * kTile, fill);
}

// The tiles of a band side by side, their first byte placed where it lies in
// its page of the file, so that the system copies whole pages: `count` bytes
// at `offset` within a page-aligned start. Samples of `sample_bytes` keep
// their own alignment: where the file puts them off it, the tiles start at
// the page's start instead.
class BandTiles {
 public:
  std::uint8_t* Place(std::int64_t offset, std::size_t count, std::size_t sample_bytes) {
    constexpr std::size_t kPage = 4096;
    storage_.resize(count + 2 * kPage);
    const auto address = reinterpret_cast<std::uintptr_t>(storage_.data());
    const std::size_t start = (kPage - address % kPage) % kPage;
    const auto at = static_cast<std::size_t>(offset);
    return storage_.data() + start + (at % sample_bytes == 0 ? at % kPage : 0);
  }

 private:
  std::vector<std::uint8_t> storage_;
};


// One band of a level's rows and how its tiles are cut: values of the
// source's own (a resampled image's physical values), or bytes, each mapped
// to its output as the tile is cut.
struct BandCut {
  const Level& level;
  std::uint32_t rows;
  bool physical;
  const ByteValues& values;
  const std::vector<float>* floats;
  const std::vector<std::uint8_t>* band;

  void operator()(std::uint64_t tx, std::uint8_t* bytes) const {
    constexpr float kMissing = std::numeric_limits<float>::quiet_NaN();
    auto* samples = reinterpret_cast<float*>(bytes);
    if (floats) {
      CutTile<float, float>(*floats, level.width, rows, tx, kMissing, nullptr, samples);
    } else if (physical) {
      CutTile<std::uint8_t, float>(*band, level.width, rows, tx, kMissing, &values.physical,
                                   samples);
    } else {
      CutTile<std::uint8_t, std::uint8_t>(*band, level.width, rows, tx, values.raw_fill,
                                          &values.raw, bytes);
    }
  }
};

// The band of tiles starting at row `y`, read from `source`.
BandCut CutOf(BandSource& source, const Level& level, std::uint32_t y, bool physical,
              const ByteValues& values) {
  const std::uint32_t rows = std::min(kTile, level.height - y);
  const std::vector<float>* floats = physical ? source.Values(level, y, rows) : nullptr;
  const std::vector<std::uint8_t>* band = floats ? nullptr : &source.Band(level, y, rows);
  return {level, rows, physical, values, floats, band};
}

// Uncompressed tiles on two threads. libtiff is given every tile of the
// level first, their bytes going nowhere, so that it places them (their
// offsets and byte counts are its own, as in a file written tile after
// tile); then each thread claims the next band of tiles that no thread has
// taken yet, reads, cuts and writes it at those offsets in buffers of its
// own, which stay in its core's cache, and claims again. No thread waits
// for the other, so a thread that the system does not run for a while (a
// busy machine) holds nothing up. The first failure in the order of the
// bands is raised; no band is claimed after it, and every band claimed
// before it is finished.
void WriteOnTwoThreads(TiffFile& tif, const std::array<BandSource*, 2>& sources,
                       const Level& level, bool physical, const ByteValues& values,
                       const std::function<void(std::uint32_t rows)>& advance) {
  const std::uint64_t across = TilesAcross(level.width);
  const std::uint64_t bands = TilesAcross(level.height);
  const std::size_t sample_bytes = physical ? sizeof(float) : 1;
  const std::size_t tile_bytes = std::size_t{kTile} * kTile * sample_bytes;
  std::vector<std::int64_t> offsets;
  offsets.reserve(across * bands);
  {
    // libtiff reads nothing of the tile passed: its bytes never go out.
    const std::unique_ptr<std::uint8_t[]> unread(new std::uint8_t[tile_bytes]);
    tif.NoteWrites(&offsets);
    for (std::uint64_t i = 0; i < across * bands; ++i) {
      if (TIFFWriteRawTile(tif.get(), static_cast<std::uint32_t>(i), unread.get(),
                           static_cast<tmsize_t>(tile_bytes)) < 0) {
        tif.NoteWrites(nullptr);
        tif.Fail("tile cannot be written");
      }
    }
    tif.NoteWrites(nullptr);
  }
  if (offsets.size() != across * bands) throw Exception("TIFF tiles cannot be placed");

  // The helper reads through a source and writes through a descriptor of
  // its own, so that neither thread touches the other's.
  TFile helper_file(tif.Path(), TFile::Mode::kReadWrite);
  const std::array<TFile*, 2> files{&tif.File(), &helper_file};
  std::mutex mutex;
  std::uint64_t next_band = 0;
  // The first failing band and its error.
  std::uint64_t failed_band = bands;
  std::exception_ptr error;
  const auto fail = [&](std::uint64_t b, std::exception_ptr e) {
    const std::lock_guard lock(mutex);
    if (b < failed_band) {
      failed_band = b;
      error = std::move(e);
    }
  };
  const auto work = [&](unsigned k) {
    BandTiles band_tiles;
    const std::uint64_t run = std::max<std::uint64_t>(1, kRunBytes / tile_bytes);
    for (;;) {
      std::uint64_t b = 0;
      {
        const std::lock_guard lock(mutex);
        if (failed_band < bands || next_band >= bands) return;
        b = next_band++;
      }
      try {
        const BandCut cut = CutOf(*sources[k], level, static_cast<std::uint32_t>(b * kTile),
                                  physical, values);
        const std::int64_t* places = offsets.data() + b * across;
        for (std::uint64_t tx0 = 0; tx0 < across;) {
          // A run of tiles that follow one another in the file.
          std::uint64_t count = 1;
          while (count < run && tx0 + count < across &&
                 places[tx0 + count] ==
                     places[tx0] + static_cast<std::int64_t>(count * tile_bytes))
            ++count;
          std::uint8_t* tiles = band_tiles.Place(places[tx0], count * tile_bytes, sample_bytes);
          for (std::uint64_t i = 0; i < count; ++i) cut(tx0 + i, tiles + i * tile_bytes);
          files[k]->WriteAllAt(places[tx0], tiles, count * tile_bytes);
          tx0 += count;
        }
        // The rows of a band told of once it is written, one thread at a
        // time.
        if (advance) {
          const std::lock_guard lock(mutex);
          advance(cut.rows);
        }
      } catch (...) {
        fail(b, std::current_exception());
        return;
      }
    }
  };
  std::thread helper(work, 1u);
  work(0);
  helper.join();
  if (error) std::rethrow_exception(error);
  helper_file.Close();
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

BandReader::BandReader(const std::string& path, std::uint32_t columns, std::uint32_t rows)
    : path_(path), file_(path, TFile::Mode::kRead), columns_(columns), rows_(rows) {}

std::unique_ptr<BandSource> BandReader::Twin() const {
  return std::unique_ptr<BandSource>(new BandReader(path_, columns_, rows_));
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

void WriteLevel(TiffFile& tif, BandSource& reader, const Level& level, const Layout& layout,
                const ByteValues& values, unsigned threads,
                const std::function<void(std::uint32_t rows)>& advance, bool two_threads) {
  TIFF* t = tif.get();
  const bool physical = layout.values == TiffValues::kPhysical;
  const std::uint64_t across = TilesAcross(level.width);
  // Byte tiles under deflate are compressed here, on as many threads as
  // there are (one included, so that the bytes of the file do not depend
  // on their number); everything else by libtiff, one tile after another.
  TileCompressor compressor(threads, kTile);
  const bool own_deflate = !physical && layout.compression == TiffCompression::kDeflate;
  // Uncompressed tiles in the file's own byte order are the samples as
  // they are: a band's tiles are cut side by side into one buffer and
  // written from there as one write, without libtiff's copy into its buffer.
  const bool as_they_are = layout.compression == TiffCompression::kNone && !TIFFIsByteSwapped(t);
  const std::size_t sample_bytes = physical ? sizeof(float) : 1;
  const std::size_t tile_bytes = std::size_t{kTile} * kTile * sample_bytes;
  if (as_they_are && two_threads) {
    if (auto twin = reader.Twin()) {
      WriteOnTwoThreads(tif, {&reader, twin.get()}, level, physical, values, advance);
      return;
    }
  }
  BandTiles band_tiles;
  std::vector<std::uint8_t> byte_tile;
  for (std::uint32_t y = 0; y < level.height; y += kTile) {
    const std::uint32_t rows = std::min(kTile, level.height - y);
    const BandCut cut_into = CutOf(reader, level, y, physical, values);
    const auto cut = [&](std::uint64_t tx, std::vector<std::uint8_t>& bytes) {
      bytes.resize(tile_bytes);
      cut_into(tx, bytes.data());
    };
    const std::uint64_t first_tile = std::uint64_t{y / kTile} * across;
    const auto write_raw = [&](std::uint64_t tx, const std::uint8_t* data, std::size_t size) {
      if (TIFFWriteRawTile(t, static_cast<std::uint32_t>(first_tile + tx),
                           const_cast<std::uint8_t*>(data), static_cast<tmsize_t>(size)) < 0)
        tif.Fail("tile cannot be written");
    };
    if (own_deflate) {
      const auto& compressed = compressor.Compress(across, cut);
      for (std::uint64_t tx = 0; tx < across; ++tx)
        write_raw(tx, compressed[tx].data(), compressed[tx].size());
    } else if (as_they_are) {
      // The tiles follow one another at the end of the file, a run of them
      // (1 MiB at most) in one write.
      const std::uint64_t run = std::max<std::uint64_t>(1, kRunBytes / tile_bytes);
      for (std::uint64_t tx0 = 0; tx0 < across; tx0 += run) {
        const std::uint64_t count = std::min(run, across - tx0);
        std::uint8_t* tiles = band_tiles.Place(tif.Size(), count * tile_bytes, sample_bytes);
        for (std::uint64_t i = 0; i < count; ++i) cut_into(tx0 + i, tiles + i * tile_bytes);
        tif.HoldWrites(tiles, tiles + count * tile_bytes);
        for (std::uint64_t i = 0; i < count; ++i)
          write_raw(tx0 + i, tiles + i * tile_bytes, tile_bytes);
        tif.FlushWrites();
      }
    } else {
      for (std::uint64_t tx = 0; tx < across; ++tx) {
        cut(tx, byte_tile);
        if (TIFFWriteEncodedTile(t, static_cast<std::uint32_t>(first_tile + tx), byte_tile.data(),
                                 static_cast<tmsize_t>(byte_tile.size())) < 0)
          tif.Fail("tile cannot be written");
      }
    }
    if (advance) advance(rows);
  }
}

}  // namespace pentrel
