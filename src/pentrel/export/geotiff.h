// An IDA image as a GeoTIFF that any GIS reads: the pixels in tiles of
// 256 x 256, the grid and the coordinate system of its map as GeoTIFF keys,
// the missing value as the nodata tag and the scaling as the band's scale
// and offset; optionally as a Cloud-Optimized GeoTIFF with overviews.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "pentrel/format/header.h"
#include "pentrel/platform/errors.h"
#include "pentrel/resample/resample.h"

namespace pentrel {

enum class TiffValues : std::uint8_t {
  kRaw,       // the bytes, those outside the valid range as the missing byte
  kPhysical,  // float32 physical values, NaN for missing pixels
};

enum class TiffCompression : std::uint8_t { kDeflate, kLzw, kNone };

struct GeoTiffOptions {
  TiffValues values = TiffValues::kRaw;
  TiffCompression compression = TiffCompression::kDeflate;
  // Overviews down to one tile, every directory and every tile offset and
  // byte count array before the pixel data, and the tiles of the smallest
  // overview first.
  bool cloud_optimized = false;
  // Threads that compress the tiles of a file (deflate only); the file's
  // bytes are the same for any number.
  unsigned threads = 1;
  // Uncompressed tiles of the image's own pixels read, cut and written on
  // two threads, each claiming the next band of tiles not yet taken: never;
  // for levels large enough for it to pay (for one file at a time: files
  // exported side by side keep the cores busy already); or always. The
  // file's bytes are the same.
  enum class TwoThreads : std::uint8_t { kNever, kWherePays, kAlways };
  TwoThreads two_threads = TwoThreads::kNever;
  // Empty: the image's own grid. "EPSG:4326" or "EPSG:3857": the image
  // resampled onto a grid of that system covering it at about its
  // resolution (GridCoveringImage), with `resampling`; raw values are the
  // image's bytes (nearest, mode) or values rounded to its scaling's bytes.
  std::string to;
  Resampling resampling = Resampling::kNearest;
};

struct GeoTiffOutcome {
  // False for a projection code without a map: a plain TIFF was written.
  bool georeferenced = true;
  int overviews = 0;
  // The size of the first level (the image's, or the grid resampled onto).
  std::uint32_t width = 0, height = 0;
};

// Rows of the pixels done (of all levels), of `total`.
using ExportProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Writes the IDA image `input` as the GeoTIFF `output`, which is replaced
// only by the complete file (a symbolic link is written through). The
// input is checked first (a valid image whose file holds its pixels); an
// output that is the input is refused. With `options.to`, an image whose
// projection code has no map is refused, and PROJ is needed. Raises FileErrors naming the file
// they concern (the input or the output); an input/output error is an
// EInOutError with its code. Shows nothing.
GeoTiffOutcome ExportGeoTiff(const std::string& input, const std::string& output,
                             const GeoTiffOptions& options, const ExportProgress& progress = {});

// The metadata text of TIFF tag 42112, which GIS programs show as the
// image's metadata: every header field of `record` (the header as the file
// holds it) as an item named after the field, the title as its text; with
// raw values also the band's scale and offset from `current`, the scaling
// a raw byte is read with. The nodata text (tag 42113) for a header's
// scaling and missing value. The raw nodata is a byte outside the valid range (the
// missing value where it lies outside, else the lowest such byte), so that
// no valid pixel reads as missing; empty, and no tag written, where every
// byte is valid (types 0 and 100). The physical nodata is "nan".
std::string TiffMetadata(const TIdaHeader& record, const TIdaHeader& current, TiffValues values);
std::string NodataText(const TIdaHeader& header, TiffValues values);

// The text of the ImageDescription tag: the title as UTF-8 (its bytes read
// as Windows-1252), without the trailing blanks, a zero byte read as a
// blank; empty, and no tag written, for a blank title.
std::string TitleDescription(const TIdaHeader& record);

}  // namespace pentrel
