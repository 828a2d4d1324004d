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
  // Attaching and reading raise errors of the input, naming it.
  const auto image = OpenImage(input);
  RequireSoundImage(*image);
  const TRawHistogram histogram = OnFile(input, [&] { return ReadHistogram(*image); });
  return PlanScaling(image->Current(), histogram, slope_text, intercept_text, decimal_separator);
}

double MissingPercent(const TScalingPlan& plan) {
  return plan.Valid() == 0 ? 0 : 100.0 * double(plan.BecomeMissing()) / double(plan.Valid());
}

}  // namespace pentrel::cli
