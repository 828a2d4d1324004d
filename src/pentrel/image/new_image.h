// The one writer of new IDA images: the conversion, the Python package and
// the sample maker all write through it. The header is checked before
// anything is written; the image goes into a temporary file beside the path
// and is renamed over it once complete, so that the path holds either what
// it held before or the whole new image (platform/replacement.h).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "pentrel/format/header.h"
#include "pentrel/platform/file.h"

namespace pentrel {

struct NewImageOptions {
  // Keeps the 80 title bytes of the given header. Without it the title is
  // the credit line of the current year (CreditTitle), as in every image
  // the conversion writes.
  bool keep_title = false;
  // Waits until the content is on the disk before the rename.
  bool to_disk = false;
};

// Refuses a header that no reader accepts as a new image, raising
// std::invalid_argument with the reason: an image type or projection the
// catalogues do not hold ("ImageType 99 is not a catalogued image type",
// "Projection 1 is not a catalogued projection"), a negative row or column
// count ("the number of rows must not be negative, not -5"), a type-200
// slope of 0 ("Slope must not be 0"). An image without pixels (a count of
// 0) is written: it is a sample of a damaged image.
void CheckNewHeader(const TIdaHeader& header);

// The codes of CheckNewHeader as any integer, before they go into the
// header's byte fields.
void CheckNewImageCodes(std::int64_t image_type, std::int64_t projection);

// The rows and columns of pixels given as an array: 1..32767 each ("the
// number of rows must lie within 1..32767, not 0").
void CheckNewImageSize(std::int64_t rows, std::int64_t columns);

// Writes a new image at `path`: checks `header` (CheckNewHeader), writes it
// into the temporary file, then lets `write_pixels` write the pixel area of
// that file (and read back what it wrote) through the same open handle,
// closes it and puts the file in
// place. Errors of the replacement and
// input/output errors without a path concern `path`; an error that names
// another file passes as it is. On any error the path is left as it was.
void WriteNewImage(const std::string& path, TIdaHeader header,
                   const std::function<void(TFile& file)>& write_pixels,
                   const NewImageOptions& options = {});

// The same for pixels made row by row: `fill_row(row, bytes)` fills the
// `Columns` raw bytes of each row, top to bottom.
void WriteNewImageRows(
    const std::string& path, const TIdaHeader& header,
    const std::function<void(std::int32_t row, std::span<std::uint8_t> bytes)>& fill_row,
    const NewImageOptions& options = {});

// Encodes a title typed as UTF-8 into the header's 80 bytes: Windows-1252,
// cut to 80 bytes and padded with blanks. Raises what Utf8ToWindows1252
// raises for a character the set lacks.
std::array<char, 80> TitleBytes(const std::string& utf8_title);

}  // namespace pentrel
