// The programs on crafted inputs and options, as found by probing: header
// reals at the top of their range, numbers beyond it, an output that is the
// input, a suffix with a folder in it, integer options with leading zeros,
// a folder as input, damaged images, and output names near the longest a
// folder takes. Each run ends with a text or a clear error, never an abort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "processkit.h"
#include "testkit.h"

namespace {

namespace fs = std::filesystem;

class Probes : public ::testing::Test {
 protected:
  // Type 10 (valid 0 .. 253, missing 254, slope 1), 2 x 3.
  std::string Small() {
    testkit::TestImage s;
    s.rows = 2;
    s.columns = 3;
    s.pixels = {0, 10, 254, 20, 30, 255};
    return testkit::WriteImage(dir.file("small.img"), s);
  }

  // Type 200 with `slope` and `intercept`, valid 0 .. 253, missing 255.
  std::string Type200(const std::string& name, long double slope, long double intercept,
                      int rows = 2, int columns = 3) {
    testkit::TestImage s;
    s.image_type = 200;
    s.projection = 0;
    s.rows = rows;
    s.columns = columns;
    s.min_value = 0;
    s.max_value = 253;
    s.missing_value = 255;
    s.slope = slope;
    s.intercept = intercept;
    s.pixels.assign(static_cast<std::size_t>(std::max(rows, 0) * std::max(columns, 0)), 1);
    if (!s.pixels.empty()) s.pixels.front() = 3;
    return testkit::WriteImage(dir.file(name), s);
  }

  // Small() with the CellWidth bytes ff 00 00 00 00 70 at offset 144:
  // 1.875 x 2^126 = 1.5950735949418991e38, whose shortest decimals (2e38,
  // 1.6e38, ...) lie beyond what a header real holds, up to 13 digits.
  std::string TopCellWidth() {
    const std::string path = Small();
    auto bytes = testkit::ReadBytes(path);
    const std::uint8_t top[] = {0xff, 0, 0, 0, 0, 0x70};
    std::copy(std::begin(top), std::end(top), bytes.begin() + 144);
    const std::string crafted = dir.file("top.img");
    testkit::WriteBytes(crafted, bytes);
    return crafted;
  }

  testkit::TempDir dir;
};

struct RunCase {
  const char* what;
  const char* program;
  std::vector<std::string> args;  // "@NAME" stands for the image NAME of the case's folder
  int status;
  std::string out;  // found in standard output
  std::string err;  // found in standard error ("" : standard error is empty)
};

TEST_F(Probes, HeaderRealsAndTypedNumbersAtTheTopOfTheRange) {
  const std::string top = TopCellWidth();
  const std::string small = Small();
  // Valid pixels of 3e38 and 1e38: beyond what any scaling can hold.
  const std::string huge = Type200("huge.img", 1e38L, 0);
  const RunCase cases[] = {
      {"idainfo FILE", IDAINFO_PATH, {top}, 0, "CellWidth:    1.595073594942E38\n", ""},
      {"idainfo --stats", IDAINFO_PATH, {"--stats", top}, 0, "Pixels:       4 valid", ""},
      {"idainfo --png", IDAINFO_PATH, {"--png", dir.file("top.png"), top}, 0, "CellWidth:", ""},
      // 1.6e38 is held (as 1.5999999999995596e38): a plan, shown as typed.
      {"idainfo --plan", IDAINFO_PATH, {"--plan", "1.6e38", "0", small}, 0,
       "As Real48:    slope 1.6E38, intercept 0\n", ""},
      {"pentrel -n --slope", PENTREL_PROGRAM,
       {"-n", "--slope", "1.6e38", "--intercept", "0", "--suffix", "_n", small}, 0,
       "New range 0 .. 4.048E40, step 1.6E38", "pentrel: 1 file: 1 would convert"},
      {"pentrel --slope beyond", PENTREL_PROGRAM,
       {"-n", "--slope", "1.8e38", "--intercept", "0", "--suffix", "_n", small}, 2, "",
       "pentrel: --slope: Floating point overflow ('1.8e38' is beyond 1.7e38, the largest the "
       "header holds)\n"},
      {"pentrel --fit-range beyond", PENTREL_PROGRAM,
       {"-n", "--fit-range", "-1e39", "1e39", "--suffix", "_n", small}, 2, "",
       "pentrel: --fit-range: Floating point overflow ('-1e39' is beyond 1.7e38, the largest the "
       "header holds)\n"},
      {"pentrel --fit over 3e38", PENTREL_PROGRAM, {"-n", "--fit", "--suffix", "_n", huge}, 1, "",
       "pentrel: no scaling fits 1e+38 .. 3e+38: Floating point overflow\n"},
      {"idainfo --fit over 3e38", IDAINFO_PATH, {"--fit", huge}, 0,
       "Fit:          error: Floating point overflow\n", ""},
  };
  for (const auto& c : cases) {
    const auto run = testkit::RunProgram(c.program, c.args);
    EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.err;
    EXPECT_NE(run.out.find(c.out), std::string::npos) << c.what << "\n" << run.out;
    if (c.err.empty()) {
      EXPECT_EQ(run.err, "") << c.what;
    } else {
      EXPECT_NE(run.err.find(c.err), std::string::npos) << c.what << "\n" << run.err;
    }
  }
}

TEST_F(Probes, AnOutputThatIsAnInputIsRefused) {
  const std::string small = Small();
  const auto before = testkit::ReadBytes(small);
  fs::create_symlink(small, dir.file("link.png"));
  for (const std::string& picture : {small, dir.file("link.png")}) {
    const auto run = testkit::RunProgram(IDAINFO_PATH, {"--png", picture, small});
    EXPECT_EQ(run.status, 1) << picture;
    EXPECT_EQ(run.err, "idainfo: " + picture + ": Ouput file and input file should be different\n");
    EXPECT_EQ(testkit::ReadBytes(small), before) << picture;
  }
}

TEST_F(Probes, ASuffixIsPartOfAFileName) {
  const std::string small = Small();
  for (const std::string suffix : {"/../../escaped", "_a/b", "_a\\b"}) {
    const auto run = testkit::RunProgram(
        PENTREL_PROGRAM, {"--slope", "2", "--intercept", "0", "--suffix", suffix, small});
    EXPECT_EQ(run.status, 2) << suffix;
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')),
              "pentrel: --suffix: '" + suffix +
                  "' holds a '/' or '\\': a suffix is part of a file name")
        << suffix;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST_F(Probes, IntegerOptionsAreDecimal) {
  const std::string made = dir.file("made.img");
  // 010 rows and 020 columns are 10 and 20, not 8 and 16; 008 is 8.
  ASSERT_EQ(testkit::RunProgram(MKIDA_PATH, {made, "--rows", "010", "--columns", "020", "--seed",
                                             "008", "--type", "010"})
                .status,
            0);
  const auto info = testkit::RunProgram(IDAINFO_PATH, {made});
  EXPECT_NE(info.out.find("Image type:   10\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Rows:         10\nColumns:      20\n"), std::string::npos) << info.out;
  // The longest side of the picture: 010 is 10 pixels (its width, bytes
  // 16 to 19 of the PNG, big-endian).
  ASSERT_EQ(testkit::RunProgram(IDAINFO_PATH, {"--png", dir.file("p.png"), "--png-side", "010",
                                               made})
                .status,
            0);
  const auto png = testkit::ReadBytes(dir.file("p.png"));
  ASSERT_GE(png.size(), 24u);
  EXPECT_EQ(png[16] << 24 | png[17] << 16 | png[18] << 8 | png[19], 10);
  // 09 and 08 are no octal numbers, but decimal ones.
  EXPECT_EQ(testkit::RunProgram(PENTREL_PROGRAM, {"-j", "09", "--slope", "2", "--intercept", "0",
                                                  "--suffix", "_j", made})
                .status,
            0);
  EXPECT_EQ(testkit::RunProgram(IDA2TIFF_PATH, {"-j", "08", "-o", dir.file("m.tif"), made}).status,
            0);
  // A number that is not decimal is a usage error.
  const auto hex = testkit::RunProgram(MKIDA_PATH, {dir.file("x.img"), "--rows", "0x10"});
  EXPECT_EQ(hex.status, 2);
  EXPECT_NE(hex.err.find("'0x10' is not a decimal integer"), std::string::npos) << hex.err;
}

TEST_F(Probes, AFolderAsInputIsOneText) {
  const std::string folder = dir.file("folder.img");
  fs::create_directory(folder);
  const RunCase cases[] = {
      {"pentrel", PENTREL_PROGRAM, {folder, dir.file("out.img"), "2", "0"}, 1, "", ""},
      {"pentrel many", PENTREL_PROGRAM,
       {"--slope", "2", "--intercept", "0", "--output-dir", dir.file("o"), folder}, 1, "", ""},
      {"pentrel --fit", PENTREL_PROGRAM, {"--fit", "--output-dir", dir.file("o"), folder}, 1, "",
       ""},
      {"idainfo", IDAINFO_PATH, {folder}, 1, "", ""},
      {"idainfo --fit", IDAINFO_PATH, {"--fit", folder}, 1, "", ""},
      {"ida2tiff", IDA2TIFF_PATH, {"-o", dir.file("out.tif"), folder}, 1, "", ""},
  };
  for (const auto& c : cases) {
    const auto run = testkit::RunProgram(c.program, c.args);
    EXPECT_EQ(run.status, c.status) << c.what;
    const std::string name = fs::path(c.program).filename().string();
    EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1),
              name + ": " + folder + ": Is a directory\n")
        << c.what;
  }
}

// Each damaged image with the reason idainfo --check gives, worked out from
// its header: the conversion refuses it with that reason in every form.
TEST_F(Probes, DamagedImagesAreRefusedWithTheCheckReason) {
  testkit::TestImage far;
  far.projection = 3;
  far.center_lat = 1e30L;
  far.rows = 1;
  far.columns = 2;
  far.pixels = {1, 2};
  const struct {
    std::string path, reason;
  } damaged[] = {
      {Type200("none.img", 1, 0, 0, 0), "damaged: rows 0; columns 0"},
      {Type200("norows.img", 1, 0, 0, 5), "damaged: rows 0"},
      {Type200("flat.img", 0, 7), "damaged: slope 0 (type 200)"},
      {testkit::WriteImage(dir.file("far.img"), far),
       "damaged: CenterLat 1E30 is beyond 90 degrees"},
      {testkit::WriteUniformType10(dir.file("short.img"), 2, 3, 5, 1),
       "damaged: short by 1 bytes (517 of 518)"},
  };
  for (const auto& d : damaged) {
    const auto check = testkit::RunProgram(IDAINFO_PATH, {"--check", d.path});
    EXPECT_EQ(check.status, 3) << d.path;
    EXPECT_NE(check.out.find(d.path + ": " + d.reason + "\n"), std::string::npos) << check.out;
    const std::string line = "pentrel: " + d.path + ": " + d.reason + "\n";
    const std::vector<std::vector<std::string>> forms = {
        {d.path, dir.file("out.img"), "2", "0"},
        {"--slope", "2", "--intercept", "0", "--suffix", "_s", d.path},
        {"-n", "--slope", "2", "--intercept", "0", "--suffix", "_s", d.path},
        {"--fit", "--suffix", "_s", d.path},
        {"--fit", "--fit-range", "0", "10", "--suffix", "_s", d.path},
    };
    for (const auto& args : forms) {
      const auto run = testkit::RunProgram(PENTREL_PROGRAM, args);
      EXPECT_EQ(run.status, 1) << d.path << " " << args[0];
      EXPECT_NE(run.err.find(line), std::string::npos) << run.err;
    }
  }
  EXPECT_FALSE(fs::exists(dir.file("out.img")));
}

// A name of up to 255 bytes, the longest a folder takes, is written; its
// hidden temporary name stays within that too. A longer one is refused
// before anything is converted.
TEST_F(Probes, OutputNamesUpToTheLongestAFolderTakes) {
  const std::string small = Small();
  for (const std::size_t length : {240u, 250u, 255u}) {
    const std::string name = std::string(length - 4, 'n') + ".img";
    const auto run = testkit::RunProgram(PENTREL_PROGRAM, {small, dir.file(name), "2", "0"});
    EXPECT_EQ(run.status, 0) << length << "\n" << run.err;
    EXPECT_TRUE(fs::exists(dir.file(name))) << length;
    fs::remove(dir.file(name));
    const std::string tif = std::string(length - 4, 't') + ".tif";
    EXPECT_EQ(testkit::RunProgram(IDA2TIFF_PATH, {"-o", dir.file(tif), small}).status, 0) << length;
    fs::remove(dir.file(tif));
  }
  const std::string too_long = dir.file(std::string(252, 'n') + ".img");
  for (const bool dry : {true, false}) {
    std::vector<std::string> args = {"--slope", "2", "--intercept", "0", "-o", too_long, small};
    if (dry) args.insert(args.begin(), "-n");
    const auto run = testkit::RunProgram(PENTREL_PROGRAM, args);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("pentrel: " + too_long + ": Invalid filename"), std::string::npos)
        << run.err;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace
