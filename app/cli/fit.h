// The fitted scaling of a run: the valid range of every input read first,
// then one scaling for all of them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pentrel/analysis/fit.h"

namespace pentrel::cli {

// The physical range of the valid pixels of the image at `input`, empty
// when none is valid. Raises the errors of attaching and reading it, and
// "No valid image attached".
std::optional<ValueRange> ReadValidRange(const std::string& input);

// The scaling of a run and what it came from.
struct TRunFit {
  FittedScaling scaling;
  int files = 0;  // the inputs whose range it covers (0 for --fit-range)
};

// "slope 0.004, intercept -0.2 (round step; valid range -0.2 .. 0.8 of 3
// files)".
std::string FitDescription(const TRunFit& fit, bool exact);

}  // namespace pentrel::cli
