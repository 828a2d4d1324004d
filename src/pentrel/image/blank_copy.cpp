// TIdaImg::CreateBlankCopy: a new image with the header of the attached one,
// a credit title, and every pixel the missing value.
#include <algorithm>
#include <cstring>
#include <vector>

#include "pentrel/image/idaimg.h"
#include "pentrel/platform/clock.h"
#include "pentrel/platform/errors.h"

namespace pentrel {

namespace {

// The pixel area goes out in blocks of this size, the last 1 to kFillBlock
// bytes in one write.
constexpr int kFillBlock = 512 * 1024;

}  // namespace

std::string PadToWidth(const std::string& Source, int Width) {
  if (Width <= 0) return {};
  std::string result = Source.substr(0, static_cast<std::size_t>(Width));
  result.resize(static_cast<std::size_t>(Width), ' ');
  return result;
}

void TIdaImg::CreateBlankCopy(const std::string& NewFileName, bool HeaderOnly) {
  header_.Title = CreditTitle(LocalYear());

  if (status_ != TImgStatus::imgValid) {
    ReportNoValidImage();
    return;
  }
  // Creating the copy over the image itself would destroy it.
  if (SameExistingFile(NewFileName, file_name_)) RaiseInOutError(io_code::kAccessDenied);

  // A negative count means no pixels; two of them must not multiply into
  // a pixel area.
  const std::int32_t pixels =
      current_.Rows < 0 || current_.Columns < 0 ? 0 : current_.Rows * current_.Columns;
  const std::vector<std::uint8_t> fill(HeaderOnly ? 0 : std::clamp(pixels, 0, kFillBlock),
                                       current_.MissingValue);
  TFile file(NewFileName, TFile::Mode::kCreate);
  const auto block = EncodeHeaderBlock(header_);
  file.WriteAt(0, block.data(), block.size());
  if (!HeaderOnly && pixels >= 1) {
    const std::int32_t blocks = (pixels - 1) / kFillBlock;
    const std::int32_t tail = (pixels - 1) % kFillBlock + 1;
    std::int64_t at = kHeaderSize;
    for (std::int32_t i = 0; i < blocks; ++i, at += kFillBlock)
      file.WriteAt(at, fill.data(), kFillBlock);
    file.WriteAt(at, fill.data(), static_cast<std::size_t>(tail));
  }
  file.Close();
}

}  // namespace pentrel
