/*
 * Checks the header of a new image and writes the image under a temporary name before it takes its
 * place at the path. WriteNewImage is the core: it checks the header, settles the title, then
 * hands ReplaceFileWith a callback that writes the header block, lets the caller write the pixels
 * and closes the file. WriteNewImageRows builds on it with a pixel callback that goes row by row.
 */
#include "pentrel/image/new_image.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "pentrel/format/catalogue.h"
#include "pentrel/format/windows1252.h"
#include "pentrel/platform/clock.h"
#include "pentrel/platform/errors.h"
#include "pentrel/platform/file.h"
#include "pentrel/platform/replacement.h"

namespace pentrel {

void CheckNewImageCodes(std::int64_t image_type, std::int64_t projection) {
  // Tested before the cast to int, so that a wide code such as 4294967296 cannot wrap to a small
  // one that the catalogue holds.
  const auto in_byte = [](std::int64_t code) { return code >= 0 && code <= 255; };
  if (!in_byte(image_type) || !IsValidImageType(static_cast<int>(image_type)))
    throw std::invalid_argument("ImageType " + std::to_string(image_type) +
                                " is not a catalogued image type");
  if (!in_byte(projection) || !IsValidProjection(static_cast<int>(projection)))
    throw std::invalid_argument("Projection " + std::to_string(projection) +
                                " is not a catalogued projection");
}

void CheckNewImageSize(std::int64_t rows, std::int64_t columns) {
  for (const auto& [what, n] : {std::pair{"rows", rows}, std::pair{"columns", columns}})
    if (n < 1 || n > 32767)
      throw std::invalid_argument(std::string("the number of ") + what +
                                  " must lie within 1..32767, not " + std::to_string(n));
}

void CheckNewHeader(const TIdaHeader& header) {
  CheckNewImageCodes(header.ImageType, header.Projection);
  for (const auto& [what, n] : {std::pair{"rows", header.Rows}, std::pair{"columns", header.Columns}})
    if (n < 0)
      throw std::invalid_argument(std::string("the number of ") + what +
                                  " must not be negative, not " + std::to_string(n));
  // With a slope of 0 each byte would stand for the intercept alone, and no value could be divided
  // back into a byte.
  if (header.ImageType == 200 && header.Slope.Value() == 0)
    throw std::invalid_argument("Slope must not be 0");
}

void WriteNewImage(const std::string& path, TIdaHeader header,
                   const std::function<void(TFile& file)>& write_pixels,
                   const NewImageOptions& options) {
  CheckNewHeader(header);
  // The header came by value, so the caller's title stays as it was.
  if (!options.keep_title) header.Title = CreditTitle(LocalYear());
  ReplaceFileWith(
      path,
      [&](const std::string& temporary_path) {
        OnFile(path, [&] {
          TFile file(temporary_path, TFile::Mode::kReadWrite);
          const auto block = EncodeHeaderBlock(header);
          file.WriteAllAt(0, block.data(), block.size());
          write_pixels(file);
          file.Close();
        });
      },
      options.to_disk);
}

void WriteNewImageRows(
    const std::string& path, const TIdaHeader& header,
    const std::function<void(std::int32_t row, std::span<std::uint8_t> bytes)>& fill_row,
    const NewImageOptions& options) {
  WriteNewImage(
      path, header,
      [&](TFile& file) {
        // One buffer serves all rows and is not cleared between them: a byte that fill_row leaves
        // unset keeps the previous row's value.
        std::vector<std::uint8_t> row(static_cast<std::size_t>(header.Columns));
        std::int64_t at = kHeaderSize;
        for (std::int32_t r = 0; r < header.Rows; ++r, at += header.Columns) {
          fill_row(r, row);
          file.WriteAllAt(at, row.data(), row.size());
        }
      },
      options);
}

std::array<char, 80> TitleBytes(const std::string& utf8_title) {
  std::string bytes = Utf8ToWindows1252(utf8_title);
  std::array<char, 80> title{};
  // Cuts or pads after the conversion, so that the 80 counts Windows-1252 bytes: an é takes two
  // bytes in UTF-8 but one here.
  bytes.resize(title.size(), ' ');
  std::memcpy(title.data(), bytes.data(), title.size());
  return title;
}

}  // namespace pentrel
