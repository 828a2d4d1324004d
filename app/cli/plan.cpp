#include "app/cli/plan.h"

#include <cstdio>

#include "pentrel/format/converted_header.h"
#include "pentrel/image/idaimg.h"
#include "pentrel/platform/errors.h"

namespace pentrel::cli {

namespace {

// The components report nothing that the plan does not raise itself.
class TSilentMessages : public TMessages {
 public:
  void ShowError(const std::string&) override {}
  void ShowInformation(const std::string&) override {}
  TCursor Cursor() const override { return TCursor::crDefault; }
  void SetCursor(TCursor) override {}
};

}  // namespace

TFilePlan PlanFile(const std::string& input, double slope, double intercept) {
  TSilentMessages messages;
  TIdaImg image(messages);
  image.SetFileName(input);
  if (image.Status() != imgValid) throw Exception("No valid image attached");
  const Real48 new_slope = Real48::FromValue(slope);
  const Real48 new_intercept = Real48::FromValue(intercept);
  const TIdaHeader output = ConvertedHeader(image.Current(), new_slope, new_intercept);
  TFilePlan plan;
  plan.input_type = image.Current().ImageType;
  plan.output_type = output.ImageType;
  plan.slope = new_slope.Value();
  plan.intercept = new_intercept.Value();
  plan.low = output.MinValue * plan.slope + plan.intercept;
  plan.high = output.MaxValue * plan.slope + plan.intercept;
  plan.step = plan.slope;
  return plan;
}

double MissingPercent(const TFilePlan& plan) {
  if (!plan.counts) return 0;
  const auto& c = *plan.counts;
  const std::uint64_t valid = c.kept + c.rounded + c.below + c.above;
  return valid == 0 ? 0 : 100.0 * double(c.below + c.above) / double(valid);
}

std::string PlanText(const TFilePlan& plan) {
  char text[512];
  int n = std::snprintf(text, sizeof text, "type %d", plan.input_type);
  if (plan.output_type != plan.input_type) n += std::snprintf(text + n, sizeof text - n, " -> %d", plan.output_type);
  n += std::snprintf(text + n, sizeof text - n, ", range %.10g .. %.10g, step %.10g", plan.low, plan.high, plan.step);
  if (plan.counts) {
    const auto& c = *plan.counts;
    std::snprintf(text + n, sizeof text - n,
                  "; kept %llu, rounded %llu (by at most %.6g), below %llu, above %llu, already missing %llu; "
                  "%.4g %% of the valid pixels become missing",
                  static_cast<unsigned long long>(c.kept), static_cast<unsigned long long>(c.rounded),
                  c.max_rounding_change, static_cast<unsigned long long>(c.below),
                  static_cast<unsigned long long>(c.above), static_cast<unsigned long long>(c.already_missing),
                  MissingPercent(plan));
  }
  return text;
}

nlohmann::ordered_json PlanJson(const TFilePlan& plan) {
  nlohmann::ordered_json object = {{"slope", plan.slope},   {"intercept", plan.intercept},
                           {"output_type", plan.output_type}, {"range", {plan.low, plan.high}},
                           {"step", plan.step}};
  if (plan.counts) {
    const auto& c = *plan.counts;
    object["kept"] = c.kept;
    object["rounded"] = c.rounded;
    object["max_rounding_change"] = c.max_rounding_change;
    object["below"] = c.below;
    object["above"] = c.above;
    object["already_missing"] = c.already_missing;
  }
  return object;
}

}  // namespace pentrel::cli
