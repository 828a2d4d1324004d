/*
 * Supplies the two ends of a fitted run: the valid range of one input, and the sentence that tells
 * the user which scaling came out.
 */
#include "app/cli/fit.h"

#include <cstdio>

#include "pentrel/format/real48.h"
#include "pentrel/image/check.h"
#include "pentrel/image/idaimg.h"
#include "pentrel/platform/errors.h"
#include "pentrel/platform/replacement.h"

namespace pentrel::cli {

std::optional<ValueRange> ReadValidRange(const std::string& input) {
  RequireRegularFileOrNothing(input);
  // Reading the range raises what goes wrong, naming the file.
  const auto image = OpenImage(input);
  RequireSoundImage(*image);
  // The histogram is read inside OnFile so that a read error names the input; ValidValueRange then
  // works from the header and the counts alone.
  return ValidValueRange(image->Current(), OnFile(input, [&] { return ReadHistogram(*image); }));
}

std::string FitDescription(const TRunFit& fit, bool exact) {
  std::string text = "slope " + FitText(fit.scaling.slope) + ", intercept " +
                     FitText(fit.scaling.intercept) + " (" +
                     (exact ? "finest step" : "round step") + "; ";
  // Two %.6g numbers take at most 13 characters each, so 80 holds the text with room to spare.
  char range[80];
  std::snprintf(range, sizeof range, "%.6g .. %.6g", fit.scaling.range.low, fit.scaling.range.high);
  // A count of 0 marks a range given by --fit-range, so the text names the option instead of a
  // number of files.
  if (fit.files == 0) return text + "--fit-range " + range + ")";
  return text + "valid range " + range + " of " + std::to_string(fit.files) +
         (fit.files == 1 ? " file)" : " files)");
}

}  // namespace pentrel::cli
