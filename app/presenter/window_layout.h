// Where the window's controls stand, for every window that shows the
// presenter: positions in the client area at the window's first size, by
// the controls' names in the window description, and how each follows a
// window made wider.
#pragma once

#include <string>

namespace pentrel::layout {

// The outer size of the window, its frame included.
inline constexpr int kOuterWidth = 703;
inline constexpr int kOuterHeight = 261;
// A sans-serif font of 8 points stands in for the 8-point MS Sans Serif of
// the design; the contact line is a point larger.
inline constexpr int kFontPoints = 8;
inline constexpr int kContactFontPoints = 9;
// The analysis panel lies below the controls, 16 pixels in from each side
// and 8 above the bottom: its top, and the heights it has at least and at
// first.
inline constexpr int kPanelTop = 236;
inline constexpr int kPanelMinHeight = 160;
inline constexpr int kPanelDefaultHeight = 320;

// A wider window stretches the control, or moves it with the right edge.
enum class Anchor { kNone, kStretch, kRightEdge };

// A width of 0: a label or check box, as wide as its text.
struct Place {
  int left, top, width, height;
  Anchor anchor = Anchor::kNone;
};

inline constexpr Place kLabel1{16, 16, 0, 0};  // "IDA image name"
inline constexpr Place kEdit1{112, 12, 513, 21, Anchor::kStretch};
inline constexpr Place kButton1{640, 10, 41, 25, Anchor::kRightEdge};
inline constexpr Place kLabel4{16, 45, 0, 0};  // the input's scaling
inline constexpr Place kBevel1{16, 72, 665, 4, Anchor::kStretch};
inline constexpr Place kLabel2{16, 98, 0, 0};  // "New Slope"
inline constexpr Place kEdit2{112, 94, 121, 21};
inline constexpr Place kLabel3{16, 128, 0, 0};  // "New Intercept"
inline constexpr Place kEdit3{112, 124, 121, 21};
// "Fit" beside the slope and intercept boxes, the plan line beside it up to
// the right edge; a long plan wraps within the height of the two boxes.
inline constexpr Place kFit{248, 107, 41, 25};
inline constexpr Place kPlanLine{296, 94, 681 - 296, 51, Anchor::kStretch};
inline constexpr Place kLabel5{16, 160, 0, 0};  // "Output Image"
inline constexpr Place kEdit4{112, 156, 513, 21, Anchor::kStretch};
inline constexpr Place kButton2{640, 154, 41, 25, Anchor::kRightEdge};
inline constexpr Place kBitBtn1{16, 184, 75, 25};  // "Change"
inline constexpr Place kProgressBar1{112, 188, 513, 16, Anchor::kStretch};
// Why "Change" is disabled, in place of the progress bar.
inline constexpr Place kChangeReason{112, 186, 513, 20, Anchor::kStretch};
inline constexpr Place kLabel6{584, 216, 0, 0, Anchor::kRightEdge};  // the contact line
inline constexpr Place kPanelToggle{16, 214, 0, 0};                  // "Show analysis"
inline constexpr Place kKeepTitle{136, 214, 0, 0};                   // "Keep title"

inline constexpr const char* kTitle = "Pentrel for IDA images";
inline constexpr const char* kContactLine = "pentrel@x.test";
inline constexpr const char* kKeepTitleText = "Keep title";
inline constexpr const char* kKeepTitleTip =
    "The new image keeps the input's title; otherwise it gets the program's own";

// The question before Change replaces a file that exists.
inline std::string ReplaceQuestion(const std::string& path) {
  return path + " already exists.\nDo you want to replace it?";
}

}  // namespace pentrel::layout
