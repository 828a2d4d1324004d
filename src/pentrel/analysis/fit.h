// A scaling chosen for a range of physical values: written as type 200
// (raw 0..253, missing 254), it holds every value of the range, so that a
// conversion to it turns no valid pixel of the range missing and moves each
// one by at most half a step.
#pragma once

#include <optional>
#include <string>

#include "pentrel/analysis/analysis.h"
#include "pentrel/format/header.h"

namespace pentrel {

// A closed range of physical values, low <= high.
struct ValueRange {
  double low = 0, high = 0;

  // Widens the range to hold `other` as well.
  void Include(const ValueRange& other);
};

// The physical values of the valid pixels of an image (as ReadRow gives
// them), from the lowest to the highest; empty when no pixel is valid.
std::optional<ValueRange> ValidValueRange(const TIdaHeader& current,
                                          const TRawHistogram& histogram);

// A range typed by a user, its ends as the header's reals hold them: the
// scaling then holds the typed ends as a header would, rather than the
// double nearest the decimal text, which Real48 may hold a hair above or
// below it (so that -0.2 .. 0.8 gives an intercept of -0.2, not a step
// below it).
ValueRange HeldRange(const ValueRange& typed);

enum class FitStep {
  // The smallest of 1, 2, 2.5, 4 and 5 x 10^k whose 254 raw values cover
  // the range from an intercept that is a multiple of the step: scalings
  // such as slope 0.004, intercept -0.2.
  kRound,
  // The finest step, (high - low) / 253, raised as little as Real48 needs
  // so that high still falls on raw 253 at most; the intercept is low, or
  // the Real48 just below it.
  kExact,
};

struct FittedScaling {
  double slope = 0, intercept = 0;  // as Real48 holds them
  ValueRange range;                 // the range it was fitted to
  // (high - low) / 253, the finest step that covers the range; for a range
  // of one value, that of the width it was fitted as.
  double finest_step = 0;
};

// The number of raw values above 0 of a fitted scaling: type 200's valid
// raw values are 0 .. 253.
inline constexpr int kFitTopRaw = 253;

// The scaling of `step` kind for `range`. Every value of the range lands
// on a raw value of 0 .. 253 as the conversion computes it (checked with
// the conversion's own arithmetic, not only on paper). A range of one
// value v is fitted as if it were |v| wide (1 wide for 0), so that v
// keeps a step of its own size. Raises "Floating point overflow" for a
// range whose scaling Real48 cannot hold, and "Invalid floating point
// operation" for a range that is not finite or has low above high.
FittedScaling FitScaling(const ValueRange& range, FitStep step);

// The text of a slope or intercept as Real48 holds it, as a fitted scaling
// is shown and typed: the shortest decimal ('.' as separator) that reads
// back to the same Real48, "0.004" rather than 0.0040000000000004.
std::string FitText(double value);

}  // namespace pentrel
