// The programs on file systems that refuse writing: an input on a
// read-only file system converts (it is only read), a file there that would
// be replaced is refused with the system's "Read-only file system", and a
// full disk says "Disk full" naming the output. Each run has a mount
// namespace of its own (unshare, as the user's own root), so the mounts
// vanish with it; where the system allows none the tests skip.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "processkit.h"
#include "testkit.h"

namespace {

namespace fs = std::filesystem;

// Runs `program` with `args` after the shell commands `setup`, in a mount
// namespace of its own.
testkit::ProgramRun RunMounted(const std::string& setup, const std::string& program,
                               const std::vector<std::string>& args) {
  std::vector<std::string> all = {"-rm", "sh", "-c", setup + " && exec \"$0\" \"$@\"",
                                  testkit::ProgramToRun(program)};
  all.insert(all.end(), args.begin(), args.end());
  return testkit::RunProgram("/usr/bin/unshare", all);
}

class Mounts : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.file("data"));
    fs::create_directories(dir_.file("ro"));
    fs::create_directories(dir_.file("full"));
    if (RunMounted(ReadOnly(), "/bin/true", {}).status != 0 ||
        RunMounted(Full(), "/bin/true", {}).status != 0)
      GTEST_SKIP() << "no mount namespace of its own for a test (unshare -rm)";
    image_ = dir_.file("data/in.img");
    ASSERT_EQ(testkit::RunProgram(MKIDA_PATH, {image_, "--rows", "600", "--columns", "600",
                                               "--pattern", "random"})
                  .status,
              0);
  }
  // The folder data seen read-only as ro.
  std::string ReadOnly() const {
    return "mount --bind '" + dir_.file("data") + "' '" + dir_.file("ro") +
           "' && mount -o remount,bind,ro '" + dir_.file("ro") + "'";
  }
  // A file system of 64 KiB as full.
  std::string Full() const {
    return "mount -t tmpfs -o size=64k tmpfs '" + dir_.file("full") + "'";
  }

  testkit::TempDir dir_;
  std::string image_;
};

// The input is only read: from a read-only file system it converts, into
// the same bytes as from anywhere else, and the dry run agrees.
TEST_F(Mounts, AnInputOnAReadOnlyFileSystemConverts) {
  const std::string input = dir_.file("ro/in.img");
  const std::string expected = dir_.file("expected.img"), out = dir_.file("out.img");
  ASSERT_EQ(testkit::RunProgram(PENTREL_PROGRAM, {image_, expected, "0.02", "0"}).status, 0);
  const struct {
    std::vector<std::string> args;
    std::string output;  // what the run writes, if anything
  } cases[] = {
      {{input, out, "0.02", "0"}, out},
      {{"-q", "--slope", "0.02", "--intercept", "0", "--output-dir", dir_.file("o"), input},
       dir_.file("o/in.img")},
      {{"--dry-run", "--slope", "0.02", "--intercept", "0", "--output-dir", dir_.file("n"), input},
       ""},
  };
  for (const auto& [args, output] : cases) {
    const auto run = RunMounted(ReadOnly(), PENTREL_PROGRAM, args);
    EXPECT_EQ(run.status, 0) << args[0] << ": " << run.err;
    if (!output.empty()) {
      EXPECT_EQ(testkit::ReadBytes(output), testkit::ReadBytes(expected)) << args[0];
    } else {
      EXPECT_NE(run.err.find("1 file: 1 would convert"), std::string::npos) << run.err;
    }
  }
}

// A file that would be replaced on a read-only file system: the system's
// text, naming the file, from every program.
TEST_F(Mounts, ReplacingOnAReadOnlyFileSystemSaysSo) {
  for (const char* name : {"x.img", "x.png", "x.tif"}) testkit::WriteBytes(dir_.file(std::string("data/") + name), {'o'});
  const std::string img = dir_.file("ro/x.img"), png = dir_.file("ro/x.png"),
                    tif = dir_.file("ro/x.tif");
  const struct {
    const char* program;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {PENTREL_PROGRAM, {image_, img, "2", "0"}, "pentrel: " + img},
      {MKIDA_PATH, {img}, "mkida: " + img},
      {IDAINFO_PATH, {"--png", png, image_}, "idainfo: " + png},
      {IDA2TIFF_PATH, {"-q", "-o", tif, image_}, "ida2tiff: " + tif},
  };
  for (const auto& [program, args, err] : cases) {
    const auto run = RunMounted(ReadOnly(), program, args);
    EXPECT_EQ(run.status, 1) << err;
    EXPECT_EQ(run.err, err + ": Read-only file system\n");
  }
  EXPECT_EQ(testkit::ReadBytes(dir_.file("data/x.img")), std::vector<std::uint8_t>{'o'});
}

// A disk that fills up while the output is written: "Disk full", naming
// the output.
TEST_F(Mounts, AFullDiskSaysDiskFull) {
  const std::string img = dir_.file("full/x.img"), png = dir_.file("full/x.png"),
                    tif = dir_.file("full/x.tif");
  const struct {
    const char* program;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {PENTREL_PROGRAM, {image_, img, "2", "0"}, "pentrel: " + img},
      {IDAINFO_PATH, {"--png", png, image_}, "idainfo: " + png},
      {IDA2TIFF_PATH, {"-q", "--compress", "none", "-o", tif, image_}, "ida2tiff: " + tif},
      {IDA2TIFF_PATH, {"-q", "--cog", "-o", tif, image_}, "ida2tiff: " + tif},
  };
  for (const auto& [program, args, err] : cases) {
    const auto run = RunMounted(Full(), program, args);
    EXPECT_EQ(run.status, 1) << err;
    // The progress or a note may come before the line.
    EXPECT_TRUE(run.err.ends_with(err + ": Disk full\n")) << run.err;
  }
}

}  // namespace
