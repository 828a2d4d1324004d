/*
 * Checks an image once, in the constructor, and keeps the file open with a 256-entry table from
 * stored byte to physical value, which each ReadWindow then uses to decode its window.
 */
#include "pentrel/resample/ida_raster.h"

#include "pentrel/image/idaimg.h"
#include "pentrel/image/pixel_block.h"
#include "pentrel/image/scaling.h"
#include "pentrel/platform/errors.h"
#include "pentrel/projection/coordinate_system.h"

namespace pentrel {

IdaRasterSource::IdaRasterSource(const std::string& path) : path_(path) {
  header_ = OpenImage(path)->Current();
  // Must come first: with a zero product, the size check below would accept a bare header.
  if (header_.Rows <= 0 || header_.Columns <= 0)
    throw FileError("An image without pixels cannot be resampled", path);
  std::optional<CoordinateSystem> cs;
  try {
    cs = CoordinateSystemOf(header_, WktText::kWithout);
  } catch (const Exception& e) {
    throw FileError(e.what(), path);
  }
  if (!cs)
    throw FileError("Projection code " + std::to_string(header_.Projection) +
                        " has no map: the image cannot be resampled",
                    path);
  grid_ = {cs->proj, cs->x_origin, cs->y_origin, cs->x_step, cs->y_step, header_.Columns,
           header_.Rows};
  OnFile(path, [&] {
    file_ = TFile(path, TFile::Mode::kRead);
    const std::int64_t size = file_.RegularFileSize();
    // One byte per pixel: 100 columns by 50 rows need kHeaderSize + 5000 bytes. A negative size
    // skips the check.
    if (size >= 0 && size < kHeaderSize + std::int64_t{header_.Columns} * header_.Rows)
      RaiseFileError(io_code::kReadBeyondEof, path);
  });
  PixelScaling scaling;
  scaling.Reset(header_);
  values_ = scaling.MarkedReadTable();
}

void IdaRasterSource::ReadWindow(std::int64_t first_row, std::int64_t rows,
                                 std::int64_t first_column, std::int64_t columns,
                                 std::span<double> out) {
  // The buffer is reused between windows, so calls on one source must not overlap.
  bytes_.resize(static_cast<std::size_t>(rows * columns));
  const TPixelBlock block{static_cast<int>(first_row), static_cast<int>(rows),
                          static_cast<int>(first_column), static_cast<int>(columns), 1, 1};
  OnFile(path_, [&] { ReadPixelBlock(file_, header_.Rows, header_.Columns, block, bytes_); });
  // The loop runs to rows × columns, so `out` must hold that many.
  for (std::size_t i = 0; i < bytes_.size(); ++i) out[i] = values_[bytes_[i]];
}

}  // namespace pentrel
