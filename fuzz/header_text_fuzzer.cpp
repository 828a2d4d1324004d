// Header values through every text the tools print: any header, and any
// slope and intercept a user types, give texts or the system's own errors,
// never an escaping error from the text itself. The texts of header reals
// read back to the same Real48; the fitted scaling's texts read back to
// the fitted values.
//
// Input: 16 bytes, two doubles (the typed slope and intercept, any bit
// pattern), then the image file (a header of 512 bytes, padded with zero
// bytes when shorter, and its pixels).
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "fuzz_support.h"
#include "pentrel/analysis/analysis.h"
#include "pentrel/analysis/fit.h"
#include "pentrel/format/header.h"
#include "pentrel/format/real48.h"
#include "pentrel/image/check.h"
#include "pentrel/image/idaimg.h"
#include "pentrel/platform/errors.h"
#include "pentrel/platform/text.h"

namespace {

using pentrel::fuzz::Finding;

// The text of a header real reads back to the same Real48 value (bytes
// with exponent 0 all stand for 0, whatever their other bytes).
void CheckRealText(const pentrel::Real48& value) {
  const std::string text = pentrel::Real48Text(value, '.');
  if (pentrel::Real48::FromValue(pentrel::StrToFloat(text, '.')).Value() != value.Value())
    Finding();
}

// A fitted value's text reads back, with the C++ conversions, to the value.
void CheckFitText(double value) {
  const std::string text = pentrel::FitText(value);
  double back = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), back);
  if (error != std::errc() || end != text.data() + text.size()) Finding();
  if (pentrel::Real48::FromValue(back) != pentrel::Real48::FromValue(value)) Finding();
}

// A typed number as a person types it: the shortest text of the double.
std::string Typed(double value) {
  char text[40];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

// The texts of a plan, as idainfo --plan and pentrel -n print them.
void PlanTexts(const pentrel::TScalingPlan& plan) {
  pentrel::PlanSummary(plan, '.');
  pentrel::PlanSummary(plan, ',');
  const auto [low, high] = pentrel::ShownRange(plan);
  pentrel::FloatToStr(low, '.');
  pentrel::FloatToStr(high, '.');
  pentrel::FloatToStr(pentrel::ShownRoundingChange(plan), '.');
  pentrel::Real48Text(plan.slope, '.');
  pentrel::Real48Text(plan.intercept, '.');
  pentrel::Real48Text(plan.step, '.');
}

void Analyse(pentrel::TIdaImg& image, const std::string& slope, const std::string& intercept) {
  const auto& h = image.Current();
  pentrel::TRawHistogram histogram{};
  try {
    histogram = pentrel::ReadHistogram(image);
  } catch (const pentrel::Exception&) {
    return;  // a file too short for its pixels: idainfo says so
  }
  const auto stats = pentrel::Statistics(h, histogram);
  for (const auto& value : {stats.min, stats.max, stats.mean, stats.stddev}) {
    if (value) pentrel::FloatToStr(*value, '.');
  }
  try {
    PlanTexts(pentrel::PlanScaling(h, histogram, slope, intercept, '.'));
  } catch (const pentrel::Exception&) {
  }
  const auto range = pentrel::ValidValueRange(h, histogram);
  if (!range) return;
  for (const auto step : {pentrel::FitStep::kRound, pentrel::FitStep::kExact}) {
    pentrel::FittedScaling fit;
    try {
      fit = pentrel::FitScaling(*range, step);
    } catch (const pentrel::Exception&) {
      continue;
    }
    CheckFitText(fit.slope);
    CheckFitText(fit.intercept);
    try {
      PlanTexts(pentrel::PlanScaling(h, histogram, fit.slope, fit.intercept));
    } catch (const pentrel::Exception&) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = pentrel::fuzz::WorkFolder() + "/header.img";
  if (size < 16) return 0;
  double typed[2];
  std::memcpy(typed, data, sizeof typed);
  std::vector<std::uint8_t> file(data + 16, data + size);
  if (file.size() < pentrel::kHeaderSize) file.resize(pentrel::kHeaderSize, 0);
  pentrel::fuzz::WriteFile(path, file.data(), file.size());

  pentrel::TIdaImg image;
  try {
    image.SetFileName(path);
  } catch (const pentrel::Exception&) {
    return 0;
  }
  // idainfo FILE: every field, the check's problems and the extent.
  const pentrel::TIdaHeader& h = image.HeaderRecord();
  for (const auto& field : pentrel::HeaderFields()) {
    const auto value = pentrel::HeaderFieldValue(h, field);
    if (const auto* real = std::get_if<double>(&value)) pentrel::Real48Text(*real, '.');
  }
  for (const auto* real : {&h.CenterLat, &h.CenterLon, &h.RefColumn, &h.RefRow, &h.CellWidth,
                           &h.CellHeight, &h.Parallel1, &h.Parallel2, &h.Slope, &h.Intercept})
    CheckRealText(*real);
  pentrel::CheckImage(image);
  if (image.Status() != pentrel::TImgStatus::imgValid) return 0;
  CheckRealText(image.Current().Slope);
  CheckRealText(image.Current().Intercept);
  if (image.HasExtent()) {
    for (const double v : {image.MinLon(), image.MaxLon(), image.MinLat(), image.MaxLat()})
      pentrel::Real48Text(v, '.');
  }
  // idainfo --stats, --plan and --fit; pentrel -n and --fit.
  Analyse(image, Typed(typed[0]), Typed(typed[1]));
  return 0;
}
