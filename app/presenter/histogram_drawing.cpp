#include "app/presenter/histogram_drawing.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "pentrel/image/scaling.h"

namespace pentrel {

HistogramDrawing DrawHistogram(const HistogramData& data, int width, int height, int line_height,
                               const std::function<int(const std::string&)>& text_width) {
  HistogramDrawing drawing;
  const TIdaHeader& current = data.current;
  const TRawHistogram& histogram = data.counts;
  const std::optional<TScalingPlan>& plan = data.plan;
  // Bars above, two range brackets and the axis numbers below.
  const int bars_left = 8, bars_top = 4;
  const int bars_width = width - 16;
  const int bars_height = height - 8 - 3 * line_height - 8;
  if (bars_width < 8 || bars_height < 8) return drawing;
  const int bars_right = bars_left + bars_width - 1;
  const int bars_bottom = bars_top + bars_height - 1;

  // The values of the valid bytes as the conversion reads them.
  PixelScaling scaling;
  scaling.Reset(current);
  const std::array<double, 256>& values = scaling.ReadTable();
  const double slope = current.Slope.Value();
  auto physical = [&](int raw) { return values[static_cast<std::size_t>(raw)]; };
  const double current_low = std::min(physical(current.MinValue), physical(current.MaxValue));
  const double current_high = std::max(physical(current.MinValue), physical(current.MaxValue));
  double low = current_low;
  double high = current_high;
  if (plan) {
    low = std::min(low, plan->range_low);
    high = std::max(high, plan->range_high);
  }
  if (!(high > low)) {
    low -= 1;
    high += 1;
  }
  const double margin = (high - low) * 0.03;
  low -= margin;
  high += margin;
  auto x_of = [&](double value) { return bars_left + (value - low) / (high - low) * bars_width; };

  std::uint64_t tallest = 0;
  for (int raw = current.MinValue; raw <= current.MaxValue; ++raw)
    tallest = std::max(tallest, histogram[raw]);

  // Where the new range leaves values out, the background says so.
  if (plan) {
    drawing.shades.push_back({double(bars_left), double(bars_top),
                              x_of(plan->range_low) - bars_left, double(bars_height),
                              kLeftOutShade});
    drawing.shades.push_back({x_of(plan->range_high), double(bars_top),
                              bars_right - x_of(plan->range_high), double(bars_height),
                              kLeftOutShade});
  }
  // Each bar covers whole pixel columns from the edge it shares with the
  // bar below to the one it shares with the bar above, both computed once:
  // neighbouring bars meet without a gap or an overlap at any width.
  auto edge = [&](int raw) {  // between raw and raw + 1
    return static_cast<int>(std::lround(x_of(physical(raw) + slope / 2)));
  };
  // The first valid byte has no valid byte below it (the table holds -1
  // there, or nothing below byte 0): its outer edge comes from its own value.
  auto lower_edge = [&](int raw) {
    return raw > current.MinValue ? edge(raw - 1)
                                  : static_cast<int>(std::lround(x_of(physical(raw) - slope / 2)));
  };
  for (int raw = current.MinValue; raw <= current.MaxValue && tallest > 0; ++raw) {
    const std::uint64_t count = histogram[raw];
    if (count == 0) continue;
    const int h =
        std::max(1, static_cast<int>(std::lround(static_cast<double>(count) /
                                                 static_cast<double>(tallest) * bars_height)));
    const TPixelOutcome outcome = plan ? plan->outcome_by_raw[raw] : TPixelOutcome::kKept;
    const bool lost = outcome == TPixelOutcome::kBelow || outcome == TPixelOutcome::kAbove;
    const int a = lower_edge(raw), b = edge(raw);
    const int left = std::min(a, b);
    const int right = std::max({a, b, left + 1});  // at least one column
    drawing.bars.push_back(
        {left, bars_bottom + 1 - h, right - left, h, lost ? kBecomeMissingColour : kBarColour});
  }
  drawing.has_axis = true;
  drawing.axis_left = bars_left;
  drawing.axis_right = bars_right;
  drawing.axis_y = bars_bottom;

  // A bracket under the bars from `from` to `to`, with its name.
  auto bracket = [&](double from, double to, int y, std::uint32_t colour, const std::string& name) {
    const double left = x_of(from);
    const double right = x_of(to);
    drawing.brackets.push_back({left, double(y), right, double(y), 2, colour});
    drawing.brackets.push_back({left, double(y - 3), left, double(y + 3), 2, colour});
    drawing.brackets.push_back({right, double(y - 3), right, double(y + 3), 2, colour});
    const int name_width = text_width(name);
    const double name_left =
        std::clamp((left + right - name_width) / 2, 0.0, double(width - name_width));
    drawing.bracket_names.push_back({name_left, double(y + line_height - 2), name, colour});
  };
  const int first_bracket = bars_bottom + 6;
  bracket(current_low, current_high, first_bracket, kCurrentRangeColour, "current range");
  if (plan)
    bracket(plan->range_low, plan->range_high, first_bracket + line_height + 4, kNewRangeColour,
            "new range");

  const int axis = height - 4;
  drawing.numbers.push_back({double(bars_left), double(axis), PanelNumber(low + margin), 0});
  const std::string high_text = PanelNumber(high - margin);
  drawing.numbers.push_back(
      {double(bars_right - text_width(high_text)), double(axis), high_text, 0});
  return drawing;
}

FittedRect FitCentred(int columns, int rows, int width, int height) {
  FittedRect fitted;
  if (columns <= 0 || rows <= 0) return fitted;
  // The height fills the area unless the width would then be too wide.
  const long long at_full_height = static_cast<long long>(height) * columns / rows;
  if (at_full_height <= width) {
    fitted.width = static_cast<int>(at_full_height);
    fitted.height = height;
  } else {
    fitted.width = width;
    fitted.height = static_cast<int>(static_cast<long long>(width) * rows / columns);
  }
  fitted.left = (width - fitted.width) / 2;
  fitted.top = (height - fitted.height) / 2;
  return fitted;
}

}  // namespace pentrel
