// mkida run as a program: the file it writes (size, header fields read back
// through the image component, pixel patterns), its refusals, usage errors
// and --version.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "pentrel/image/idaimg.h"
#include "pentrel/version.h"
#include "processkit.h"
#include "recording_messages.h"
#include "testkit.h"

namespace {

using pentrel::TIdaImg;

// Each test gets a fresh fixture, so its files lie in a folder of its own and its message list
// starts empty. Tests run the program through Mkida, then look at the result either as raw bytes
// or through TIdaImg, which reports to the shared recorder.
class MkidaTest : public ::testing::Test {
 protected:
  // Runs mkida writing `name` in the test folder; gives the run.
  testkit::ProgramRun Mkida(const std::string& name, std::vector<std::string> args) {
    // The output path goes first, before the options; args is a copy, so the caller's list stays
    // as it was.
    args.insert(args.begin(), dir.file(name));
    return testkit::RunProgram(MKIDA_PATH, args);
  }

  // Gives the bytes after the 512-byte header. The offset is capped at the file's size, so a file
  // shorter than a header gives an empty raster instead of an iterator past the end.
  std::vector<std::uint8_t> Raster(const std::string& name) {
    const auto bytes = testkit::ReadBytes(dir.file(name));
    return {
        bytes.begin() + std::min<std::ptrdiff_t>(512, static_cast<std::ptrdiff_t>(bytes.size())),
        bytes.end()};
  }

  testkit::TempDir dir;
  pentrel::TRecordingMessages messages;
};

TEST_F(MkidaTest, DefaultImageReadsBackAsTheLambertAzimuthalSample) {
  const auto run = Mkida("a.img", {"--rows", "7", "--columns", "9", "--title", "sample"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "mkida: wrote " + dir.file("a.img") +
                         ": type 6, projection 6, 7 rows x 9 columns, pattern ndvi\n");
  // One byte a pixel after the header: 512 + 63 = 575 bytes.
  EXPECT_EQ(testkit::ReadBytes(dir.file("a.img")).size(), 512u + 7 * 9);

  TIdaImg img(messages);
  img.SetFileName(dir.file("a.img"));
  ASSERT_EQ(img.Status(), pentrel::TImgStatus::imgValid);
  const auto& h = img.HeaderRecord();
  EXPECT_EQ(h.ImageType, 6);
  EXPECT_EQ(h.Projection, 6);
  EXPECT_EQ(h.Rows, 7);
  EXPECT_EQ(h.Columns, 9);
  // The title field is 80 characters wide and filled up with blanks: 6 letters and 74 blanks.
  EXPECT_EQ(std::string(h.Title.data(), 80), "sample" + std::string(74, ' '));
  // A title typed in UTF-8 is written one byte a character: é is 0xE9.
  ASSERT_EQ(
      Mkida("t.img", {"--rows", "1", "--columns", "1", "--title", "Temp\xc3\xa9rature"}).status, 0);
  const auto title = testkit::ReadBytes(dir.file("t.img"));
  // The title starts at byte 38. Its 11 characters and one filling blank make the 12 bytes
  // compared; left in UTF-8, the word alone would take all 12.
  EXPECT_EQ(std::string(title.begin() + 38, title.begin() + 50), "Temp\xe9rature ");
  // 52° N 10° E at the middle pixel, 1000 m cells.
  EXPECT_EQ(h.CenterLat.Value(), 52);
  EXPECT_EQ(h.CenterLon.Value(), 10);
  // Pixels count from 0, so the middle of 9 columns is 4 and the middle of 7 rows is 3.
  EXPECT_EQ(h.RefColumn.Value(), 4);
  EXPECT_EQ(h.RefRow.Value(), 3);
  EXPECT_EQ(h.CellWidth.Value(), 1000);
  EXPECT_EQ(h.CellHeight.Value(), 1000);
  double lon = 0, lat = 0;
  // The reference pixel must map back to the projection centre, which ties the header fields to
  // the projection's own arithmetic.
  img.PixelToLonLat(4, 3, lon, lat);
  EXPECT_NEAR(lon, 10, 1e-9);
  EXPECT_NEAR(lat, 52, 1e-9);
  // Type 6 as written: range 2..255, missing 0, slope 0.01, intercept -1.
  EXPECT_EQ(testkit::ReadBytes(dir.file("a.img"))[168], 2);
  EXPECT_EQ(testkit::ReadBytes(dir.file("a.img"))[170], 0);
  EXPECT_TRUE(messages.entries.empty());
}

TEST_F(MkidaTest, HeaderScalingOfType200AndTheParallelsOfTheConicProjections) {
  ASSERT_EQ(Mkida("b.img", {"--type", "200", "--slope", "0.25", "--intercept", "-3", "--projection",
                            "8", "--rows", "2", "--columns", "3"})
                .status,
            0);
  TIdaImg img(messages);
  img.SetFileName(dir.file("b.img"));
  ASSERT_EQ(img.Status(), pentrel::TImgStatus::imgValid);
  EXPECT_EQ(img.GetSlope(), 0.25);
  EXPECT_EQ(img.GetIntercept(), -3);
  // No option gave the parallels: 43 and 62 are what mkida fills in for projection 8.
  EXPECT_EQ(img.HeaderRecord().Parallel1.Value(), 43);
  EXPECT_EQ(img.HeaderRecord().Parallel2.Value(), 62);
  // A type with a scaling of its own keeps it, whatever --slope says.
  ASSERT_EQ(
      Mkida("c.img", {"--type", "10", "--slope", "0.25", "--rows", "1", "--columns", "1"}).status,
      0);
  // The same object is pointed at another file, and its scaling must then be that of the new one.
  img.SetFileName(dir.file("c.img"));
  EXPECT_EQ(img.GetSlope(), 1);
}

TEST_F(MkidaTest, Patterns) {
  // ramp: raw values 0, 1, ..., 255 over and over, row after row.
  ASSERT_EQ(Mkida("ramp.img", {"--type", "0", "--pattern", "ramp", "--rows", "3", "--columns",
                               "100", "--missing-fraction", "0"})
                .status,
            0);
  const auto ramp = Raster("ramp.img");
  ASSERT_EQ(ramp.size(), 300u);
  // 300 pixels are enough to see the wrap: pixel 255 holds 255 and pixel 256, in row 2 at column
  // 56, holds 0. The count does not restart at a new row.
  for (std::size_t i = 0; i < ramp.size(); ++i) ASSERT_EQ(ramp[i], i % 256) << i;

  // random: the seed decides the bytes.
  const std::vector<std::string> random = {"--pattern", "random",    "--rows",
                                           "20",        "--columns", "50"};
  // Runs the shared arguments with one seed added to a copy. The check inside is an EXPECT because
  // an ASSERT returns without a value, which a lambda that gives back a raster cannot do.
  auto with_seed = [&](const std::string& name, const char* seed) {
    auto args = random;
    args.insert(args.end(), {"--seed", seed});
    EXPECT_EQ(Mkida(name, args).status, 0);
    return Raster(name);
  };
  EXPECT_EQ(with_seed("r1.img", "5"), with_seed("r2.img", "5"));
  EXPECT_NE(with_seed("r1.img", "5"), with_seed("r3.img", "6"));

  // ndvi: physical values of vegetation and water, a share of them missing.
  ASSERT_EQ(
      Mkida("n.img", {"--rows", "100", "--columns", "100", "--missing-fraction", "0.25"}).status,
      0);
  TIdaImg img(messages);
  img.SetFileName(dir.file("n.img"));
  img.Open();
  std::vector<double> row(100);
  int missing = 0;
  for (int r = 0; r < 100; ++r) {
    img.ReadRow(row, r);
    for (double v : row) {
      // Missing is raw 0, which type 6 scales to 0 x 0.01 - 1 = -1. The lowest valid raw value, 2,
      // gives -0.98, so no valid pixel is taken for a missing one.
      if (v == -1) {
        ++missing;
        continue;
      }
      EXPECT_GE(v, -0.2);
      EXPECT_LE(v, 1.0);
    }
  }
  img.Close();
  // A quarter of 10000 pixels is 2500; the bounds leave 500 either way, so the test does not
  // depend on the exact count.
  EXPECT_GT(missing, 2000);
  EXPECT_LT(missing, 3000);
}

TEST_F(MkidaTest, Refusals) {
  const struct {
    std::vector<std::string> args;
    // 2 where the arguments are refused as a usage error, 1 where the image is not written for
    // another reason, as with the zero slope.
    int status;
    std::string err;  // a part of standard error
  } kCases[] = {
      {{"--type", "3"}, 2, "not a catalogued image type code: 3"},
      {{"--projection", "1"}, 2, "not a catalogued projection code: 1"},
      {{"--rows", "40000"}, 2, "--rows"},
      {{"--pattern", "waves"}, 2, "--pattern"},
      {{"--type", "200", "--slope", "0"}, 1, "mkida: the slope must not be 0"},
      {{"--title", "20 \xe2\x84\x83"},  // ℃ has no Windows-1252 byte
       2,
       "mkida: --title: '\xe2\x84\x83' (U+2103) cannot be held in a title: the header holds "
       "Windows-1252 characters\nUsage: mkida"},
  };
  // All cases share one output name, which works because each must leave no file behind.
  for (const auto& c : kCases) {
    const auto run = Mkida("x.img", c.args);
    EXPECT_EQ(run.status, c.status) << c.err;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.img"))) << c.err;
  }
  // The arguments are well formed here and only the writing fails, hence status 1. Standard error
  // is compared whole, so a usage text after the message would fail the test.
  const auto run = testkit::RunProgram(MKIDA_PATH, {dir.file("no-such-folder/x.img")});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "mkida: " + dir.file("no-such-folder/x.img") + ": Invalid filename (no folder " +
                         dir.file("no-such-folder") + ")\n");
}

TEST_F(MkidaTest, UsageErrorsAndVersion) {
  const auto wrong = Mkida("a.img", {"--rows", "many"});
  EXPECT_EQ(wrong.status, 2);
  EXPECT_EQ(wrong.out, "");
  EXPECT_NE(wrong.err.find("mkida: --rows"), std::string::npos) << wrong.err;
  // The leading line break makes the usage start on a line of its own after the message.
  EXPECT_NE(wrong.err.find("\nUsage: mkida [OPTIONS] OUTPUT\n"), std::string::npos) << wrong.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("a.img")));
  // Run directly, since Mkida would add the output path whose absence is the usage error wanted
  // here.
  EXPECT_EQ(testkit::RunProgram(MKIDA_PATH, {}).status, 2);
  const auto help = testkit::RunProgram(MKIDA_PATH, {"--help"});
  EXPECT_EQ(help.status, 0);
  // Each fragment is sought by itself, so the order and spacing of the help may change without
  // breaking the test.
  for (const char* text :
       {"--type T", "114 or 200", "--projection P", "9 Goode homolosine", "--rows R", "--columns C",
        "--pattern NAME", "--missing-fraction F", "--seed S", "--slope S", "--intercept I",
        "--title T", "-h, --help", "--version", "0 written, 1 not written, 2 usage error"})
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  const auto version = testkit::RunProgram(MKIDA_PATH, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("mkida ") + PENTREL_VERSION + "\n");
}

}  // namespace
