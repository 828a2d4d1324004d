// The plan of a conversion as the JSON object that idainfo --plan and the
// command line's --json print; scripts rely on its members and their order.
#pragma once

#include <nlohmann/json.hpp>

#include "pentrel/analysis/analysis.h"

namespace pentrel::tools {

nlohmann::ordered_json PlanJson(const TScalingPlan& plan);

}  // namespace pentrel::tools
