// idainfo --fit: the scaling fitted to each file's valid pixels (or to
// --fit-range), what converting the file to it would do, and for several
// files the one scaling that fits them all.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "pentrel/analysis/analysis.h"
#include "pentrel/analysis/fit.h"
#include "support/fit_options.h"

namespace pentrel::tools {

// One file's fit: the range it covers, the scaling, and the plan of the
// conversion to it; or why there is none.
struct FileFit {
  std::optional<ValueRange> valid;  // the file's valid range
  std::optional<FittedScaling> scaling;
  std::optional<TScalingPlan> plan;
  std::string error;
};

// The fit of an image whose pixels were counted into `histogram`.
FileFit FitFile(const FitRequest& request, const TIdaHeader& current,
                const TRawHistogram& histogram);
// The fit of an image whose pixels could not be counted.
FileFit UnreadFit(const std::string& read_error);

// The fit of several files together: the union of their valid ranges, or
// --fit-range; nothing when no file has a valid pixel.
struct CommonFit {
  std::optional<FittedScaling> scaling;
  int files = 0;
  std::string error;
};
CommonFit FitTogether(const FitRequest& request, const std::vector<FileFit>& fits);

void PrintFileFit(const FitRequest& request, const FileFit& fit);
void PrintCommonFit(const FitRequest& request, const CommonFit& fit);
nlohmann::ordered_json FileFitJson(const FitRequest& request, const FileFit& fit);
nlohmann::ordered_json CommonFitJson(const FitRequest& request, const CommonFit& fit);

}  // namespace pentrel::tools
