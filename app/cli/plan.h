// What converting one file to a new scaling would do, for the dry run, the
// --max-missing guard and the JSON lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace pentrel::cli {

struct TFilePlan {
  int input_type = 0;
  int output_type = 0;
  double slope = 0, intercept = 0;  // as the output holds them
  double low = 0, high = 0, step = 0;  // the new representable range
  // The outcome counts over all pixels, when the pixels were analysed.
  struct TCounts {
    std::uint64_t kept = 0, rounded = 0, below = 0, above = 0, already_missing = 0;
    double max_rounding_change = 0;
  };
  std::optional<TCounts> counts;
};

// Reads the image at `input` once. Raises the file errors of attaching it,
// "No valid image attached" for a file that is not a valid image, and the
// arithmetic errors the conversion would meet with this scaling.
TFilePlan PlanFile(const std::string& input, double slope, double intercept);

// The percentage of the valid pixels that would become missing; 0 when no
// pixel is valid.
double MissingPercent(const TFilePlan& plan);

// One line: type, new range and step, and the counts.
std::string PlanText(const TFilePlan& plan);

nlohmann::ordered_json PlanJson(const TFilePlan& plan);

}  // namespace pentrel::cli
