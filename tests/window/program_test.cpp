// The program's choice of mode: any count of arguments but four asks for the
// window, which without a display ends with one line on standard error and
// status 1. (Four arguments, the batch mode, are the conversion suites'.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversion_kit.h"

namespace {

// The program without any display: the conversion suites' runner removes
// DISPLAY and WAYLAND_DISPLAY, and an empty QT_QPA_PLATFORM names no platform
// (this suite runs with the offscreen one).
kit::ProgramRun RunWithoutDisplay(const std::vector<std::string>& args) {
  return kit::RunProgram(PENTREL_PROGRAM, args, {"QT_QPA_PLATFORM="});
}

const char* const kNoDisplay =
    "pentrel: no display to show the window on; to convert without one run: "
    "pentrel INPUT OUTPUT SLOPE INTERCEPT\n";

struct ArgumentCase {
  const char* name;
  std::vector<std::string> args;
};

void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.name; }

// Any count but four starts the window; whatever the arguments say, they are
// not looked at.
const ArgumentCase kWindowCases[] = {
    {"None", {}},
    {"One", {"in.img"}},
    {"Three", {"in.img", "out.img", "2"}},
    {"Five", {"in.img", "out.img", "2", "0", "extra"}},
};

class WindowModeTest : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(WindowModeTest, WithoutDisplaySaysSoAndEndsWithStatus1) {
  const kit::ProgramRun r = RunWithoutDisplay(GetParam().args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, kNoDisplay);
}

INSTANTIATE_TEST_SUITE_P(Program, WindowModeTest, ::testing::ValuesIn(kWindowCases),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
