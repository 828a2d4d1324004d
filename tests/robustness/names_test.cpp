// File names are bytes. pentrel --json keeps a name that is not UTF-8 whole
// (each stray byte as the escape \udcXX, which Python's surrogateescape
// reads back), and every line of text shows control characters escaped.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "processkit.h"
#include "testkit.h"

namespace {

// Runs the programs on names holding odd bytes and compares the text they print. One test converts
// three images in a single run and splits standard output into one JSON line per input, in input
// order; the other names a file that was never made, so the error line has to print the name.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(Names, ANameThatIsNotUtf8IsReportedWhole) {
  const testkit::TempDir dir;
  std::vector<std::string> inputs;
  // A hex escape takes every hex digit after it, so the '.' ends \xff here; a letter from a to f
  // would be swallowed.
  for (const std::string name : {"a.img", "b\xff.img", "c.img"}) {
    inputs.push_back(dir.file(name));
    ASSERT_EQ(
        testkit::RunProgram(MKIDA_PATH, {inputs.back(), "--rows", "2", "--columns", "3"}).status,
        0);
  }
  std::vector<std::string> args = {"--json", "--slope",      ".004",       "--intercept",
                                   "-.1",    "--output-dir", dir.file("o")};
  args.insert(args.end(), inputs.begin(), inputs.end());
  const auto run = testkit::RunProgram(PENTREL_PROGRAM, args);
  EXPECT_EQ(run.status, 0) << run.err;
  const auto lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 3u) << run.out;
  EXPECT_NE(lines[1].find("\"input\":\"" + dir.file("b\\udcff.img") + "\""), std::string::npos)
      << lines[1];
  EXPECT_NE(lines[1].find("\"output\":\"" + dir.file("o/b\\udcff.img") + "\""), std::string::npos)
      << lines[1];
  EXPECT_NE(lines[2].find("\"status\":\"converted\""), std::string::npos) << lines[2];
  // On disk the name keeps the raw byte, not its escape.
  EXPECT_TRUE(std::filesystem::exists(dir.file("o/b\xff.img")));
}

TEST(Names, ControlCharactersAreEscapedInText) {
  const testkit::TempDir dir;
  const std::string crafted = dir.file("e\x1b[2J\r.img");
  const auto run = testkit::RunProgram(PENTREL_PROGRAM, {crafted, dir.file("out.img"), "2", "0"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "pentrel: " + dir.file("e\\x1b[2J\\r.img") + ": File not found\n");
}

}  // namespace
