/*
 * Registers the fit options, checks them after parsing and writes a fitted scaling as JSON.
 * AddFitOptions binds the parser to the fields of a FitRequest, which must therefore outlive the
 * parse. CheckFitOptions comes next: it converts the typed ends and is what fills in `range`.
 * FitAsked gives the same answer before and after that check.
 */
#include "support/fit_options.h"

#include <cmath>
#include <utility>

#include "pentrel/format/real48.h"
#include "pentrel/platform/errors.h"
#include "pentrel/platform/text.h"

namespace pentrel::tools {

std::string BeyondTheHeader(const std::string& text) {
  return "'" + text + "' is beyond 1.7e38, the largest the header holds";
}

void AddFitOptions(CLI::App& app, FitRequest& request) {
  app.add_flag("--fit", request.fit);
  app.add_option("--fit-range", request.range_texts)->expected(2)->allow_extra_args(false);
  app.add_flag("--fit-exact", request.exact);
}

bool FitAsked(const FitRequest& request) {
  return request.fit || request.exact || !request.range_texts.empty();
}

std::optional<std::string> CheckFitOptions(FitRequest& request) {
  // Settled before the next test, so that --fit-range with --fit-exact passes without --fit.
  request.fit = request.fit || !request.range_texts.empty();
  if (request.exact && !request.fit) return "--fit-exact needs --fit or --fit-range";
  if (request.range_texts.empty()) return std::nullopt;
  const std::string& low_text = request.range_texts[0];
  const std::string& high_text = request.range_texts[1];
  double low = 0, high = 0;
  try {
    low = StrToFloat(low_text);
    high = StrToFloat(high_text);
  } catch (const Exception& e) {
    return std::string("--fit-range: ") + e.what();
  }
  // Equal ends are refused too, as are infinities and NaN, which a plain comparison would not
  // fully catch.
  if (!(std::isfinite(low) && std::isfinite(high) && low < high))
    return "--fit-range: " + low_text + " " + high_text + " is no range (LOW below HIGH)";
  // Both ends as the header holds them: beyond its range they cannot be.
  for (const auto& [value, text] : {std::pair{low, low_text}, std::pair{high, high_text}}) {
    try {
      // The result is dropped; the call is made for the EMathError it throws when the value does
      // not fit.
      Real48::FromValue(value);
    } catch (const EMathError& e) {
      return "--fit-range: " + std::string(e.what()) + " (" + BeyondTheHeader(text) + ")";
    }
  }
  request.range = HeldRange(ValueRange{low, high});
  return std::nullopt;
}

nlohmann::ordered_json FitJson(const FittedScaling& scaling, bool exact) {
  return {{"slope", scaling.slope},
          {"intercept", scaling.intercept},
          {"step", exact ? "finest" : "round"},
          {"range", {scaling.range.low, scaling.range.high}},
          {"finest_step", scaling.finest_step}};
}

}  // namespace pentrel::tools
