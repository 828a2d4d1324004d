// The quick-look: a reduced read of an image and its display colours.
#include <algorithm>
#include <cmath>

#include "pentrel/analysis/analysis.h"
#include "pentrel/analysis/detail/pixels.h"
#include "pentrel/platform/file.h"

namespace pentrel {

using namespace analysis_detail;

TQuickLook ReadQuickLook(TIdaImg& image, int max_side) {
  TFile file = OpenPixels(image);
  const TIdaHeader& h = image.Current();
  TQuickLook look;
  // Leaves before the step is computed, so an image without pixels gives a look with no raw
  // values.
  if (PixelCount(h) == 0) {
    file.Close();
    return look;
  }
  const int side = std::max<int>(h.Rows, h.Columns);
  // A max_side of 0 or less counts as 1, which keeps the division below defined.
  const int limit = std::max(max_side, 1);
  // Rounded up, so that the longer side fits the limit: 1000 pixels with a limit of 300 give step
  // 4 and 250 shown. Both directions share the step, which keeps the proportions.
  look.step = (side + limit - 1) / limit;
  look.rows = (h.Rows - 1) / look.step + 1;
  look.columns = (h.Columns - 1) / look.step + 1;
  look.raw.resize(static_cast<std::size_t>(look.rows) * static_cast<std::size_t>(look.columns));

  const auto columns = static_cast<std::size_t>(h.Columns);
  const auto step = static_cast<std::size_t>(look.step);
  if (look.step == 1) {
    file.ReadExactlyAt(kHeaderSize, look.raw.data(), look.raw.size());
  } else {
    // One read per row shown, the whole row: reading only the columns shown
    // would cost a call per pixel.
    std::vector<std::uint8_t> row(columns);
    std::uint8_t* out = look.raw.data();
    for (int r = 0; r < look.rows; ++r) {
      const std::int64_t source_row = std::int64_t{r} * look.step;
      file.ReadExactlyAt(kHeaderSize + source_row * h.Columns, row.data(), columns);
      // Takes as many bytes as look.columns counts, so `out` fills look.raw exactly: 10 columns at
      // step 4 give columns 0, 4 and 8, and (10 - 1) / 4 + 1 is 3.
      for (std::size_t c = 0; c < columns; c += step) *out++ = row[c];
    }
  }
  file.Close();
  return look;
}

// The grey scale runs from the lowest to the highest valid value present in the look, not in the
// full image, so pixels skipped by the reduction do not affect it.
std::array<std::uint32_t, 256> RawColours(const TQuickLook& look, const TIdaHeader& current,
                                          const TScalingPlan* plan) {
  std::array<bool, 256> shown{};
  for (const std::uint8_t b : look.raw) shown[b] = true;
  const RawValues raw(current);
  double low = 0, high = 0;
  bool any = false;
  for (int b = current.MinValue; b <= current.MaxValue; ++b) {
    if (!shown[static_cast<std::size_t>(b)]) continue;
    const double value = raw.Physical(b);
    low = any ? std::min(low, value) : value;
    high = any ? std::max(high, value) : value;
    any = true;
  }
  std::array<std::uint32_t, 256> colours{};
  for (int b = 0; b < 256; ++b) {
    const auto at = static_cast<std::size_t>(b);
    // Tested before the plan, so a pixel already missing keeps its own colour whatever the plan
    // says.
    if (!raw.IsValid(b)) {
      colours[at] = kMissingColour;
    } else if (plan && (plan->outcome_by_raw[at] == TPixelOutcome::kBelow ||
                        plan->outcome_by_raw[at] == TPixelOutcome::kAbove)) {
      colours[at] = kBecomeMissingColour;
    } else {
      // A look with a single valid value has no width to divide by and gets 0.5, which is grey
      // 128. Otherwise, with 10 .. 20 shown, 12.5 has share 0.25 and grey 64. The clamp below
      // covers raw values absent from the look, which may lie outside low .. high.
      const double share = high > low ? (raw.Physical(b) - low) / (high - low) : 0.5;
      const auto grey = static_cast<std::uint32_t>(std::lround(std::clamp(share, 0.0, 1.0) * 255));
      colours[at] = 0xFF000000u | grey << 16 | grey << 8 | grey;
    }
  }
  return colours;
}

// The colours are worked out once per raw value and then looked up for each pixel; `plan` may be
// null, and then no pixel is marked as becoming missing.
std::vector<std::uint32_t> QuickLookColours(const TQuickLook& look, const TIdaHeader& current,
                                            const TScalingPlan* plan) {
  const auto table = RawColours(look, current, plan);
  std::vector<std::uint32_t> pixels(look.raw.size());
  std::transform(look.raw.begin(), look.raw.end(), pixels.begin(),
                 [&](std::uint8_t b) { return table[b]; });
  return pixels;
}

}  // namespace pentrel
