// What converting one file to a new scaling would do, for the dry run, the
// --max-missing guard and the JSON lines: the analysis of the file's
// histogram.
#pragma once

#include <string>

#include "pentrel/analysis/analysis.h"

namespace pentrel::cli {

// Reads the image at `input` once and plans the conversion to the slope and
// intercept texts. Raises what the conversion would: the file errors of
// attaching it, InvalidImageError (FileErrors whose path is `input`), the
// number and arithmetic errors of the scaling.
TScalingPlan PlanFile(const std::string& input, const std::string& slope_text,
                      const std::string& intercept_text, char decimal_separator);

// The percentage of the valid pixels that would become missing; 0 when no
// pixel is valid.
double MissingPercent(const TScalingPlan& plan);

}  // namespace pentrel::cli
