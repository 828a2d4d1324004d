// Parallel jobs within the descriptor limit: each job holds three files
// open, so -j runs no more jobs than the limit allows, and every file
// converts even under a tight `ulimit -n`.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "processkit.h"
#include "testkit.h"

namespace {

TEST(Jobs, ATightDescriptorLimitFailsNoFile) {
  const testkit::TempDir dir;
  const std::string first = dir.file("f0.img");
  ASSERT_EQ(testkit::RunProgram(MKIDA_PATH, {first, "--rows", "3", "--columns", "4"}).status, 0);
  std::vector<std::string> args = {"-c",
                                   "ulimit -n 12 && exec \"$0\" \"$@\"",
                                   PENTREL_PROGRAM,
                                   "-j",
                                   "4",
                                   "--slope",
                                   "2",
                                   "--intercept",
                                   "0",
                                   "--output-dir",
                                   dir.file("o")};
  for (int i = 0; i < 40; ++i) {
    const std::string input = dir.file("f" + std::to_string(i) + ".img");
    if (i > 0) std::filesystem::copy_file(first, input);
    args.push_back(input);
  }
  const auto run = testkit::RunProgram("/bin/sh", args);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err.find("Too many open files"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("pentrel: 40 files: 40 converted (40 as type 200);"), std::string::npos)
      << run.err;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("o")), {}), 40);
}

}  // namespace
