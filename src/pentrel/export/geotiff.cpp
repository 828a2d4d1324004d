#include "pentrel/export/geotiff.h"

#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "pentrel/export/geokeys.h"
#include "pentrel/export/tile_compression.h"
#include "pentrel/image/idaimg.h"
#include "pentrel/platform/file.h"
#include "pentrel/platform/replacement.h"
#include "pentrel/projection/coordinate_system.h"
#include "pentrel/projection/projection.h"

namespace pentrel {

namespace {

// The input/output error code of `e`, 0 for other errors.
int CodeOf(const Exception& e) {
  const auto* io = dynamic_cast<const EInOutError*>(&e);
  return io ? io->ErrorCode() : 0;
}

constexpr std::uint32_t kTile = 256;
constexpr ttag_t kMetadataTag = 42112;
constexpr ttag_t kNodataTag = 42113;

// The two private tags that carry the band's scale and offset and its
// nodata value, registered for every TIFF handle; any extender set before
// runs too.
TIFFExtendProc previous_extender = nullptr;

void ExtendTags(TIFF* tif) {
  static const TIFFFieldInfo kFields[] = {
      {kMetadataTag, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("BandMetadata")},
      {kNodataTag, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("NodataValue")},
  };
  TIFFMergeFieldInfo(tif, kFields, 2);
  if (previous_extender) previous_extender(tif);
}

void RegisterTags() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterGeoTiffTags();
    previous_extender = TIFFSetTagExtender(ExtendTags);
  });
}

// libtiff's messages of one handle, kept for the error instead of printed.
struct TiffMessages {
  std::string last_error;
};

int KeepError(TIFF*, void* data, const char*, const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  static_cast<TiffMessages*>(data)->last_error = text;
  return 1;
}

int DropWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The file that libtiff writes, reached through the platform's file access:
// a write or read that fails keeps the system's error (a full disk, a
// device error), which libtiff would otherwise report as a text of its own.
struct TiffStream {
  explicit TiffStream(const std::string& path) : file(path, TFile::Mode::kReadWrite) {
    end = std::max<std::int64_t>(file.RegularFileSize(), 0);
  }

  // Runs one transfer; its failure is kept for the error, and libtiff is
  // told with `failed`.
  template <class Transfer>
  auto Keeping(Transfer&& transfer, decltype(transfer()) failed) noexcept {
    try {
      return transfer();
    } catch (const EInOutError& e) {
      if (!error) error = e;
    } catch (const std::exception& e) {
      // No exception may cross libtiff.
      if (!error) error = EInOutError(0, e.what());
    }
    return failed;
  }

  static tmsize_t Read(thandle_t handle, void* data, tmsize_t size) {
    auto* s = static_cast<TiffStream*>(handle);
    return s->Keeping(
        [&] {
          const auto n = s->file.ReadAt(s->offset, data, static_cast<std::size_t>(size));
          s->offset += static_cast<std::int64_t>(n);
          return static_cast<tmsize_t>(n);
        },
        tmsize_t{-1});
  }
  static tmsize_t Write(thandle_t handle, void* data, tmsize_t size) {
    auto* s = static_cast<TiffStream*>(handle);
    return s->Keeping(
        [&] {
          s->file.WriteAllAt(s->offset, data, static_cast<std::size_t>(size));
          s->offset += size;
          s->end = std::max(s->end, s->offset);
          return size;
        },
        tmsize_t{-1});
  }
  static toff_t Seek(thandle_t handle, toff_t offset, int whence) {
    auto* s = static_cast<TiffStream*>(handle);
    const auto by = static_cast<std::int64_t>(offset);
    s->offset = whence == SEEK_CUR ? s->offset + by : whence == SEEK_END ? s->end + by : by;
    return static_cast<toff_t>(s->offset);
  }
  static int Close(thandle_t handle) {
    auto* s = static_cast<TiffStream*>(handle);
    return s->Keeping(
        [&] {
          s->file.Close();
          return 0;
        },
        -1);
  }
  static toff_t Size(thandle_t handle) { return static_cast<toff_t>(static_cast<TiffStream*>(handle)->end); }
  static int Map(thandle_t, void**, toff_t*) { return 0; }
  static void Unmap(thandle_t, void*, toff_t) {}

  TFile file;
  std::int64_t offset = 0;
  std::int64_t end = 0;  // the size of the file
  std::optional<EInOutError> error;  // the first failure of a transfer
};

// An open TIFF file, closed once.
class TiffFile {
 public:
  TiffFile(const std::string& path, bool big) : stream_(path) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, KeepError, &messages_);
    TIFFOpenOptionsSetWarningHandlerExtR(options, DropWarning, nullptr);
    tif_ = TIFFClientOpenExt(path.c_str(), big ? "a8" : "a", &stream_, TiffStream::Read,
                             TiffStream::Write, TiffStream::Seek, TiffStream::Close,
                             TiffStream::Size, TiffStream::Map, TiffStream::Unmap, options);
    TIFFOpenOptionsFree(options);
    if (!tif_) Fail("cannot be created");
  }
  ~TiffFile() {
    if (tif_) TIFFClose(tif_);
  }
  TiffFile(const TiffFile&) = delete;
  TiffFile& operator=(const TiffFile&) = delete;

  TIFF* get() const { return tif_; }

  // Raises the failure of the file itself with the system's text, else the
  // error libtiff reported, or `what` when it reported none.
  [[noreturn]] void Fail(const std::string& what) const {
    if (stream_.error) throw *stream_.error;
    throw Exception(messages_.last_error.empty() ? "TIFF " + what : messages_.last_error);
  }
  void Check(int result, const char* what) const {
    if (result != 1) Fail(what);
  }
  void Close() {
    TIFF* tif = tif_;
    tif_ = nullptr;
    // TIFFClose reports a failed flush only through the error handler.
    messages_.last_error.clear();
    TIFFClose(tif);
    if (stream_.error || !messages_.last_error.empty()) Fail("cannot be completed");
  }

 private:
  TiffMessages messages_;
  TiffStream stream_;
  TIFF* tif_ = nullptr;
};

// --- coordinate system --------------------------------------------------------

void SetKey(GeoKeyDirectory& gtif, GeoKey key, int value) { gtif.Set(key, value); }
void SetKey(GeoKeyDirectory& gtif, GeoKey key, double value) { gtif.Set(key, value); }
void SetKey(GeoKeyDirectory& gtif, GeoKey key, const std::string& value) { gtif.Set(key, value); }

constexpr int kGcsClarke1866 = 4008;
constexpr int kGcsWgs84 = 4326;
constexpr int kGcsAuthalicSphere = 4052;  // Clarke 1866 authalic sphere, R = 6370997 m
constexpr int kLambertConformalConic2Sp = 8;
constexpr int kLambertAzimuthalEqualArea = 10;
constexpr int kAlbersEqualArea = 11;

// The keys of the coordinate system of `header` (a code with a map): set
// directly, per method; the maps that GeoTIFF has no method for are
// user-defined, with their PROJ definition in the citation.
void SetCoordinateSystemKeys(GeoKeyDirectory& gtif, const TIdaHeader& h,
                             const CoordinateSystem& cs) {
  SetKey(gtif, GTRasterTypeGeoKey, RasterPixelIsArea);
  SetKey(gtif, GTCitationGeoKey, std::string("IDA ") + ProjectionName(h.Projection));
  if (h.Projection == 3) {
    SetKey(gtif, GTModelTypeGeoKey, ModelTypeGeographic);
    SetKey(gtif, GeographicTypeGeoKey, kGcsWgs84);
    SetKey(gtif, GeogAngularUnitsGeoKey, Angular_Degree);
    return;
  }
  SetKey(gtif, GTModelTypeGeoKey, ModelTypeProjected);
  SetKey(gtif, ProjectedCSTypeGeoKey, KvUserDefined);
  SetKey(gtif, ProjectionGeoKey, KvUserDefined);
  SetKey(gtif, ProjLinearUnitsGeoKey, Linear_Meter);
  SetKey(gtif, GeogAngularUnitsGeoKey, Angular_Degree);
  const double lat0 = h.CenterLat.Value(), lon0 = h.CenterLon.Value();
  switch (h.Projection) {
    case 4:
    case 8:
      SetKey(gtif, GeographicTypeGeoKey, kGcsClarke1866);
      SetKey(gtif, ProjCoordTransGeoKey,
             h.Projection == 4 ? kLambertConformalConic2Sp : kAlbersEqualArea);
      SetKey(gtif, ProjStdParallel1GeoKey, h.Parallel1.Value());
      SetKey(gtif, ProjStdParallel2GeoKey, h.Parallel2.Value());
      SetKey(gtif, ProjFalseOriginLatGeoKey, lat0);
      SetKey(gtif, ProjFalseOriginLongGeoKey, lon0);
      SetKey(gtif, ProjFalseOriginEastingGeoKey, 0.0);
      SetKey(gtif, ProjFalseOriginNorthingGeoKey, 0.0);
      return;
    case 6:
      SetKey(gtif, GeographicTypeGeoKey, kGcsAuthalicSphere);
      SetKey(gtif, ProjCoordTransGeoKey, kLambertAzimuthalEqualArea);
      SetKey(gtif, ProjCenterLatGeoKey, lat0);
      SetKey(gtif, ProjCenterLongGeoKey, lon0);
      SetKey(gtif, ProjFalseEastingGeoKey, 0.0);
      SetKey(gtif, ProjFalseNorthingGeoKey, 0.0);
      return;
    case 5:
      // The ellipsoid of the satellite view, user-defined as well.
      SetKey(gtif, GeographicTypeGeoKey, KvUserDefined);
      SetKey(gtif, GeogCitationGeoKey, std::string("IDA geostationary ellipsoid"));
      SetKey(gtif, GeogGeodeticDatumGeoKey, KvUserDefined);
      SetKey(gtif, GeogEllipsoidGeoKey, KvUserDefined);
      SetKey(gtif, GeogPrimeMeridianGeoKey, 8901);  // Greenwich
      SetKey(gtif, GeogSemiMajorAxisGeoKey, 6378155.0);
      SetKey(gtif, GeogSemiMinorAxisGeoKey, 6356751.8);
      break;
    default:  // 2 and 9, on the sphere
      SetKey(gtif, GeographicTypeGeoKey, kGcsAuthalicSphere);
      break;
  }
  SetKey(gtif, ProjCoordTransGeoKey, KvUserDefined);
  SetKey(gtif, PCSCitationGeoKey, cs.proj);
}

// The grid: the tie point at the outer corner of pixel (0, 0), half a step
// before its centre, and the steps as the pixel scale; a grid whose rows or
// columns run the other way gets the full transformation instead.
void SetGridTags(const TiffFile& tif, const CoordinateSystem& cs) {
  const double corner_x = cs.x_origin - 0.5 * cs.x_step;
  const double corner_y = cs.y_origin + 0.5 * cs.y_step;
  if (cs.x_step > 0 && cs.y_step > 0) {
    double scale[3] = {cs.x_step, cs.y_step, 0};
    double tie[6] = {0, 0, 0, corner_x, corner_y, 0};
    tif.Check(TIFFSetField(tif.get(), TIFFTAG_GEOPIXELSCALE, 3, scale), "pixel scale");
    tif.Check(TIFFSetField(tif.get(), TIFFTAG_GEOTIEPOINTS, 6, tie), "tie point");
  } else {
    double matrix[16] = {cs.x_step, 0, 0, corner_x, 0, -cs.y_step, 0, corner_y,
                         0,         0, 0, 0,        0, 0,          0, 1};
    tif.Check(TIFFSetField(tif.get(), TIFFTAG_GEOTRANSMATRIX, 16, matrix), "transformation");
  }
}

// --- levels and tiles -----------------------------------------------------------

struct Level {
  std::uint32_t width, height;
  std::uint32_t factor;  // of the full image's pixels per pixel, in each direction
};

// The full image, then overviews of half the size each, down to the first
// that fits in one tile.
std::vector<Level> LevelsOf(std::uint32_t width, std::uint32_t height, bool overviews) {
  std::vector<Level> levels{{width, height, 1}};
  while (overviews && (levels.back().width > kTile || levels.back().height > kTile)) {
    const std::uint32_t f = levels.back().factor * 2;
    levels.push_back({(width + f - 1) / f, (height + f - 1) / f, f});
  }
  return levels;
}

// The pixel of the full image that pixel `i` of a level with `factor`
// takes (nearest neighbour: the pixel at the centre of the ones it covers),
// within the image's `size`.
std::uint32_t Sample(std::uint32_t i, std::uint32_t factor, std::uint32_t size) {
  if (factor == 1) return i;
  return std::min<std::uint64_t>(std::uint64_t{i} * factor + factor / 2, size - 1);
}

std::uint64_t TilesAcross(std::uint32_t size) { return (size + kTile - 1) / kTile; }

// What one pixel of the output is for each raw byte: the byte itself
// when it lies in low .. high, else the fill byte; or its physical value.
struct PixelTables {
  std::array<float, 256> physical{};
  std::uint8_t raw_fill = 0;
  std::uint8_t low = 0, high = 0;
};

// The byte that stands for a missing pixel in the raw values: the missing
// value where it lies outside the valid range, else the lowest byte that
// does; nothing where every byte is valid (types 0 and 100, whose missing
// value 0 is a valid byte: no pixel of theirs is missing).
std::optional<std::uint8_t> RawNodata(const TIdaHeader& h) {
  const auto valid = [&](int b) { return b >= h.MinValue && b <= h.MaxValue; };
  if (!valid(h.MissingValue)) return h.MissingValue;
  for (int b = 0; b < 256; ++b)
    if (!valid(b)) return static_cast<std::uint8_t>(b);
  return std::nullopt;
}

PixelTables TablesOf(const TIdaHeader& h) {
  PixelTables t;
  // Without a missing byte the tiles' parts beyond the image take the
  // missing value; no pixel of the image is changed.
  t.raw_fill = RawNodata(h).value_or(h.MissingValue);
  t.low = h.MinValue;
  t.high = h.MaxValue;
  for (int b = 0; b < 256; ++b) {
    const bool valid = b >= h.MinValue && b <= h.MaxValue;
    // As ReadRow forms the value: in extended precision.
    t.physical[static_cast<std::size_t>(b)] =
        valid ? static_cast<float>(static_cast<double>(static_cast<Extended>(b) *
                                                           static_cast<Extended>(h.Slope.Value()) +
                                                       static_cast<Extended>(h.Intercept.Value())))
              : std::numeric_limits<float>::quiet_NaN();
  }
  return t;
}

// Turns the bytes outside the valid range into the fill byte, in place: one
// unsigned comparison a byte, in blocks of a fixed length, which the
// compiler vectorises even at its cheapest setting.
void MaskInvalidBytes(std::vector<std::uint8_t>& bytes, const PixelTables& t) {
  if (t.low > t.high) {
    std::fill(bytes.begin(), bytes.end(), t.raw_fill);
    return;
  }
  const std::uint8_t low = t.low, fill = t.raw_fill;
  const auto span = static_cast<std::uint8_t>(t.high - t.low);
  const auto mask = [&](std::uint8_t b) {
    return static_cast<std::uint8_t>(b - low) <= span ? b : fill;
  };
  constexpr std::size_t kBlock = 64;
  std::uint8_t* data = bytes.data();
  const std::size_t size = bytes.size();
  std::size_t i = 0;
  for (; i + kBlock <= size; i += kBlock) {
    std::uint8_t* block = data + i;
    for (std::size_t j = 0; j < kBlock; ++j) block[j] = mask(block[j]);
  }
  for (; i < size; ++i) data[i] = mask(data[i]);
}

// Reads the image's rows for one band of tiles of a level.
class BandReader {
 public:
  BandReader(const std::string& path, const TIdaHeader& h)
      : path_(path),
        file_(path, TFile::Mode::kRead),
        columns_(static_cast<std::uint32_t>(h.Columns)),
        rows_(static_cast<std::uint32_t>(h.Rows)) {
    const std::int64_t size = file_.RegularFileSize();
    if (size >= 0 && size < kHeaderSize + std::int64_t{columns_} * rows_)
      throw EExportError(path_, InOutErrorText(io_code::kReadBeyondEof), io_code::kReadBeyondEof);
  }

  // The raw bytes of the level's rows `first` .. `first + count - 1`, each
  // `level.width` bytes, sampled from the image.
  std::vector<std::uint8_t>& Band(const Level& level, std::uint32_t first, std::uint32_t count) {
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

 private:
  void Read(std::int64_t pixel, std::uint8_t* data, std::size_t count) {
    try {
      file_.ReadExactlyAt(kHeaderSize + pixel, data, count);
    } catch (const EExportError&) {
      throw;
    } catch (const Exception& e) {
      throw EExportError(path_, e.what(), CodeOf(e));
    }
  }

  std::string path_;
  TFile file_;
  std::uint32_t columns_, rows_;
  std::vector<std::uint8_t> band_, row_;
};

// Cuts tile `tx` of a band into `tile` (kTile x kTile samples of `T`), the
// part beyond the image filled. Without `map` the bytes are copied as
// they are.
template <class T>
void CutTile(const std::vector<std::uint8_t>& band, std::uint32_t width, std::uint32_t rows,
             std::uint64_t tx, T fill, const std::array<T, 256>* map, std::vector<T>& tile) {
  tile.resize(std::size_t{kTile} * kTile);
  const std::uint64_t x0 = tx * kTile;
  const auto columns = static_cast<std::uint32_t>(std::min<std::uint64_t>(kTile, width - x0));
  for (std::uint32_t r = 0; r < rows; ++r) {
    const std::uint8_t* in = band.data() + std::size_t{r} * width + x0;
    T* out = tile.data() + std::size_t{r} * kTile;
    if (map) {
      for (std::uint32_t c = 0; c < columns; ++c) out[c] = (*map)[in[c]];
    } else {
      std::copy_n(in, columns, out);
    }
    std::fill(out + columns, out + kTile, fill);
  }
  std::fill(tile.begin() + std::ptrdiff_t{rows} * kTile, tile.end(), fill);
}

struct Layout {
  TiffValues values;
  TiffCompression compression;
  std::uint32_t width, height;
};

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

// Writes the tiles of one level into the current directory.
void WriteLevel(const TiffFile& tif, BandReader& reader, const Level& level, const Layout& layout,
                const PixelTables& tables, unsigned threads,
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
    auto& band = reader.Band(level, y, rows);
    if (!physical) MaskInvalidBytes(band, tables);
    const auto cut = [&](std::uint64_t tx, std::vector<std::uint8_t>& bytes) {
      if (physical) {
        std::vector<float> tile;
        CutTile<float>(band, level.width, rows, tx, std::numeric_limits<float>::quiet_NaN(),
                       &tables.physical, tile);
        bytes.resize(tile.size() * sizeof(float));
        std::memcpy(bytes.data(), tile.data(), bytes.size());
      } else {
        CutTile<std::uint8_t>(band, level.width, rows, tx, tables.raw_fill, nullptr, bytes);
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

// `text` as XML character data: the five characters that XML gives a
// meaning escaped, and the control characters XML 1.0 cannot hold (all
// below a blank but tab, line feed and carriage return) as blanks.
std::string XmlText(const std::string& text) {
  std::string xml;
  for (const char c : text) {
    switch (c) {
      case '&': xml += "&amp;"; break;
      case '<': xml += "&lt;"; break;
      case '>': xml += "&gt;"; break;
      case '"': xml += "&quot;"; break;
      case '\'': xml += "&apos;"; break;
      default:
        xml += static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r' ? ' ' : c;
    }
  }
  return xml;
}

// Whether the file needs 64-bit offsets: more than about 3.8 GB of pixels.
bool NeedsBigTiff(const std::vector<Level>& levels, TiffValues values) {
  std::uint64_t bytes = 0;
  for (const auto& l : levels)
    bytes += TilesAcross(l.width) * TilesAcross(l.height) * kTile * kTile *
             (values == TiffValues::kPhysical ? 4 : 1);
  return bytes > 3'800'000'000ULL;
}

}  // namespace

std::string TitleDescription(const TIdaHeader& record) {
  std::string title = TitleText(record);
  std::replace(title.begin(), title.end(), '\0', ' ');
  return title;
}

std::string TiffMetadata(const TIdaHeader& record, const TIdaHeader& current, TiffValues values) {
  std::string text = "<GDALMetadata>\n";
  for (const auto& field : HeaderFields()) {
    const THeaderValue value = HeaderFieldValue(record, field);
    std::string item;
    if (const auto* number = std::get_if<int>(&value)) {
      item = std::to_string(*number);
    } else if (const auto* real = std::get_if<double>(&value)) {
      item = HeaderRealText(*real);
    } else {
      item = XmlText(TitleDescription(record));
    }
    text += "  <Item name=\"" + std::string(field.name) + "\">" + item + "</Item>\n";
  }
  if (values == TiffValues::kRaw) {
    text += "  <Item name=\"SCALE\" sample=\"0\" role=\"scale\">" +
            HeaderRealText(current.Slope.Value()) +
            "</Item>\n  <Item name=\"OFFSET\" sample=\"0\" role=\"offset\">" +
            HeaderRealText(current.Intercept.Value()) + "</Item>\n";
  }
  return text + "</GDALMetadata>";
}

std::string NodataText(const TIdaHeader& h, TiffValues values) {
  if (values == TiffValues::kPhysical) return "nan";
  const auto byte = RawNodata(h);
  return byte ? std::to_string(*byte) : std::string();
}

GeoTiffOutcome ExportGeoTiff(const std::string& input, const std::string& output,
                             const GeoTiffOptions& options, TMessages& messages,
                             const ExportProgress& progress) {
  // The input first: a valid image whose file holds all its pixels.
  TIdaImg image(messages);
  try {
    image.SetFileName(input);
  } catch (const Exception& e) {
    throw EExportError(input, e.what(), CodeOf(e));
  }
  if (image.Status() != TImgStatus::imgValid) throw EExportError(input, "No valid image attached");
  const TIdaHeader h = image.Current();
  if (h.Rows <= 0 || h.Columns <= 0)
    throw EExportError(input, "An image without pixels cannot be written as TIFF");
  std::optional<BandReader> reader;
  try {
    reader.emplace(input, h);
  } catch (const EExportError&) {
    throw;
  } catch (const Exception& e) {
    throw EExportError(input, e.what(), CodeOf(e));
  }
  if (SameExistingFile(input, output))
    throw EExportError(output, "Ouput file and input file should be different");

  std::optional<CoordinateSystem> cs;
  try {
    // The keys and the PROJ string say it all: no WKT text.
    cs = CoordinateSystemOf(h, WktText::kWithout);
  } catch (const Exception& e) {
    throw EExportError(input, e.what());
  }

  const Layout full{options.values, options.compression, static_cast<std::uint32_t>(h.Columns),
                    static_cast<std::uint32_t>(h.Rows)};
  const auto levels = LevelsOf(full.width, full.height, options.cloud_optimized);
  const PixelTables tables = TablesOf(h);
  const std::string nodata = NodataText(h, options.values);
  std::uint64_t total_rows = 0, done_rows = 0;
  for (const auto& l : levels) total_rows += l.height;
  const auto advance = [&](std::uint32_t rows) {
    done_rows += rows;
    if (progress) progress(done_rows, total_rows);
  };

  RegisterTags();
  try {
    TFileReplacement replacement(ReplacementTarget(output));
    {
      TiffFile tif(replacement.TemporaryPath(), NeedsBigTiff(levels, options.values));
      TIFF* t = tif.get();
      for (std::size_t i = 0; i < levels.size(); ++i) {
        Layout layout = full;
        layout.width = levels[i].width;
        layout.height = levels[i].height;
        SetImageTags(tif, layout, i > 0, nodata);
        if (i == 0) {
          tif.Check(TIFFSetField(t, TIFFTAG_SOFTWARE, "Pentrel ida2tiff"), "software");
          const std::string metadata = TiffMetadata(image.HeaderRecord(), h, options.values);
          tif.Check(TIFFSetField(t, kMetadataTag, metadata.c_str()), "metadata");
          if (const std::string title = TitleDescription(image.HeaderRecord()); !title.empty())
            tif.Check(TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, title.c_str()), "title");
          if (cs) {
            SetGridTags(tif, *cs);
            GeoKeyDirectory keys;
            SetCoordinateSystemKeys(keys, h, *cs);
            if (!keys.Write(t)) tif.Fail("GeoTIFF keys cannot be written");
          }
        }
        if (!options.cloud_optimized) break;
        // Every directory now, the pixel data after them.
        tif.Check(TIFFDeferStrileArrayWriting(t), "tile offsets cannot be deferred");
        tif.Check(TIFFWriteCheck(t, 1, "ida2tiff"), "directory check");
        tif.Check(TIFFWriteDirectory(t), "directory cannot be written");
      }
      if (options.cloud_optimized) {
        // The tile offset and byte count arrays of every directory next,
        // still before any pixel data, so that a reader gets the whole
        // index from the file's first bytes; each array is rewritten in
        // its place once its level's tiles are written.
        for (std::size_t i = 0; i < levels.size(); ++i) {
          tif.Check(TIFFSetDirectory(t, static_cast<tdir_t>(i)), "directory cannot be read");
          tif.Check(TIFFForceStrileArrayWriting(t), "tile offsets cannot be written");
        }
        // The smallest overview first, the full image last.
        for (std::size_t i = levels.size(); i-- > 0;) {
          tif.Check(TIFFSetDirectory(t, static_cast<tdir_t>(i)), "directory cannot be read");
          Layout layout = full;
          layout.width = levels[i].width;
          layout.height = levels[i].height;
          WriteLevel(tif, *reader, levels[i], layout, tables, options.threads, advance);
          tif.Check(TIFFForceStrileArrayWriting(t), "tile offsets cannot be written");
        }
      } else {
        WriteLevel(tif, *reader, levels[0], full, tables, options.threads, advance);
      }
      tif.Close();
    }
    replacement.Commit();
  } catch (const EExportError&) {
    throw;
  } catch (const Exception& e) {
    // ReplacementTarget's errors name the output already.
    const std::string text = e.what();
    throw EExportError(
        output, text.starts_with(output + ": ") ? text.substr(output.size() + 2) : text, CodeOf(e));
  }
  GeoTiffOutcome outcome;
  outcome.georeferenced = cs.has_value();
  outcome.overviews = static_cast<int>(levels.size()) - 1;
  return outcome;
}

}  // namespace pentrel
