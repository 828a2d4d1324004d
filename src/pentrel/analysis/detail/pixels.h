// What the analysis passes share: the attached image's pixel count, its
// pixel area opened for reading, exact reads, and the physical value of a
// raw byte under a header's scaling.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pentrel/format/header.h"
#include "pentrel/format/real48.h"
#include "pentrel/image/idaimg.h"
#include "pentrel/platform/errors.h"
#include "pentrel/platform/file.h"

namespace pentrel::analysis_detail {

// Rows and columns of an attached image as pixel counts; a negative count
// holds no pixels.
inline std::int64_t PixelCount(const TIdaHeader& h) {
  if (h.Rows <= 0 || h.Columns <= 0) return 0;
  return std::int64_t{h.Rows} * std::int64_t{h.Columns};
}

inline TFile OpenPixels(TIdaImg& image) {
  if (image.Status() != TImgStatus::imgValid) throw Exception("No valid image attached");
  return TFile(image.GetFileName(), TFile::Mode::kRead);
}

inline bool IsValidRaw(const TIdaHeader& h, int b) { return b >= h.MinValue && b <= h.MaxValue; }

// The physical value of raw `b` as ReadRow gives it: formed in extended
// precision, stored as a double.
inline double Physical(const TIdaHeader& h, int b) {
  return static_cast<double>(static_cast<Extended>(b) * static_cast<Extended>(h.Slope.Value()) +
                             static_cast<Extended>(h.Intercept.Value()));
}

}  // namespace pentrel::analysis_detail
