// The program's choice of mode: any count of arguments but four asks for the
// window, which without a display it can reach ends with one line on
// standard error and status 1, never with an abort. (Four arguments, the
// batch mode, are the conversion suites'.)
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

// Any count but four starts the window; whatever the arguments say, they are
// not looked at.
const ArgumentCase kWindowCases[] = {
    {"None", {}},
    {"One", {"in.img"}},
    {"Three", {"in.img", "out.img", "2"}},
    {"Five", {"in.img", "out.img", "2", "0", "extra"}},
    // A display that is named but not there: Qt cannot start its platform.
    {"UnreachableX", {}, {"QT_QPA_PLATFORM=", "DISPLAY=:65000"}},
    {"UnreachableWayland", {"in.img"}, {"QT_QPA_PLATFORM=", "WAYLAND_DISPLAY=pentrel-test-65000"}},
    {"UnknownPlatform", {}, {"QT_QPA_PLATFORM=nonesuch"}},
};

class WindowModeTest : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(WindowModeTest, WithoutDisplaySaysSoAndEndsWithStatus1) {
  const testkit::ProgramRun r = testkit::RunProgram(PENTREL_PROGRAM, GetParam().args, GetParam().env);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, std::string(pentrel::kNoDisplayLine) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Program, WindowModeTest, ::testing::ValuesIn(kWindowCases),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
