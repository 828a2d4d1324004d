// The program's choice of mode: exactly four arguments convert without any
// display; any other count asks for the window, which without a display ends
// with one line on standard error and status 1.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "testkit.h"

namespace {

struct RunResult {
  bool exited;  // ended by exit, not by a signal
  int status;
  std::string err;
};

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs the program with no display of any kind in its environment.
RunResult RunWithoutDisplay(const testkit::TempDir& dir, const std::vector<std::string>& args) {
  std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + Quoted(PENTREL_PROGRAM);
  for (const auto& a : args) command += " " + Quoted(a);
  const std::string err_path = dir.file("stderr.txt");
  command += " 2>" + Quoted(err_path) + " </dev/null";
  const int raw = std::system(command.c_str());
  const auto err = testkit::ReadBytes(err_path);
  return {WIFEXITED(raw) != 0, WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, std::string(err.begin(), err.end())};
}

const char* const kNoDisplay =
    "pentrel: no display to show the window on; to convert without one run: "
    "pentrel INPUT OUTPUT SLOPE INTERCEPT\n";

struct ArgumentCase {
  const char* name;
  std::vector<std::string> args;
};

// Any count but four starts the window and ignores the arguments, even when
// they would make a valid conversion.
const ArgumentCase kWindowCases[] = {
    {"None", {}},
    {"One", {"in.img"}},
    {"Three", {"in.img", "out.img", "2"}},
    {"Five", {"in.img", "out.img", "2", "0", "extra"}},
};

class WindowModeTest : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(WindowModeTest, WithoutDisplaySaysSoAndEndsWithStatus1) {
  testkit::TempDir dir;
  const RunResult r = RunWithoutDisplay(dir, GetParam().args);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, kNoDisplay);
}

INSTANTIATE_TEST_SUITE_P(Program, WindowModeTest, ::testing::ValuesIn(kWindowCases),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(BatchModeTest, ConvertsWithoutDisplay) {
  testkit::TempDir dir;
  testkit::ImageSpec spec;
  spec.image_type = 100;
  const std::string input = testkit::WriteImage(dir.file("in.img"), spec.Raster(4, 5, [](int r, int c) { return r + c; }));
  const std::string output = dir.file("out.img");

  const RunResult r = RunWithoutDisplay(dir, {input, output, "4", "-256"});
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(std::filesystem::file_size(output), 512u + 20u);
}

TEST(BatchModeTest, RefusalEndsWithStatus1) {
  testkit::TempDir dir;
  const RunResult r = RunWithoutDisplay(dir, {"same.img", "same.img", "4", "0"});
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "pentrel: Ouput file and input file should be different\n");
}

}  // namespace
