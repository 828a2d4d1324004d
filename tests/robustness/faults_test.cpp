// Faults injected into the programs' file access by the preloaded fault
// library: short reads and writes change nothing, a failing rename or close
// fails the run with a line naming the output and leaves the old output
// whole and no temporary file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "processkit.h"
#include "testkit.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Shim(std::vector<std::string> env) {
  env.push_back(std::string("LD_PRELOAD=") + FAULT_SHIM);
  return env;
}

std::vector<std::string> HiddenNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".pentrel-") != std::string::npos) names.push_back(name);
  }
  return names;
}

class Faults : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = dir_.file("in.img");
    ASSERT_EQ(testkit::RunProgram(MKIDA_PATH, {image_, "--rows", "30", "--columns", "41",
                                               "--pattern", "random", "--missing-fraction", "0.1"})
                  .status,
              0);
  }
  testkit::TempDir dir_;
  std::string image_;
};

// Reads and writes of at most 7 bytes a call give the same files and texts.
TEST_F(Faults, ShortTransfersChangeNothing) {
  const std::vector<std::string> shortened = Shim({"PENTREL_SHIM_SHORT=1"});
  const auto plain = testkit::RunProgram(PENTREL_PROGRAM, {image_, dir_.file("a.img"), "0.5", "1"});
  const auto cut =
      testkit::RunProgram(PENTREL_PROGRAM, {image_, dir_.file("b.img"), "0.5", "1"}, shortened);
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_EQ(cut.status, 0) << cut.err;
  EXPECT_EQ(testkit::ReadBytes(dir_.file("a.img")), testkit::ReadBytes(dir_.file("b.img")));

  const auto stats = testkit::RunProgram(IDAINFO_PATH, {"--stats", image_});
  const auto cut_stats = testkit::RunProgram(IDAINFO_PATH, {"--stats", image_}, shortened);
  EXPECT_EQ(stats.status, 0);
  EXPECT_EQ(cut_stats.out, stats.out);

  ASSERT_EQ(testkit::RunProgram(MKIDA_PATH, {dir_.file("c.img"), "--seed", "3"}, shortened).status,
            0);
  ASSERT_EQ(testkit::RunProgram(MKIDA_PATH, {dir_.file("d.img"), "--seed", "3"}).status, 0);
  EXPECT_EQ(testkit::ReadBytes(dir_.file("c.img")), testkit::ReadBytes(dir_.file("d.img")));
}

// A rename or close that fails: status 1, one line naming the output with
// the system's own words (glibc's texts for errno 18, 5 and 30), the old
// output whole, no temporary file left.
TEST_F(Faults, FailedRenameOrCloseKeepsTheOldOutput) {
  const std::string out = dir_.file("out.img");
  const struct {
    const char* fault;
    const char* text;
  } cases[] = {{"PENTREL_SHIM_FAIL_RENAME=18", "Invalid cross-device link"},
               {"PENTREL_SHIM_FAIL_RENAME=5", "Input/output error"},
               {"PENTREL_SHIM_FAIL_RENAME=30", "Read-only file system"},
               {"PENTREL_SHIM_FAIL_CLOSE=5", "Input/output error"}};
  for (const auto& [fault, text] : cases) {
    testkit::WriteBytes(out, {'o', 'l', 'd'});
    const auto run = testkit::RunProgram(PENTREL_PROGRAM, {image_, out, "0.5", "1"}, Shim({fault}));
    EXPECT_EQ(run.status, 1) << fault;
    EXPECT_EQ(run.err, "pentrel: " + out + ": " + text + "\n");
    EXPECT_EQ(testkit::ReadBytes(out), (std::vector<std::uint8_t>{'o', 'l', 'd'})) << fault;
    EXPECT_EQ(HiddenNames(dir_.path()), std::vector<std::string>{}) << fault;
  }
  // The picture too.
  const std::string picture = dir_.file("look.png");
  testkit::WriteBytes(picture, {'o', 'l', 'd'});
  const auto run = testkit::RunProgram(IDAINFO_PATH, {"--png", picture, image_},
                                       Shim({"PENTREL_SHIM_FAIL_RENAME=18"}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "idainfo: " + picture + ": Invalid cross-device link\n");
  EXPECT_EQ(testkit::ReadBytes(picture), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
}

// A device error under the input's pixels is the input's: every line names
// the input, with the system's text, and the JSON line says the same.
TEST_F(Faults, ReadErrorOfTheInputNamesTheInput) {
  const std::vector<std::string> eio = Shim(
      {"PENTREL_SHIM_FAIL_READ=5", "PENTREL_SHIM_FAIL_READ_FILE=" + image_});
  const std::string line = ": " + image_ + ": Input/output error\n";
  const struct {
    const char* program;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {PENTREL_PROGRAM, {image_, dir_.file("a.img"), "0.5", "1"}, "pentrel" + line},
      {PENTREL_PROGRAM,
       {"-q", "--slope", "0.5", "--intercept", "1", "--suffix", "_b", image_},
       "pentrel" + line},
      {PENTREL_PROGRAM,
       {"-q", "--json", "--slope", "0.5", "--intercept", "1", "--suffix", "_c", image_},
       "pentrel" + line},
      {IDA2TIFF_PATH, {"-q", "-o", dir_.file("d.tif"), image_}, "ida2tiff" + line},
  };
  for (const auto& [program, args, err] : cases) {
    const auto run = testkit::RunProgram(program, args, eio);
    EXPECT_EQ(run.status, 1) << args[1];
    EXPECT_EQ(run.err, err) << args[1];
    if (run.out.empty()) continue;
    EXPECT_NE(run.out.find("\"error\":\"Input/output error\""), std::string::npos) << run.out;
  }
  EXPECT_EQ(HiddenNames(dir_.path()), std::vector<std::string>{});
}

}  // namespace
