/*
 * Turns a file's header and pixel histogram into a fitted scaling and a conversion plan, then
 * merges several files into one common fit. Library exceptions end up as text in the result, so
 * one file that fails does not stop the others. A result is read in order: without a scaling, the
 * error says why the fit failed; with a scaling but no plan, it says why the plan failed. The text
 * and JSON writers both rely on that order.
 */
#include "fit_report.h"

#include <cstdio>

#include "support/plan_json.h"
#include "pentrel/platform/errors.h"
#include "pentrel/platform/text.h"

namespace pentrel::tools {

namespace {

constexpr const char* kNoValidPixel = "no valid pixel to fit";

std::string Short(double value) {
  // Six significant digits with sign and exponent take at most 13 characters, so 32 are enough;
  // 0.1234567 becomes "0.123457".
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

const char* StepName(const FitRequest& request) {
  return request.exact ? "finest step" : "round step";
}

// Writes `error` only on failure, so the caller tests the returned optional rather than the text.
std::optional<FittedScaling> Fit(const FitRequest& request, const ValueRange& range,
                                 std::string& error) {
  try {
    return FitScaling(range, request.exact ? FitStep::kExact : FitStep::kRound);
  } catch (const Exception& e) {
    error = e.what();
    return std::nullopt;
  }
}

std::string ScalingText(const FittedScaling& scaling) {
  return "slope " + FitText(scaling.slope) + ", intercept " + FitText(scaling.intercept);
}

}  // namespace

FileFit FitFile(const FitRequest& request, const TIdaHeader& current,
                const TRawHistogram& histogram) {
  FileFit fit;
  fit.valid = ValidValueRange(current, histogram);
  // A requested range wins even when the file has no valid pixel; `fit.valid` still keeps the
  // file's own range, which FitTogether counts by.
  const std::optional<ValueRange> range = request.range ? request.range : fit.valid;
  if (!range) {
    fit.error = kNoValidPixel;
    return fit;
  }
  fit.scaling = Fit(request, *range, fit.error);
  if (!fit.scaling) return fit;
  try {
    fit.plan = PlanScaling(current, histogram, fit.scaling->slope, fit.scaling->intercept);
  } catch (const Exception& e) {
    // The scaling stays set here, so it is still reported beside the plan's error.
    fit.error = e.what();
  }
  return fit;
}

FileFit UnreadFit(const std::string& read_error) {
  FileFit fit;
  // With `valid` left empty, FitTogether neither counts this file nor widens the common range by
  // it.
  fit.error = read_error;
  return fit;
}

CommonFit FitTogether(const FitRequest& request, const std::vector<FileFit>& fits) {
  CommonFit common;
  std::optional<ValueRange> range = request.range;
  for (const FileFit& fit : fits) {
    if (!fit.valid) continue;
    // Counted before the requested range is looked at, so the count means files with valid pixels
    // in both cases. It can be 0 beside a scaling fitted to a requested range.
    ++common.files;
    if (request.range) continue;
    if (range)
      range->Include(*fit.valid);
    else
      range = fit.valid;
  }
  if (!range) {
    common.error = kNoValidPixel;
    return common;
  }
  common.scaling = Fit(request, *range, common.error);
  return common;
}

void PrintFileFit(const FitRequest& request, const FileFit& fit) {
  if (!fit.scaling) {
    std::printf("Fit:          error: %s\n", fit.error.c_str());
    return;
  }
  const FittedScaling& s = *fit.scaling;
  std::printf("Fit:          %s (%s; %s %s .. %s)\n", ScalingText(s).c_str(), StepName(request),
              request.range ? "--fit-range" : "valid range", Short(s.range.low).c_str(),
              Short(s.range.high).c_str());
  if (fit.plan)
    std::printf("              %s\n", PlanSummary(*fit.plan, '.').c_str());
  else
    std::printf("              error: %s\n", fit.error.c_str());
}

void PrintCommonFit(const FitRequest& request, const CommonFit& fit) {
  if (!fit.scaling) {
    std::printf("Common fit:   error: %s\n", fit.error.c_str());
    return;
  }
  const FittedScaling& s = *fit.scaling;
  std::printf("Common fit:   %s (%s; %s %s .. %s of %d files)\n", ScalingText(s).c_str(),
              StepName(request), request.range ? "--fit-range" : "valid range",
              Short(s.range.low).c_str(), Short(s.range.high).c_str(), fit.files);
}

nlohmann::ordered_json FileFitJson(const FitRequest& request, const FileFit& fit) {
  if (!fit.scaling) return {{"error", fit.error}};
  auto json = FitJson(*fit.scaling, request.exact);
  if (fit.plan)
    json["plan"] = support::PlanJson(*fit.plan);
  else
    json["plan_error"] = fit.error;
  return json;
}

nlohmann::ordered_json CommonFitJson(const FitRequest& request, const CommonFit& fit) {
  if (!fit.scaling) return {{"error", fit.error}, {"files", fit.files}};
  auto json = FitJson(*fit.scaling, request.exact);
  json["files"] = fit.files;
  return json;
}

}  // namespace pentrel::tools
