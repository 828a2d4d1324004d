// The histogram of the analysis panel as shapes in a w x h area, for any
// toolkit to paint: one bar per valid raw value over its physical value,
// the shading where the new range leaves values out, a bracket under the
// bars for the current range and one for the new, and the axis numbers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/presenter/window_presenter.h"

namespace pentrel {

// Colours as 0xAARRGGBB.
inline constexpr std::uint32_t kBarColour = 0xFF6E6E6E;           // 110, 110, 110
inline constexpr std::uint32_t kCurrentRangeColour = 0xFF282828;  // 40, 40, 40
inline constexpr std::uint32_t kNewRangeColour = 0xFF148C3C;      // 20, 140, 60
// kBecomeMissingColour at an alpha of 40, over the panel's background.
inline constexpr std::uint32_t kLeftOutShade = 0x28FF3C1E;

struct HistogramDrawing {
  struct Area {  // a filled area; `colour` may be translucent
    double left, top, width, height;
    std::uint32_t colour;
  };
  struct Bar {  // whole pixel columns and rows
    int left, top, width, height;
    std::uint32_t colour;
  };
  struct Stroke {  // a line `pen` pixels wide
    double x1, y1, x2, y2;
    int pen;
    std::uint32_t colour;
  };
  struct Label {  // text whose baseline starts at (x, y)
    double x, y;
    std::string text;
    std::uint32_t colour;
  };
  std::vector<Area> shades;
  std::vector<Bar> bars;
  // The axis line under the bars, in the window's mid-tone.
  bool has_axis = false;
  int axis_left = 0, axis_right = 0, axis_y = 0;
  std::vector<Stroke> brackets;
  std::vector<Label> bracket_names;
  // The axis numbers, in the window's text colour.
  std::vector<Label> numbers;
};

// The shapes of `data` in an area of `width` x `height` pixels, for a font
// whose lines are `line_height` high and in which `text_width` measures a
// text. Nothing when the area is too small.
HistogramDrawing DrawHistogram(const HistogramData& data, int width, int height, int line_height,
                               const std::function<int(const std::string&)>& text_width);

// The largest rectangle of the proportions `columns` x `rows` inside
// `width` x `height`, centred: left, top, width, height.
struct FittedRect {
  int left = 0, top = 0, width = 0, height = 0;
};
FittedRect FitCentred(int columns, int rows, int width, int height);

}  // namespace pentrel
