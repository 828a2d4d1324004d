// A band of a GeoTIFF file as a new IDA image: its grid taken as it is
// where its coordinate system is one a projection code describes, else
// resampled onto a template image's grid or a latitude/longitude grid at
// the file's resolution; its values written under a fitted, a given or a
// template image's scaling. A file that ida2tiff wrote comes back as the
// image it was written from.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "pentrel/analysis/fit.h"
#include "pentrel/format/header.h"
#include "pentrel/image/scaling.h"
#include "pentrel/resample/resample.h"

namespace pentrel {

enum class ImportScaling : std::uint8_t {
  // The scaling of the header that ida2tiff wrote into the file, where it
  // agrees with the file; else kFit.
  kFromFile,
  // Type 200 with the round step that holds every valid value.
  kFit,
  // Type 200 with `slope` and `intercept`.
  kGiven,
  // The image type and scaling of the image `like`.
  kLike,
};

struct ImportOptions {
  ImportScaling scaling = ImportScaling::kFromFile;
  double slope = 0, intercept = 0;
  std::string like;
  // An image whose grid (projection, parameters, reference pixel, cell
  // sizes, rows and columns) the output takes; the values are resampled.
  std::string grid;
  Resampling resampling = Resampling::kNearest;
  int band = 1;  // 1 for the first
  // The file's title (its ImageDescription) instead of the credit line.
  bool keep_title = false;
};

struct ImportOutcome {
  TIdaHeader header;  // as written
  TLostPixels lost;   // valid values that became missing, beyond the scaling's range
  bool resampled = false;
  bool header_from_file = false;  // the header ida2tiff wrote was taken back
  std::optional<FittedScaling> fit;
};

// Rows done of `total` (a fit reads the values twice).
using ImportProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Writes band `options.band` of the GeoTIFF `input` as the IDA image
// `output`, replaced only by the complete image. Raises FileErrors naming
// the file they concern: the input for what it cannot give (a palette,
// JPEG pixels, a rotated grid, no coordinate system), a template for its
// own errors, the output for its writing; SameFileError for an output that
// is the input.
ImportOutcome ImportGeoTiff(const std::string& input, const std::string& output,
                            const ImportOptions& options, const ImportProgress& progress = {});

// The line that says what became missing in `output`, or "".
std::string ImportLossNote(const ImportOutcome& outcome, const std::string& output);

}  // namespace pentrel
