#include "app/cli/plan.h"

#include "pentrel/platform/errors.h"
#include "pentrel/platform/replacement.h"

namespace pentrel::cli {

namespace {

// The plan raises what goes wrong; the component's own reports and the
// projection's console line about the extent add nothing.
class TSilentMessages : public TMessages {
 public:
  void ShowError(const std::string&) override {}
  void ShowInformation(const std::string&) override {}
  void ConsoleLine(const std::string&) override {}
  TCursor Cursor() const override { return TCursor::crDefault; }
  void SetCursor(TCursor) override {}
};

}  // namespace

TScalingPlan PlanFile(const std::string& input, const std::string& slope_text,
                      const std::string& intercept_text, char decimal_separator) {
  // A FIFO or a device would block or never end; the conversion refuses
  // them the same way.
  RequireRegularFileOrNothing(input);
  TSilentMessages messages;
  TIdaImg image(messages);
  image.SetFileName(input);
  if (image.Status() != TImgStatus::imgValid) throw Exception("No valid image attached");
  return PlanScaling(image.Current(), ReadHistogram(image), slope_text, intercept_text,
                     decimal_separator);
}

double MissingPercent(const TScalingPlan& plan) {
  return plan.Valid() == 0 ? 0 : 100.0 * double(plan.BecomeMissing()) / double(plan.Valid());
}

}  // namespace pentrel::cli
