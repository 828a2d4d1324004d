// What a new scaling does to an image, computed from the histogram of its
// raw values: one pass over the pixels, then any number of candidate
// scalings without touching the file again. Also a reduced read of an image
// for display, and the colours it is shown with.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pentrel/format/header.h"
#include "pentrel/format/real48.h"
#include "pentrel/image/idaimg.h"
#include "pentrel/platform/text.h"

namespace pentrel {

// Pixel counts by raw value.
using TRawHistogram = std::array<std::uint64_t, 256>;

// The histogram of every pixel of the attached image `image` (one pass over
// the pixel area of its file, read in large blocks). The image needs to be
// attached and valid, not open: the file is read through a handle of its
// own, so rows that the component still holds back are not seen. Errors:
// "No valid image attached", the file's open errors, and "Read beyond end
// of file" for a file shorter than its pixel area. A negative row or column
// count gives no pixels.
TRawHistogram ReadHistogram(TIdaImg& image);

// The input's statistics under its current scaling (`current`: the header
// with type defaults applied, as TIdaImg::Current holds it). Physical values
// are those ReadRow gives. Minimum .. standard deviation (of the population)
// are empty when no pixel is valid.
struct TImageStats {
  std::uint64_t valid = 0;
  std::uint64_t missing = 0;
  std::optional<double> min, max, mean, stddev;
};
TImageStats Statistics(const TIdaHeader& current, const TRawHistogram& histogram);

// What a converted pixel of a given input raw value turns into.
enum class TPixelOutcome : std::uint8_t {
  kAlreadyMissing,  // outside the input's valid range: written as the output's missing value
  kKept,            // physical value changed by at most 1e-9 of the new step
  kRounded,         // changed by more (at most half a step)
  kBelow,           // below the new range: becomes missing
  kAbove,           // above the new range: becomes missing
};

// What converting to a new scaling does, pixel for pixel as the conversion
// writes it: the outcome counts add up to all pixels.
struct TScalingPlan {
  double slope = 0, intercept = 0;  // as Real48 holds them
  int input_type = 0;
  int output_type = 0;        // ConvertedHeader's type
  bool type_changes = false;  // output_type differs from input_type
  TIdaHeader output_header;   // ConvertedHeader's result
  // Physical values of the output's lowest and highest valid raw value, the
  // smaller first (a negative slope swaps them).
  double range_low = 0, range_high = 0;
  double step = 0;  // the new slope's magnitude
  std::uint64_t kept = 0;
  std::uint64_t rounded = 0;
  double max_rounding_change = 0;  // of a rounded pixel (0 when none is)
  std::uint64_t below = 0;
  std::uint64_t above = 0;
  std::uint64_t already_missing = 0;
  TRawHistogram output_histogram{};  // the written output's raw values

  // By input raw value: its outcome and the output raw value written for it.
  std::array<TPixelOutcome, 256> outcome_by_raw{};
  std::array<std::uint8_t, 256> output_raw{};

  std::uint64_t BecomeMissing() const { return below + above; }
  std::uint64_t Valid() const { return kept + rounded + below + above; }
};

// The plan for `slope` and `intercept`, rounded to Real48 as the conversion
// does. The output header is ConvertedHeader's (type 200 when the input
// type's fixed scaling would not read the new one back); an input pixel
// outside the input's valid range is written as the output's missing value;
// a valid one as TIdaImg::WriteRow writes its physical value under the
// output's scaling and range. Errors are the conversion's, in its order:
// "Floating point overflow" for a value Real48 cannot hold, then "Floating
// point division by zero" for a slope that Real48 holds as 0.
TScalingPlan PlanScaling(const TIdaHeader& current, const TRawHistogram& histogram, double slope,
                         double intercept);

// The same from the texts a user typed, converted as the conversion converts
// them: the slope text, its Real48, the intercept text, its Real48, then the
// zero slope. A text that is not a number raises "'<text>' is not a valid
// floating point value".
TScalingPlan PlanScaling(const TIdaHeader& current, const TRawHistogram& histogram,
                         const std::string& slope_text, const std::string& intercept_text,
                         char decimal_separator = DecimalSeparator());

// The largest rounding change as texts show it. The values it is the
// difference of hold 40 significant bits, so near the magnitude of the new
// range's ends they lie a resolution of 2^(exponent - 39) apart: a change
// below that resolution is 0, any other the shortest decimal within half
// of it (0.0015625 for a change of 0.001562499999181 among values near 1).
double ShownRoundingChange(const TScalingPlan& plan);

// The new range as texts show it: its ends from the decimals that the
// slope and intercept show as (Real48Decimal), 2.53 for raw 253 under the
// Real48 nearest 0.01 rather than 2.5300000000013; texts print them with
// FloatToStr's 15 digits. Low end first.
std::pair<double, double> ShownRange(const TScalingPlan& plan);

// The plan in one line for a person, the range as ShownRange gives it, the
// step as Real48Text shows it and the rounding change as
// ShownRoundingChange gives it:
// "New range -0.3 .. 0.965, step 0.005: 106004 of 114000 valid pixels
// (93.0 %) become missing, largest rounding change 0.0025; written as type
// 200 (type 6 keeps a fixed scaling)".
std::string PlanSummary(const TScalingPlan& plan, char decimal_separator = DecimalSeparator());

// A reduced copy of the image for display: every `step`-th pixel of every
// `step`-th row, starting at row and column 0, step the smallest one that
// keeps both sides at most `max_side` (at least 1). Only the rows shown are
// read. Errors as ReadHistogram's.
struct TQuickLook {
  int rows = 0, columns = 0, step = 1;
  std::vector<std::uint8_t> raw;  // rows x columns raw values, row by row
};
TQuickLook ReadQuickLook(TIdaImg& image, int max_side);

// Quick-look colours as 0xAARRGGBB (alpha always 0xFF): physical values on a
// grey ramp from black (the smallest physical value shown) to white (the
// largest), missing pixels in kMissingColour and, with a plan, the valid
// pixels that it turns missing in kBecomeMissingColour.
inline constexpr std::uint32_t kMissingColour = 0xFF2850C8;        // blue
inline constexpr std::uint32_t kBecomeMissingColour = 0xFFFF3C1E;  // red-orange

// The colour of each raw value for a quick-look whose raw values are `look`.
std::array<std::uint32_t, 256> RawColours(const TQuickLook& look, const TIdaHeader& current,
                                          const TScalingPlan* plan);
// The colour of each quick-look pixel, row by row.
std::vector<std::uint32_t> QuickLookColours(const TQuickLook& look, const TIdaHeader& current,
                                            const TScalingPlan* plan);

}  // namespace pentrel
