// The analysis of any file: histogram, statistics, the plan of a new
// scaling and the quick-look either work or raise the system's errors, and
// what they give adds up.
#include <cstdint>
#include <numeric>
#include <string>

#include "fuzz_support.h"
#include "pentrel/analysis/analysis.h"
#include "pentrel/image/idaimg.h"
#include "pentrel/platform/errors.h"

// Takes a slope text and an intercept from the first two bytes, writes the rest out as an image
// file and runs the analysis on it. The histogram's total must equal the header's area, and the
// statistics, the plan and the quick-look colours must agree with their own counts; a mismatch
// calls Finding. A pentrel::Exception is an accepted outcome, while any other exception escapes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string input = pentrel::fuzz::WorkFolder() + "/analysed.img";
  static const char* const kSlopes[] = {"0.5", "2", "-1", "1e-5", "0,004", "x", "0"};
  if (size < 2) return 0;
  const std::string slope = kSlopes[data[0] % std::size(kSlopes)];
  // Byte 0 gives "-128" and byte 255 gives "127".
  const std::string intercept = std::to_string(static_cast<int>(data[1]) - 128);
  pentrel::fuzz::WriteFile(input, data + 2, size - 2);

  pentrel::TIdaImg image;
  try {
    image.SetFileName(input);
    if (image.Status() != pentrel::TImgStatus::imgValid) return 0;
    const auto histogram = pentrel::ReadHistogram(image);
    // The 64-bit start value sets the type of the sum; a plain 0 would add up in int.
    const std::uint64_t pixels =
        std::accumulate(histogram.begin(), histogram.end(), std::uint64_t{0});
    const auto& h = image.Current();
    // A negative row or column count holds no pixels.
    const std::uint64_t area =
        h.Rows > 0 && h.Columns > 0
            ? static_cast<std::uint64_t>(h.Rows) * static_cast<std::uint64_t>(h.Columns)
            : 0;
    if (pixels != area) pentrel::fuzz::Finding();
    const auto stats = pentrel::Statistics(h, histogram);
    if (stats.valid + stats.missing != pixels) pentrel::fuzz::Finding();
    // Caught separately, so that a refused slope such as "x" does not keep the quick-look from
    // being tried.
    try {
      const auto plan = pentrel::PlanScaling(h, histogram, slope, intercept, ',');
      if (plan.Valid() + plan.already_missing != pixels) pentrel::fuzz::Finding();
      pentrel::PlanSummary(plan, ',');
    } catch (const pentrel::Exception&) {
    }
    const auto look = pentrel::ReadQuickLook(image, 64);
    const auto colours = pentrel::QuickLookColours(look, h, nullptr);
    if (colours.size() !=
        static_cast<std::size_t>(look.rows) * static_cast<std::size_t>(look.columns))
      pentrel::fuzz::Finding();
  } catch (const pentrel::Exception&) {
  }
  return 0;
}
