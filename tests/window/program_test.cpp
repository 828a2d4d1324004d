// The window without a display: asking for it (no argument, or one naming
// an image) ends with one line on standard error and status 1, never with
// an abort. (The other forms are the command-line suite's.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/window/display.h"
#include "processkit.h"

namespace {

struct ArgumentCase {
  const char* name;
  std::vector<std::string> args;
  // Added to an environment without DISPLAY and WAYLAND_DISPLAY (the
  // conversion suites' runner removes them); an empty QT_QPA_PLATFORM names
  // no platform (this suite runs with the offscreen one).
  std::vector<std::string> env = {"QT_QPA_PLATFORM="};
};

void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.name; }

// The program itself stands for an image here: the window takes any file.
const ArgumentCase kWindowCases[] = {
    {"None", {}},
    {"One", {PENTREL_PROGRAM}},
    // A display that is named but not there: Qt cannot start its platform.
    {"UnreachableX", {}, {"QT_QPA_PLATFORM=", "DISPLAY=:65000"}},
    {"UnreachableWayland",
     {PENTREL_PROGRAM},
     {"QT_QPA_PLATFORM=", "WAYLAND_DISPLAY=pentrel-test-65000"}},
    {"UnknownPlatform", {}, {"QT_QPA_PLATFORM=nonesuch"}},
};

class WindowModeTest : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(WindowModeTest, WithoutDisplaySaysSoAndEndsWithStatus1) {
  const testkit::ProgramRun r =
      testkit::RunProgram(PENTREL_PROGRAM, GetParam().args, GetParam().env);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, std::string(pentrel::kNoDisplayLine) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Program, WindowModeTest, ::testing::ValuesIn(kWindowCases),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
