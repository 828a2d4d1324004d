/*
 * The nested braces build the JSON: a list of pairs that each start with a string becomes an
 * object, while the two bare numbers under "range" become an array.
 */
#include "support/plan_json.h"

namespace pentrel::tools {

nlohmann::ordered_json PlanJson(const TScalingPlan& plan) {
  return {{"slope", plan.slope},
          {"intercept", plan.intercept},
          {"output_type", plan.output_type},
          {"range", {plan.range_low, plan.range_high}},
          {"step", plan.step},
          {"kept", plan.kept},
          {"rounded", plan.rounded},
          {"max_rounding_change", plan.max_rounding_change},
          {"below", plan.below},
          {"above", plan.above},
          {"already_missing", plan.already_missing}};
}

}  // namespace pentrel::tools
