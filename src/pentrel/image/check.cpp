/*
 * Judges an attached image by the header its component holds and the file's present size, without
 * reading pixels. CheckImage collects every finding rather than stopping at the first, except for
 * a file shorter than a header. RequireSoundImage turns problems into an EDamagedImage worded by
 * DamageText, while notes never cause a refusal.
 */
#include "pentrel/image/check.h"

#include <cmath>
#include <cstdint>

#include "pentrel/format/catalogue.h"
#include "pentrel/format/real48.h"
#include "pentrel/platform/errors.h"
#include "pentrel/platform/file.h"
#include "pentrel/projection/descriptor.h"

namespace pentrel {

namespace {

std::string Count(std::int64_t n) { return std::to_string(n); }

// A latitude field beyond ±90°, named with its value.
void CheckLatitude(const char* name, const Real48& value, std::vector<std::string>& problems) {
  if (std::fabs(value.Value()) > 90)
    problems.push_back(std::string(name) + " " + Real48Text(value, '.') + " is beyond 90 degrees");
}

}  // namespace

TImageCheck CheckImage(const TIdaImg& image) {
  TImageCheck check;
  TFile file(image.GetFileName(), TFile::Mode::kRead);
  const std::int64_t size = file.RegularFileSize();
  file.Close();

  // For an accepted image this record has the type defaults applied and follows SetSlope and
  // SetIntercept, so it can differ from the bytes in the file.
  const TIdaHeader& h = image.HeaderRecord();
  if (size >= 0 && size < kHeaderSize) {
    check.problems.push_back("shorter than a header (" + Count(size) + " of " + Count(kHeaderSize) +
                             " bytes)");
    // Attaching fills the bytes a short file lacks with zeros, so checks on such header fields
    // would only add misleading problems.
    return check;
  }
  if (!IsValidImageType(h.ImageType))
    check.problems.push_back("image type " + Count(h.ImageType) + " is not in the catalogue");
  if (!IsValidProjection(h.Projection))
    check.problems.push_back("projection " + Count(h.Projection) + " is not in the catalogue");
  if (h.Rows <= 0) check.problems.push_back("rows " + Count(h.Rows));
  if (h.Columns <= 0) check.problems.push_back("columns " + Count(h.Columns));
  if (h.ImageType == 200 && h.Slope.Value() == 0) check.problems.push_back("slope 0 (type 200)");
  // The latitudes the image's projection reads.
  if (const ProjectionDescriptor* projection = FindProjection(h.Projection)) {
    // Only latitudes the projection uses are judged; an unused field may hold anything without
    // harming the image.
    if (projection->latitudes != ReadLatitudes::kNone)
      CheckLatitude("CenterLat", h.CenterLat, check.problems);
    if (projection->latitudes == ReadLatitudes::kCentreAndParallels) {
      CheckLatitude("Parallel1", h.Parallel1, check.problems);
      CheckLatitude("Parallel2", h.Parallel2, check.problems);
    }
  }
  // Both counts must be positive, as two negative ones would multiply to a plausible size. With 45
  // rows of 90 columns the promise is 512 + 4050 = 4562 bytes, so a file of 2000 is short by 2562.
  if (size >= 0 && h.Rows > 0 && h.Columns > 0) {
    const std::int64_t promised = kHeaderSize + std::int64_t{h.Rows} * std::int64_t{h.Columns};
    if (size < promised) {
      check.problems.push_back("short by " + Count(promised - size) + " bytes (" + Count(size) +
                               " of " + Count(promised) + ")");
    } else if (size > promised) {
      check.notes.push_back(Count(size - promised) + " bytes after the last pixel");
    }
  }
  return check;
}

void RequireSoundImage(const TIdaImg& image) {
  const std::string& path = image.GetFileName();
  TImageCheck check;
  try {
    check = CheckImage(image);
  } catch (const EInOutError& e) {
    // An error that already names a file passes on unchanged; otherwise the image's path is added
    // so the caller can tell which file failed.
    if (!e.Path().empty()) throw;
    throw e.Concerning(path);
  }
  if (!check.Sound()) throw EDamagedImage(DamageText(check), path);
}

std::string DamageText(const TImageCheck& check) {
  std::string text;
  for (const auto& problem : check.problems) text += (text.empty() ? "damaged: " : "; ") + problem;
  return text;
}

}  // namespace pentrel
