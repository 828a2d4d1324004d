#include "app/cli/plan.h"

#include "pentrel/image/check.h"
#include "pentrel/platform/errors.h"
#include "pentrel/platform/file.h"

namespace pentrel::cli {

TScalingPlan PlanFile(const std::string& input, const std::string& slope_text,
                      const std::string& intercept_text, char decimal_separator) {
  // A FIFO or a device would block or never end; the conversion refuses
  // them the same way.
  RequireRegularFileOrNothing(input);
  // The plan raises what goes wrong; the component's own reports and the
  // projection's console line about the extent add nothing.
  SilentMessages messages;
  TIdaImg image(messages);
  TRawHistogram histogram;
  // Attaching and reading raise errors of the input.
  try {
    image.SetFileName(input);
    if (image.Status() != TImgStatus::imgValid)
      throw FileError("No valid image attached", input, false);
    RequireSoundImage(image);
    histogram = ReadHistogram(image);
  } catch (const EInOutError& e) {
    if (!e.Path().empty()) throw;
    throw e.Concerning(input);
  }
  return PlanScaling(image.Current(), histogram, slope_text, intercept_text, decimal_separator);
}

double MissingPercent(const TScalingPlan& plan) {
  return plan.Valid() == 0 ? 0 : 100.0 * double(plan.BecomeMissing()) / double(plan.Valid());
}

}  // namespace pentrel::cli
