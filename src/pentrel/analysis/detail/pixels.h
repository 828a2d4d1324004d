// What the analysis passes share: the attached image's pixel count, its
// pixel area opened for reading, exact reads, and the physical value of a
// raw byte under a header's scaling.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "pentrel/format/header.h"
#include "pentrel/format/real48.h"
#include "pentrel/image/idaimg.h"
#include "pentrel/image/scaling.h"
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
  if (image.Status() != TImgStatus::imgValid)
    throw InvalidImageError(image.NoValidImageText(), image.GetFileName());
  return TFile(image.GetFileName(), TFile::Mode::kRead);
}

// The validity and physical value of each raw byte under a header's
// scaling, from the tables the conversion reads with, so that an analysis
// and a conversion agree to the last bit.
class RawValues {
 public:
  explicit RawValues(const TIdaHeader& h) {
    PixelScaling scaling;
    scaling.Reset(h);
    table_ = scaling.ReadTable();
    min_ = h.MinValue;
    max_ = h.MaxValue;
  }
  bool IsValid(int b) const { return b >= min_ && b <= max_; }
  // The value of a valid byte.
  double Physical(int b) const { return table_[static_cast<std::size_t>(b)]; }

 private:
  std::array<double, 256> table_{};
  int min_ = 0, max_ = -1;
};

}  // namespace pentrel::analysis_detail
