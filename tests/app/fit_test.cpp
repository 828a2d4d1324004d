// The fitted scaling on the command line: pentrel --fit over several files,
// --fit-exact, --fit-range, the dry run, JSON, -o, the usage errors; and
// idainfo --fit giving the same scaling.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "pentrel/image/idaimg.h"
#include "processkit.h"
#include "recording_messages.h"
#include "testkit.h"

namespace {

namespace fs = std::filesystem;

// Runs the pentrel and idainfo programs on small type 200 images in a temporary folder and checks
// their exit status, their printed text and the files they leave. FitRun writes the inputs and
// puts them after the options on the command line. ReadHeader and Values then read a result back
// from disk, and ExpectHeld compares an output with its input pixel by pixel. Because the expected
// texts hold worked-out numbers, a change to an image's scaling or raw range changes the expected
// lines too.
struct Header {
  int type;
  double slope, intercept;
};

// The header is there once SetFileName returns, so no Open is needed. The numbers are those the
// file stores, so a decimal step is compared with a small tolerance.
Header ReadHeader(const std::string& path) {
  pentrel::TRecordingMessages messages;
  pentrel::TIdaImg img(messages);
  img.SetFileName(path);
  return {img.Current().ImageType, img.Current().Slope.Value(), img.Current().Intercept.Value()};
}

// Physical values of every pixel, NaN for the missing ones.
std::vector<double> Values(const std::string& path) {
  pentrel::TRecordingMessages messages;
  pentrel::TIdaImg img(messages);
  img.SetFileName(path);
  const auto& h = img.Current();
  const auto bytes = testkit::ReadBytes(path);
  std::vector<double> values;
  // The pixels follow a 512-byte header, one byte each, so element 0 of the result is byte 512.
  // They are decoded here from the bytes, not through the image class's row reading.
  for (std::size_t i = 512; i < bytes.size(); ++i) {
    const int raw = bytes[i];
    // The range check comes first, as a missing raw value has no physical value. The sum is done
    // in long double and rounded to double once, on storing: raw 253 of b gives 253 x 0.5 + 50 =
    // 176.5.
    values.push_back(raw >= h.MinValue && raw <= h.MaxValue
                         ? raw * static_cast<long double>(h.Slope.Value()) + h.Intercept.Value()
                         : NAN);
  }
  return values;
}

class FitRun : public ::testing::Test {
 protected:
  // Type 200 images, one row holding the raw values `from` .. `to`:
  //   a: 1 x b + 0,      raw 0 .. 100   ->   0 .. 100
  //   b: 0.5 x b + 50,   raw 0 .. 253   ->  50 .. 176.5
  //   c: 2 x b - 100,    raw 10 .. 60   -> -80 .. 20
  // together -80 .. 176.5: 256.5 wide, finest step 1.0138, round step 2
  // from -80 (-40 steps), which reaches 426.
  std::string Image(const std::string& name, double slope, double intercept, int from, int to) {
    testkit::TestImage image;
    image.image_type = 200;
    image.slope = slope;
    image.intercept = intercept;
    // Both ends are included, so 0 .. 253 makes 254 columns, and column c holds from + c. The ends
    // must stay within 0 .. 255, as a pixel is one byte.
    image.Raster(1, to - from + 1, [from](int, int c) { return from + c; });
    return testkit::WriteImage(dir.file(name), image);
  }
  // The order matters: the tests take the first report as that of a.img.
  std::vector<std::string> Images() {
    return {Image("a.img", 1, 0, 0, 100), Image("b.img", 0.5, 50, 0, 253),
            Image("c.img", 2, -100, 10, 60)};
  }
  // The inputs go after the options, so an option that takes a value must have it in `args`, or it
  // would swallow the first input.
  testkit::ProgramRun Pentrel(std::vector<std::string> args,
                              const std::vector<std::string>& inputs) {
    args.insert(args.end(), inputs.begin(), inputs.end());
    return testkit::RunProgram(PENTREL_PROGRAM, args);
  }
  // gtest builds a new fixture for each test, so the tests can reuse the same file names.
  testkit::TempDir dir;
};

// Every valid input pixel is valid in the output and within half a step.
void ExpectHeld(const std::string& input, const std::string& output, double step) {
  const auto in = Values(input), out = Values(output);
  // Stops here on a size mismatch, as the loop indexes both vectors by the input's size.
  ASSERT_EQ(in.size(), out.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (std::isnan(in[i])) continue;
    ASSERT_FALSE(std::isnan(out[i])) << output << " pixel " << i << " became missing";
    // Rounding to the nearest raw value moves a pixel by half a step at most, and that limit is
    // reached: with step 2 from -80, the value 1 lies at 40.5 steps and moves by exactly 1. The
    // factor 1 + 1e-9 absorbs floating point error in such ties.
    EXPECT_LE(std::fabs(out[i] - in[i]), step / 2 * (1 + 1e-9)) << output << " pixel " << i;
  }
}

TEST_F(FitRun, SeveralFilesGetOneRoundScaling) {
  const auto inputs = Images();
  const auto run = Pentrel({"--fit", "--output-dir", dir.file("out")}, inputs);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err,
            "pentrel: fitted scaling: slope 2, intercept -80 (round step; valid range -80 .. "
            "176.5 of 3 files)\n"
            "pentrel: 3 files: 3 converted; no valid pixel became missing\n");
  for (const auto& input : inputs) {
    const std::string output = dir.file("out/" + fs::path(input).filename().string());
    const Header h = ReadHeader(output);
    EXPECT_EQ(h.type, 200);
    EXPECT_NEAR(h.slope, 2, 1e-12);
    EXPECT_NEAR(h.intercept, -80, 1e-12);
    ExpectHeld(input, output, 2);
  }

  // idainfo --fit: each file's own fit, and the common one in each object.
  const auto info =
      testkit::RunProgram(IDAINFO_PROGRAM, {"--json", "--fit", inputs[0], inputs[1], inputs[2]});
  ASSERT_EQ(info.status, 0) << info.err;
  // JSON lines: one object per file.
  std::vector<nlohmann::json> reports;
  std::istringstream lines(info.out);
  for (std::string line; std::getline(lines, line);) reports.push_back(nlohmann::json::parse(line));
  // Must hold before reports[0] is used below.
  ASSERT_EQ(reports.size(), 3u);
  for (const auto& report : reports) {
    // Compared without a tolerance: idainfo must print the very number pentrel stored in its
    // output. One output serves for all three reports, since the files share one scaling.
    EXPECT_EQ(report["common_fit"]["slope"], ReadHeader(dir.file("out/a.img")).slope);
    EXPECT_EQ(report["common_fit"]["intercept"], ReadHeader(dir.file("out/a.img")).intercept);
    EXPECT_EQ(report["common_fit"]["files"], 3);
  }
  // a alone: 0 .. 100, finest step 0.395, round step 0.4 from 0.
  EXPECT_NEAR(reports[0]["fit"]["slope"].get<double>(), 0.4, 1e-12);
  EXPECT_EQ(reports[0]["fit"]["intercept"], 0);
  // 253 steps of 0.4 reach 101.2, past the top value 100, so no pixel falls outside on either
  // side.
  EXPECT_EQ(reports[0]["fit"]["plan"]["below"], 0);
  EXPECT_EQ(reports[0]["fit"]["plan"]["above"], 0);
}

TEST_F(FitRun, TheFinestStepFitsTheTopValue) {
  const auto inputs = Images();
  const auto run = Pentrel({"--fit", "--fit-exact", "--suffix", "_x"}, inputs);
  ASSERT_EQ(run.status, 0) << run.err;
  // 256.5 / 253 = 1.0138339920948616, raised at most a unit or two of
  // Real48's last place (2^-39 here).
  const Header h = ReadHeader(dir.file("a_x.img"));
  // With any smaller slope, 253 steps from -80 would end short of 176.5 and the top pixel of b
  // would be lost.
  EXPECT_GE(h.slope, 256.5 / 253);
  EXPECT_LE(h.slope, 256.5 / 253 + 2 * std::ldexp(1.0, -39));
  // Exact, unlike the slope: -80 needs only a few significant bits, so the header holds it
  // unchanged.
  EXPECT_EQ(h.intercept, -80);
  EXPECT_NE(run.err.find("(finest step; valid range -80 .. 176.5 of 3 files)"), std::string::npos)
      << run.err;
  for (const auto& name : {"a", "b", "c"}) {
    // The step is the slope read back from the header, as the finest step is no round decimal.
    ExpectHeld(dir.file(std::string(name) + ".img"), dir.file(std::string(name) + "_x.img"),
               h.slope);
    // The top value, 176.5, lands on raw 253 at most: no pixel is lost.
  }
}

TEST_F(FitRun, AGivenRangeSaysWhatItLeavesOut) {
  // b over 0 .. 100: step 0.4 from 0, whose 253 steps reach 101.2; raw
  // 103 .. 253 (101.5 .. 176.5), 151 of its 254 pixels, lie above.
  const std::string b = Image("b.img", 0.5, 50, 0, 253);
  // Lost pixels are reported but do not fail the run. The cut is at 101.2, not at the 100 asked
  // for: raw 102 (101) is kept and raw 103 (101.5) is the first to go.
  const auto run = Pentrel({"--fit-range", "0", "100", "-o", dir.file("b_fit.img")}, {b});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err,
            "pentrel: fitted scaling: slope 0.4, intercept 0 (round step; --fit-range 0 .. 100)\n"
            "pentrel: " +
                dir.file("b_fit.img") +
                ": 151 of 254 valid pixels (59.4 %) became missing (151 above the new range)\n"
                "pentrel: 1 file: 1 converted; 151 valid pixels became missing in 1 file\n");
  // A dry run says it from the plan, in words of the fitted range.
  const auto dry = Pentrel({"-n", "--fit-range", "0", "100", "-o", dir.file("b_dry.img")}, {b});
  EXPECT_NE(dry.err.find(b + ": 151 of 254 valid pixels lie outside the fitted range 0 .. 101.2 "
                             "and would become missing\n"),
            std::string::npos)
      << dry.err;
  const auto out = Values(dir.file("b_fit.img"));
  // Every pixel of b is valid on input, so each NaN here is a pixel lost in the conversion. This
  // checks the reported count against the file itself.
  EXPECT_EQ(std::count_if(out.begin(), out.end(), [](double v) { return std::isnan(v); }), 151);
}

TEST_F(FitRun, DryRunAndJsonShowTheScaling) {
  const auto inputs = Images();
  const auto dry = Pentrel({"--fit", "--dry-run", "--output-dir", dir.file("out")}, inputs);
  ASSERT_EQ(dry.status, 0) << dry.err;
  // The dry run prints the scaling as the first line of standard output, while a real run puts it
  // on standard error.
  EXPECT_EQ(dry.out.substr(0, dry.out.find('\n')),
            "Fitted scaling: slope 2, intercept -80 (round step; valid range -80 .. 176.5 of 3 "
            "files)");
  EXPECT_NE(dry.out.find("step 2: 0 of"), std::string::npos) << dry.out;
  // Must come before the JSON run, which converts into this same folder.
  EXPECT_FALSE(fs::exists(dir.file("out")));

  const auto json = Pentrel({"--fit", "--json", "--output-dir", dir.file("out")}, inputs);
  ASSERT_EQ(json.status, 0) << json.err;
  std::istringstream lines(json.out);
  int objects = 0;
  // The increment in the loop header counts the lines. Each one must be a complete JSON object,
  // since parse throws on anything else and fails the test.
  for (std::string line; std::getline(lines, line); ++objects) {
    const auto object = nlohmann::json::parse(line);
    EXPECT_EQ(object["status"], "converted");
    EXPECT_NEAR(object["fit"]["slope"].get<double>(), 2, 1e-12);
    EXPECT_NEAR(object["fit"]["intercept"].get<double>(), -80, 1e-12);
    EXPECT_EQ(object["fit"]["step"], "round");
    EXPECT_EQ(object["fit"]["files"], 3);
    EXPECT_EQ(object["plan"]["below"], 0);
    EXPECT_EQ(object["plan"]["above"], 0);
  }
  EXPECT_EQ(objects, 3);
}

TEST_F(FitRun, NoValidPixelNoScaling) {
  testkit::TestImage image;
  image.image_type = 200;
  image.slope = 1;
  // Raw 254 lies just above the valid values, so all four pixels are missing and there is no range
  // to fit.
  image.Raster(2, 2, [](int, int) { return 254; });
  const std::string empty = testkit::WriteImage(dir.file("empty.img"), image);
  const auto run = Pentrel({"--fit", "--output-dir", dir.file("out")}, {empty});
  // Status 1, a failed run, not the 2 of a usage error: the arguments are fine and only the
  // image's content rules out a fit.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "pentrel: no input has a valid pixel to fit a scaling to\n");
  EXPECT_FALSE(fs::exists(dir.file("out/empty.img")));
}

TEST_F(FitRun, IdainfoShowsEachFitAndTheCommonOne) {
  // a: 0 .. 100, step 0.4 from 0. b: 50 .. 176.5, 126.5 wide, finest step
  // 0.5, from 50 (100 steps). Together 0 .. 176.5: finest 0.698, step 1.
  const std::string a = Image("a.img", 1, 0, 0, 100);
  const std::string b = Image("b.img", 0.5, 50, 0, 253);
  const auto run = testkit::RunProgram(IDAINFO_PROGRAM, {"--fit", a, b});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Fit:          slope 0.4, intercept 0 (round step; valid range 0 .. 100)\n"
                         "              New range 0 .. 101.2, step 0.4: 0 of 101 valid pixels"),
            std::string::npos)
      << run.out;
  // 126.5 / 253 is exactly 0.5, itself a round step, so here the round fit ends right on the top
  // value: 50 + 253 x 0.5 = 176.5.
  EXPECT_NE(run.out.find("Fit:          slope 0.5, intercept 50 (round step; valid range 50 .. "
                         "176.5)\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\nCommon fit:   slope 1, intercept 0 (round step; valid range 0 .. "
                         "176.5 of 2 files)\n"),
            std::string::npos)
      << run.out;

  // The rule of pentrel: --fit-range asks for a fit of its own, --fit-exact
  // needs one of the two.
  const auto range = testkit::RunProgram(IDAINFO_PROGRAM, {"--fit-range", "0", "100", a});
  EXPECT_EQ(range.status, 0) << range.err;
  // The numbers equal a's own fit, since a spans 0 .. 100; only the words in brackets show that
  // the range was given.
  EXPECT_NE(range.out.find("Fit:          slope 0.4, intercept 0 (round step; --fit-range 0 .. "
                           "100)\n"),
            std::string::npos)
      << range.out;
  const auto wrong = testkit::RunProgram(IDAINFO_PROGRAM, {"--fit-exact", a});
  EXPECT_EQ(wrong.status, 2);
  EXPECT_EQ(wrong.err.substr(0, wrong.err.find('\n')),
            "idainfo: --fit-exact needs --fit or --fit-range");
}

// The arguments are complete, inputs included, because these cases do not go through
// FitRun::Pentrel.
struct UsageCase {
  std::vector<std::string> args;
  const char* text;  // the first line of standard error
};

TEST_F(FitRun, UsageErrors) {
  const std::string a = Image("a.img", 1, 0, 0, 100);
  // Each case names an output and an existing input, so the fault under test is the one left to
  // complain about.
  const UsageCase cases[] = {
      {{"--fit", "--slope", "2", "--intercept", "0", "--suffix", "_n", a},
       "pentrel: --fit chooses the scaling: no --slope or --intercept"},
      {{"--fit-exact", "--slope", "2", "--intercept", "0", "--suffix", "_n", a},
       "pentrel: --fit-exact needs --fit or --fit-range"},
      {{"--fit-range", "5", "1", "--suffix", "_n", a},
       "pentrel: --fit-range: 5 1 is no range (LOW below HIGH)"},
      {{"--fit-range", "x", "1", "--suffix", "_n", a},
       "pentrel: --fit-range: 'x' is not a valid floating point value"},
      {{"--fit", "-o", dir.file("o.img"), a, a},
       "pentrel: -o/--output names the output of one INPUT, not 2"},
      {{"--fit", "-o", dir.file("o.img"), "--suffix", "_n", a},
       "pentrel: --output-dir, --suffix and -o/--output: each excludes the others"},
  };
  for (const auto& c : cases) {
    const auto run = testkit::RunProgram(PENTREL_PROGRAM, c.args);
    EXPECT_EQ(run.status, 2) << c.text;
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.text);
  }
  // o.img and a_n.img are the names the refused runs would have written, so one check after the
  // loop covers all the cases.
  EXPECT_FALSE(fs::exists(dir.file("o.img")));
  EXPECT_FALSE(fs::exists(dir.file("a_n.img")));
}

}  // namespace
