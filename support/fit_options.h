// The fit options that pentrel and idainfo share: --fit, --fit-range LOW
// HIGH and --fit-exact, one rule for both programs, and the JSON form of a
// fitted scaling.
#pragma once

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "pentrel/analysis/fit.h"

namespace pentrel::tools {

struct FitRequest {
  bool fit = false;  // --fit, or --fit-range, which asks for a fit of its own
  bool exact = false;
  std::vector<std::string> range_texts;  // --fit-range LOW HIGH as typed
  std::optional<ValueRange> range;       // the range given, as the header holds it
};

// Adds --fit, --fit-range and --fit-exact to `app`.
void AddFitOptions(CLI::App& app, FitRequest& request);

// Whether any of the three options was given.
bool FitAsked(const FitRequest& request);

// Completes the request once parsed: --fit-range fits without --fit,
// --fit-exact needs one of them, and LOW and HIGH are numbers the header
// holds, LOW below HIGH. Returns a usage error's text.
std::optional<std::string> CheckFitOptions(FitRequest& request);

// Why a typed number cannot be a header real: "'TEXT' is beyond 1.7e38,
// the largest the header holds".
std::string BeyondTheHeader(const std::string& text);

// The fitted scaling as JSON: slope, intercept, step ("round" or
// "finest"), range and finest_step.
nlohmann::ordered_json FitJson(const FittedScaling& scaling, bool exact);

}  // namespace pentrel::tools
