// The program's forms, chosen from its arguments: the classic conversion,
// many files, the window, help, version, and usage errors (status 2, one
// line saying what is wrong and the usage line, nothing written, no window).
// Each case runs the real program in a folder holding one image, in.img.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/window/display.h"
#include "processkit.h"
#include "testkit.h"

namespace {

namespace fs = std::filesystem;

enum class Outcome { kConverts, kFails, kWindow, kHelp, kVersion, kUsageError };

struct FormCase {
  const char* name;
  std::vector<std::string> args;  // "IN" and "OUT" stand for in.img and out.img of the folder
  Outcome outcome;
  // kConverts: the file the run adds; kFails: what it says; kUsageError: a
  // part of what it says.
  std::string expect = {};
  // kConverts: what it says on standard error.
  std::string err = {};
};

const std::string kOneConverted = "pentrel: 1 file: 1 converted; no valid pixel became missing\n";

void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

const std::vector<std::string> kMany = {"--slope", "2", "--intercept", "0"};

std::vector<std::string> Many(std::vector<std::string> more) {
  std::vector<std::string> args = kMany;
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

const FormCase kCases[] = {
    {"Classic", {"IN", "OUT", "2", "0"}, Outcome::kConverts, "out.img"},
    {"ClassicNegativeIntercept", {"IN", "OUT", "2", "-1"}, Outcome::kConverts, "out.img"},
    {"ClassicPointFirst", {"IN", "OUT", "0.5", "-.5"}, Outcome::kConverts, "out.img"},
    {"ClassicExponent", {"IN", "OUT", "1e-1", "-1e-3"}, Outcome::kConverts, "out.img"},
    // A letter O for a zero: a number the conversion refuses, not an option.
    {"ClassicMistypedNumber",
     {"IN", "OUT", "0.005", "-O.3"},
     Outcome::kFails,
     "pentrel: '-O.3' is not a valid floating point value (INTERCEPT)\n"},
    {"ClassicZeroSlope",
     {"IN", "OUT", "0", "1"},
     Outcome::kFails,
     "pentrel: Floating point division by zero (SLOPE: '0' is a slope of 0)\n"},
    {"ClassicInterceptTooLarge",
     {"IN", "OUT", "1", "1e39"},
     Outcome::kFails,
     "pentrel: Floating point overflow (INTERCEPT: '1e39' is beyond 1.7e38, the largest the "
     "header holds)\n"},
    // --max-missing alone keeps the four-argument form.
    {"ClassicMaxMissing", {"--max-missing", "0", "IN", "OUT", "2", "0"}, Outcome::kConverts,
     "out.img"},
    {"ManySuffix", Many({"--suffix", "_n", "IN"}), Outcome::kConverts, "in_n.img", kOneConverted},
    {"ManyFolderNegativeValue",
     {"--slope=2", "--intercept", "-.5", "--output-dir", "o", "-j1", "IN"},
     Outcome::kConverts,
     "o/in.img",
     kOneConverted},
    {"ManyQuiet", Many({"-q", "-j", "2", "IN", "--output-dir", "o"}), Outcome::kConverts,
     "o/in.img"},
    {"Window", {}, Outcome::kWindow},
    {"WindowWithImage", {"IN"}, Outcome::kWindow},
    {"Help", {"--help"}, Outcome::kHelp},
    {"HelpShort", {"-h"}, Outcome::kHelp},
    {"HelpAmongOthers", {"IN", "OUT", "--help"}, Outcome::kHelp},
    {"Version", {"--version"}, Outcome::kVersion},
    {"TwoArguments", {"IN", "OUT"}, Outcome::kUsageError, "2 arguments"},
    {"ThreeArguments", {"IN", "OUT", "2"}, Outcome::kUsageError, "3 arguments"},
    {"FiveArguments", {"IN", "OUT", "2", "0", "1"}, Outcome::kUsageError, "5 arguments"},
    {"OneArgumentNoFile", {"none.img"}, Outcome::kUsageError, "none.img: File not found"},
    {"OneArgumentFolder", {"."}, Outcome::kUsageError, "is a folder"},
    {"UnknownOption", {"-x"}, Outcome::kUsageError, "-x: no such option or file"},
    {"UnknownLongOption",
     {"IN", "OUT", "2", "0", "--frobnicate"},
     Outcome::kUsageError,
     "--frobnicate"},
    {"LikelyOption",
     {"--slope", "2", "--intercep", "0", "--suffix", "_n", "IN"},
     Outcome::kUsageError,
     "unknown option --intercep; did you mean --intercept?"},
    {"MaxMissingWithThreeArguments", {"--max-missing", "5", "IN", "OUT", "2"},
     Outcome::kUsageError, "needs --slope and --intercept"},
    {"ClassicWithManyFilesOption",
     {"IN", "OUT", "2", "0", "--json"},
     Outcome::kUsageError,
     "needs --slope and --intercept"},
    {"NoIntercept",
     {"--slope", "2", "--suffix", "_n", "IN"},
     Outcome::kUsageError,
     "needs --slope and --intercept"},
    {"NoOutputNaming", Many({"IN"}), Outcome::kUsageError, "needs --output-dir or --suffix"},
    {"FolderAndSuffix", Many({"--output-dir", "o", "--suffix", "_n", "IN"}), Outcome::kUsageError,
     "excludes"},
    {"NoInput", Many({"--suffix", "_n"}), Outcome::kUsageError, "no INPUT"},
    {"EmptySuffix", Many({"--suffix", "", "IN"}), Outcome::kUsageError, "--suffix"},
    {"SlopeNotANumber",
     {"--slope", "abc", "--intercept", "0", "--suffix", "_n", "IN"},
     Outcome::kUsageError,
     "--slope: 'abc' is not a valid floating point value"},
    {"InterceptNotANumber",
     {"--slope", "1", "--intercept", "O", "--suffix", "_n", "IN"},
     Outcome::kUsageError,
     "--intercept: 'O' is not a valid floating point value"},
    {"SlopeZero",
     {"--slope", "0", "--intercept", "0", "--suffix", "_n", "IN"},
     Outcome::kUsageError,
     "--slope: Floating point division by zero ('0' is a slope of 0)"},
    {"SlopeZeroOnceStored",
     {"--slope", "1e-40", "--intercept", "0", "--suffix", "_n", "IN"},
     Outcome::kUsageError,
     "--slope: Floating point division by zero ('1e-40' is 0 once the header holds it)"},
    {"SlopeTooLarge",
     {"--slope", "1e39", "--intercept", "0", "--suffix", "_n", "IN"},
     Outcome::kUsageError,
     "--slope: Floating point overflow ('1e39' is beyond 1.7e38, the largest the header holds)"},
    {"InterceptBeyondAnyNumber",
     {"--slope", "1", "--intercept", "1e400", "--suffix", "_n", "IN"},
     Outcome::kUsageError,
     "--intercept: Floating point overflow ('1e400' is beyond 1.7e38"},
    {"NoJobs", Many({"-j", "0", "--suffix", "_n", "IN"}), Outcome::kUsageError, "--jobs"},
    {"TooManyJobs", Many({"-j", "257", "--suffix", "_n", "IN"}), Outcome::kUsageError,
     "--jobs: Value 257 not in range 1 to 256"},
    {"MaxMissingAbove100", Many({"--max-missing", "120", "--suffix", "_n", "IN"}),
     Outcome::kUsageError, "between 0 and 100"},
    {"QuietWindow", {"-q"}, Outcome::kUsageError, "-q/--quiet"},
};

std::set<std::string> Listing(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    names.insert(fs::relative(entry.path(), folder).string());
  return names;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    const auto end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

class FormTest : public ::testing::TestWithParam<FormCase> {};

TEST_P(FormTest, ChoosesTheForm) {
  const FormCase& c = GetParam();
  const testkit::TempDir dir;
  // Type 200 (scaling from the header: slope 1, intercept 0) keeps its type
  // under any scaling, so a conversion says nothing.
  testkit::TestImage image;
  image.image_type = 200;
  image.slope = 1;
  image.Raster(3, 4, [](int r, int col) { return 10 * r + col; });
  testkit::WriteImage(dir.file("in.img"), image);
  std::vector<std::string> args;
  for (const auto& arg : c.args)
    args.push_back(arg == "IN" ? "in.img" : arg == "OUT" ? "out.img" : arg);
  const auto before = Listing(dir.path());

  const testkit::ScopedCurrentFolder cwd(dir.path().string());
  // No display at all: a window that is asked for says so and ends.
  const testkit::ProgramRun run = testkit::RunProgram(PENTREL_PROGRAM, args, {"QT_QPA_PLATFORM="});

  auto after = Listing(dir.path());
  switch (c.outcome) {
    case Outcome::kConverts:
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.err, c.err);
      EXPECT_EQ(run.out, "");
      EXPECT_TRUE(after.erase(c.expect)) << c.expect << " not written";
      after.erase(fs::path(c.expect).parent_path().string());
      EXPECT_EQ(after, before);
      break;
    case Outcome::kFails:
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, c.expect);
      EXPECT_EQ(after, before);
      break;
    case Outcome::kWindow:
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, std::string(pentrel::kNoDisplayLine) + "\n");
      EXPECT_EQ(after, before);
      break;
    case Outcome::kHelp:
      EXPECT_EQ(run.status, 0);
      EXPECT_NE(run.out.find("Usage: pentrel [--max-missing PCT] INPUT OUTPUT SLOPE INTERCEPT\n"),
                std::string::npos)
          << run.out;
      EXPECT_NE(run.out.find("--max-missing PCT"), std::string::npos) << run.out;
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(after, before);
      break;
    case Outcome::kVersion:
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.out.rfind("pentrel ", 0), 0u) << run.out;
      EXPECT_EQ(Lines(run.out).size(), 1u) << run.out;
      EXPECT_EQ(after, before);
      break;
    case Outcome::kUsageError: {
      EXPECT_EQ(run.status, 2);
      const auto lines = Lines(run.err);
      ASSERT_EQ(lines.size(), 2u) << run.err;
      EXPECT_EQ(lines[0].rfind("pentrel: ", 0), 0u) << lines[0];
      EXPECT_NE(lines[0].find(c.expect), std::string::npos) << lines[0];
      EXPECT_EQ(lines[1].rfind("Usage: pentrel [--max-missing PCT] INPUT OUTPUT SLOPE INTERCEPT | ",
                               0),
                0u)
          << lines[1];
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(after, before);
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Program, FormTest, ::testing::ValuesIn(kCases),
                         [](const auto& c) { return std::string(c.param.name); });

// The four-argument form with --max-missing: a slope and intercept typed
// the wrong way round are refused and nothing is written; typed the right
// way they convert. The image holds NDVI as 0.005 raw - 0.18, raw 0, 2, ..,
// 248 (125 pixels, -0.18 .. 1.06). Slope -0.18 and intercept 0.005 reach
// from 0.005 down, so only raw 0 .. 36 (19 pixels) keep their values: 106
// of 125, 84.8 %, would become missing.
TEST(MaxMissing, RefusesASwappedSlopeAndIntercept) {
  const testkit::TempDir dir;
  testkit::TestImage image;
  image.image_type = 200;
  image.min_value = 0;
  image.max_value = 250;
  image.missing_value = 255;
  image.slope = 0.005L;
  image.intercept = -0.18L;
  image.Raster(5, 25, [](int r, int c) { return 2 * (25 * r + c); });
  const std::string in = testkit::WriteImage(dir.file("ndvi.img"), image);
  const std::string out = dir.file("out.img");

  const auto swapped =
      testkit::RunProgram(PENTREL_PROGRAM, {"--max-missing", "5", in, out, "-0.18", "0.005"});
  EXPECT_EQ(swapped.status, 1);
  EXPECT_EQ(swapped.err, "pentrel: " + in +
                             ": 84.8 % of the valid pixels would become missing, more than "
                             "--max-missing 5\n");
  EXPECT_FALSE(fs::exists(out));

  const auto right =
      testkit::RunProgram(PENTREL_PROGRAM, {in, out, "0.005", "-0.18", "--max-missing", "5"});
  EXPECT_EQ(right.status, 0) << right.err;
  EXPECT_EQ(right.err, "");
  EXPECT_TRUE(fs::exists(out));
}

// Slope and intercept texts take '.' in every locale and the locale's own
// separator as well. The image's pixels are 1 (type 200 with slope 1,
// intercept 0), so a slope of 0.005 gives raw 200 and 0.5 with -0.5 gives 3.
class LocaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::TestImage image;
    image.image_type = 200;
    image.slope = 1;
    image.Raster(2, 2, [](int, int) { return 1; });
    testkit::WriteImage(in_, image);
  }
  std::vector<std::uint8_t> Pixels(const std::string& path) {
    const auto bytes = testkit::ReadBytes(path);
    return {bytes.begin() + 512, bytes.end()};
  }
  testkit::TempDir dir_;
  std::string in_ = dir_.file("in.img");
  std::string out_ = dir_.file("out.img");
  std::vector<std::string> comma_ = {"LOCPATH=" + testkit::CommaLocaleFolder(),
                                     std::string("LC_ALL=") + testkit::kCommaLocale};
  std::vector<std::string> c_ = {"LC_ALL=C"};
};

TEST_F(LocaleTest, PointAndCommaUnderACommaLocale) {
  for (const char* slope : {"0.005", "0,005"}) {
    fs::remove(out_);
    const auto run = testkit::RunProgram(PENTREL_PROGRAM, {in_, out_, slope, "0"}, comma_);
    EXPECT_EQ(run.status, 0) << slope << ": " << run.err;
    EXPECT_EQ(Pixels(out_), std::vector<std::uint8_t>(4, 200)) << slope;
  }
  const auto run = testkit::RunProgram(
      PENTREL_PROGRAM, {"--slope", "0,5", "--intercept", "-.5", "--suffix", "_n", in_}, comma_);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Pixels(dir_.file("in_n.img")), std::vector<std::uint8_t>(4, 3));
}

// What the program prints takes '.' whatever the locale: each run says
// under the comma locale what it says under C, the dry run's line and the
// "became missing" lines included. A slope of 0.005 takes the pixel of 200
// beyond the new range: 1 of the 4 valid pixels, 25.0 %.
TEST_F(LocaleTest, PrintedNumbersTakeThePoint) {
  testkit::TestImage image;
  image.image_type = 200;
  image.slope = 1;
  image.Raster(2, 2, [](int r, int c) { return r == 1 && c == 1 ? 200 : 1; });
  testkit::WriteImage(in_, image);
  const std::vector<std::vector<std::string>> runs = {
      {"--dry-run", "--slope", "0.005", "--intercept", "0", "--suffix", "_d", in_},
      {"--slope", "0.005", "--intercept", "0", "--suffix", "_m", in_},
      {"--slope", "0.005", "--intercept", "0", "--suffix", "_j", "--json", in_},
      {in_, out_, "0.005", "0"}};
  for (const auto& args : runs) {
    const auto c = testkit::RunProgram(PENTREL_PROGRAM, args, c_);
    const auto comma = testkit::RunProgram(PENTREL_PROGRAM, args, comma_);
    EXPECT_EQ(c.status, 0) << args[0] << ": " << c.err;
    EXPECT_NE((c.out + c.err).find("(25.0 %)"), std::string::npos) << c.out << c.err;
    EXPECT_EQ(comma.out, c.out) << args[0];
    EXPECT_EQ(comma.err, c.err) << args[0];
    EXPECT_EQ(comma.status, c.status);
  }
}

TEST_F(LocaleTest, PointUnderC) {
  auto run = testkit::RunProgram(PENTREL_PROGRAM, {in_, out_, "0.005", "0"}, c_);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Pixels(out_), std::vector<std::uint8_t>(4, 200));
  // The comma is no separator where the locale's is the point.
  run = testkit::RunProgram(PENTREL_PROGRAM, {in_, out_, "0,005", "0"}, c_);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "pentrel: '0,005' is not a valid floating point value (SLOPE)\n");
}

}  // namespace
