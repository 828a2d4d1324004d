// Parallel jobs within the descriptor limit: each job holds three files
// open, so -j runs no more jobs than the limit allows, a job that runs out
// of descriptors waits for another to end, and every file is written even
// under a tight `ulimit -n`.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "processkit.h"
#include "testkit.h"

namespace {

struct JobsCase {
  const char* name;
  const char* program;
  int limit;  // ulimit -n
  std::vector<std::string> options;
  int files;
  std::string summary;
};

void PrintTo(const JobsCase& c, std::ostream* os) { *os << c.name; }

class Jobs : public ::testing::TestWithParam<JobsCase> {};

TEST_P(Jobs, ATightDescriptorLimitFailsNoFile) {
  const JobsCase& c = GetParam();
  const testkit::TempDir dir;
  const std::string first = dir.file("f0.img");
  ASSERT_EQ(testkit::RunProgram(MKIDA_PATH, {first, "--rows", "3", "--columns", "4"}).status, 0);
  std::vector<std::string> args = {
      "-c", "ulimit -n " + std::to_string(c.limit) + " && exec \"$0\" \"$@\"",
      testkit::ProgramToRun(c.program)};
  args.insert(args.end(), c.options.begin(), c.options.end());
  args.insert(args.end(), {"--output-dir", dir.file("o")});
  for (int i = 0; i < c.files; ++i) {
    const std::string input = dir.file("f" + std::to_string(i) + ".img");
    if (i > 0) std::filesystem::copy_file(first, input);
    args.push_back(input);
  }
  const auto run = testkit::RunProgram("/bin/sh", args);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err.find("Too many open files"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(c.summary), std::string::npos) << run.err;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("o")), {}), c.files);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, Jobs,
    ::testing::Values(
        JobsCase{"Pentrel",
                 PENTREL_PROGRAM,
                 12,
                 {"-j", "4", "--slope", "2", "--intercept", "0"},
                 40,
                 "pentrel: 40 files: 40 converted (40 as type 200);"},
        JobsCase{"Ida2tiff", IDA2TIFF_PATH, 64, {"-j", "64"}, 300, "ida2tiff: 300 of 300 files written, 0 failed"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
