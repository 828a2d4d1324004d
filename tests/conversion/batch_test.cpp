// Batch mode: the failure paths of a conversion with their texts on standard
// error and the exit status, first through RunBatch, then through the
// program itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "pentrel/conversion/conversion.h"
#include "processkit.h"
#include "testkit.h"

namespace {

using pentrel::RunBatch;

class Batch : public ::testing::Test {
 protected:
  // A type-10 image (slope 1, intercept 0, range 0 .. 253) of rows × columns
  // with `pixel_bytes` raster bytes, each 10.
  std::string Image(const std::string& name, int rows, int columns, std::size_t pixel_bytes) {
    testkit::TestImage fixture;
    fixture.image_type = 10;
    fixture.rows = rows;
    fixture.columns = columns;
    fixture.pixels.assign(pixel_bytes, 10);
    return testkit::WriteImage(dir_.file(name), fixture);
  }
  std::string Image() { return Image("in.img", 4, 5, 20); }

  int Run(const std::string& in, const std::string& out, const char* slope = "2", const char* intercept = "0",
          char separator = '.') {
    err_.str("");
    return RunBatch({in, out, slope, intercept}, err_, separator);
  }
  std::vector<std::uint8_t> Pixels(const std::string& path) {
    const auto bytes = testkit::ReadBytes(path);
    return {bytes.begin() + 512, bytes.end()};
  }

  testkit::TempDir dir_;
  std::string out_ = dir_.file("out.img");
  std::ostringstream err_;
};

TEST_F(Batch, CompletedIsStatusZeroAndSilent) {
  EXPECT_EQ(Run(Image(), out_), 0);
  EXPECT_EQ(err_.str(), "");
  EXPECT_EQ(Pixels(out_), std::vector<std::uint8_t>(20, 5));
}

TEST_F(Batch, SameFileByTextAbsoluteAndRelativeName) {
  const std::string in = Image();
  const auto before = testkit::ReadBytes(in);
  const testkit::ScopedCurrentFolder cwd(dir_.path().string());
  for (const auto& [a, b] : {std::pair<std::string, std::string> {in, in},
                             {in, "in.img"},
                             {"./in.img", dir_.path().string() + "/../" + dir_.path().filename().string() + "/in.img"},
                             {"", ""}}) {
    EXPECT_EQ(Run(a, b), 1) << a << " / " << b;
    EXPECT_EQ(err_.str(), "pentrel: Ouput file and input file should be different\n");
  }
  EXPECT_EQ(testkit::ReadBytes(in), before);
}

TEST_F(Batch, InvalidInputCreatesNoOutputAndKeepsAnExistingOne) {
  testkit::WriteBytes(dir_.file("bad.img"), std::vector<std::uint8_t>(600, 2));  // image type 2 is not catalogued
  EXPECT_EQ(Run(dir_.file("bad.img"), out_), 1);
  EXPECT_EQ(err_.str(), "pentrel: No valid image attached\n");
  EXPECT_FALSE(std::filesystem::exists(out_));

  const std::string existing = Image("existing.img", 2, 2, 4);
  const auto before = testkit::ReadBytes(existing);
  EXPECT_EQ(Run(dir_.file("bad.img"), existing), 1);
  EXPECT_EQ(err_.str(), "pentrel: No valid image attached\n");
  EXPECT_EQ(testkit::ReadBytes(existing), before);
}

TEST_F(Batch, MissingInputAndMissingOutputFolder) {
  EXPECT_EQ(Run(dir_.file("none.img"), out_), 1);
  EXPECT_EQ(err_.str(), "pentrel: File not found\n");
  EXPECT_FALSE(std::filesystem::exists(out_));

  EXPECT_EQ(Run(Image(), dir_.file("nofolder/out.img")), 1);
  EXPECT_EQ(err_.str(), "pentrel: Invalid filename\n");
}

TEST_F(Batch, SlopeOrInterceptNotANumberLeavesABlankCopy) {
  const std::string in = Image();
  EXPECT_EQ(Run(in, out_, "abc"), 1);
  EXPECT_EQ(err_.str(), "pentrel: 'abc' is not a valid floating point value\n");
  // The blank copy, with the input's scaling (slope 1).
  auto out = testkit::ReadBytes(out_);
  ASSERT_EQ(out.size(), 512u + 20);
  EXPECT_EQ(Pixels(out_), std::vector<std::uint8_t>(20, 254));
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + 171, out.begin() + 177), (std::vector<std::uint8_t> {0x81, 0, 0, 0, 0, 0}));

  EXPECT_EQ(Run(in, out_, "4", "1 0"), 1);
  EXPECT_EQ(err_.str(), "pentrel: '1 0' is not a valid floating point value\n");
  out = testkit::ReadBytes(out_);
  // The new slope 4 (Real48 83 00 .. 00) is in the header already.
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + 171, out.begin() + 177), (std::vector<std::uint8_t> {0x83, 0, 0, 0, 0, 0}));
}

TEST_F(Batch, CommaSeparator) {
  const std::string in = Image();
  EXPECT_EQ(Run(in, out_, "0.5", "0", ','), 1);
  EXPECT_EQ(err_.str(), "pentrel: '0.5' is not a valid floating point value\n");
  EXPECT_TRUE(std::filesystem::exists(out_));  // the blank copy came first

  EXPECT_EQ(Run(in, out_, "0,5", "-0,5", ','), 0);
  EXPECT_EQ(Pixels(out_), std::vector<std::uint8_t>(20, 21));  // (10 + 0.5) / 0.5
}

TEST_F(Batch, SlopeZeroStopsAtTheFirstPixel) {
  EXPECT_EQ(Run(Image(), out_, "0", "1"), 1);
  EXPECT_EQ(err_.str(), "pentrel: Floating point division by zero\n");
  EXPECT_EQ(Pixels(out_), std::vector<std::uint8_t>(20, 254));
  // 0 - 0 over slope 0 when the value equals the intercept.
  EXPECT_EQ(Run(Image(), out_, "0", "10"), 1);
  EXPECT_EQ(err_.str(), "pentrel: Invalid floating point operation\n");
}

TEST_F(Batch, TooWideForTheRowBuffer) {
  EXPECT_EQ(Run(Image("wide.img", 2, 10002, 20004), out_), 1);
  EXPECT_EQ(err_.str(), "pentrel: Range check error\n");
  EXPECT_EQ(Pixels(out_), std::vector<std::uint8_t>(20004, 254));
}

TEST_F(Batch, TruncatedInputConvertsTheRowsBeforeTheEnd) {
  // Rows 0 and 1 are whole, row 2 has 3 of its 5 bytes.
  EXPECT_EQ(Run(Image("short.img", 4, 5, 13), out_), 1);
  EXPECT_EQ(err_.str(), "pentrel: Read beyond end of file\n");
  auto expected = std::vector<std::uint8_t>(10, 5);
  expected.resize(20, 254);
  EXPECT_EQ(Pixels(out_), expected);
}

TEST_F(Batch, AnOutputThatKeepsNothingIsAFailure) {
  // /dev/null takes the blank copy and reads back empty: no image to fill.
  EXPECT_EQ(Run(Image(), "/dev/null"), 1);
  EXPECT_EQ(err_.str(), "pentrel: No valid image attached\n");
}

#ifdef PENTREL_PROGRAM

// The program with four arguments, no display.
class Program : public Batch {};

TEST_F(Program, ConvertsWithoutADisplay) {
  const auto run = testkit::RunProgram(PENTREL_PROGRAM, {Image(), out_, "2", "0"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Pixels(out_), std::vector<std::uint8_t>(20, 5));
}

TEST_F(Program, FailuresEndWithStatusOne) {
  const std::string in = Image();
  auto run = testkit::RunProgram(PENTREL_PROGRAM, {in, in, "2", "0"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "pentrel: Ouput file and input file should be different\n");

  run = testkit::RunProgram(PENTREL_PROGRAM, {dir_.file("none.img"), out_, "2", "0"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "pentrel: File not found\n");
}

TEST_F(Program, TakesTheSeparatorFromTheLocale) {
  const std::vector<std::string> env = {"LOCPATH=" + testkit::CommaLocaleFolder(), std::string("LC_ALL=") + testkit::kCommaLocale};
  auto run = testkit::RunProgram(PENTREL_PROGRAM, {Image(), out_, "0.5", "0"}, env);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "pentrel: '0.5' is not a valid floating point value\n");

  run = testkit::RunProgram(PENTREL_PROGRAM, {Image(), out_, "0,5", "-0,5"}, env);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(Pixels(out_), std::vector<std::uint8_t>(20, 21));
}

TEST_F(Program, WritesNoSettings) {
  // A copy of the program in a folder of its own: nothing appears beside it.
  const testkit::TempDir bin;
  const std::string program = bin.file("pentrel");
  std::filesystem::copy_file(PENTREL_PROGRAM, program);
  const auto run = testkit::RunProgram(program, {Image(), out_, "2", "0"});
  EXPECT_EQ(run.status, 0);
  EXPECT_FALSE(std::filesystem::exists(bin.file("pentrel.ini")));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(bin.path()), {}), 1);

  // Without the window module beside it, batch mode still runs (above) and
  // window mode says what is missing.
  const auto window = testkit::RunProgram(program, {});
  EXPECT_EQ(window.status, 1);
  EXPECT_NE(window.err.find("pentrel: cannot load the window"), std::string::npos) << window.err;
}

#endif

}  // namespace
