// The conversion pipeline end to end: the output's bytes against the
// per-pixel formulas worked out here, the header of the output, the output
// read back through the image component for every catalogued type, the
// input left as it was, and the progress and cursor around a conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <utility>
#include <tuple>
#include <vector>

#include "pentrel/conversion/conversion.h"
#include "processkit.h"
#include "pentrel/format/catalogue.h"
#include "pentrel/format/real48.h"
#include "pentrel/platform/clock.h"
#include "pentrel/platform/errors.h"
#include "testkit.h"
#include "recording_messages.h"

namespace {

using pentrel::RunConversion;
using pentrel::TConversionRequest;
using pentrel::TConversionResult;
using pentrel::TIdaImg;
using pentrel::TRecordingMessages;

// The scaling an image type imposes when it is opened, taken from the type
// defaults table; type 200 keeps the file's slope and intercept.
struct Scaling {
  int min, max, missing;
  long double slope, intercept;
};

long double AsReal48(long double v) { return pentrel::Real48::FromValue(v).Value(); }

Scaling InputScaling(int type, long double file_slope, long double file_intercept) {
  switch (type) {
    case 0:
      return {0, 255, 0, 1, 0};
    case 6:
      return {2, 255, 0, AsReal48(0.01L), -1};
    case 10:
      return {0, 253, 254, 1, 0};
    case 12:
      return {0, 253, 254, AsReal48(0.008L), AsReal48(-1.006L)};
    case 100:
      return {0, 255, 0, 2, -256};
    case 114:
      return {0, 250, 254, AsReal48(0.006L), -128 * AsReal48(0.006L)};
    case 200:
      return {0, 253, 254, AsReal48(file_slope), AsReal48(file_intercept)};
    default:
      throw std::logic_error("no scaling for this type in the test");
  }
}

// The output's type-200 range, for a conversion that changes the type.
const Scaling kType200Range{0, 253, 254, 0, 0};

// What the output holds for an input raw value: missing outside the input's
// range; otherwise the physical value read in extended precision and stored
// as a double, then (value - new intercept) / new slope in extended
// precision, as a double, missing outside the output's range, otherwise
// rounded half to even.
std::uint8_t ExpectedByte(int raw, const Scaling& in, const Scaling& out, long double new_slope,
                          long double new_intercept) {
  if (raw < in.min || raw > in.max) return static_cast<std::uint8_t>(out.missing);
  const double value = static_cast<double>(raw * in.slope + in.intercept);
  const double v = static_cast<double>((value - new_intercept) / new_slope);
  if (v < out.min || v > out.max) return static_cast<std::uint8_t>(out.missing);
  return static_cast<std::uint8_t>(std::nearbyint(v));  // default rounding: half to even
}

// The credit with the year the conversion ran in, fixed by the test,
// blank-padded to 80.
std::string CreditTitle() { return "Qev/Marlavent 1994-2031" + std::string(80 - 23, ' '); }

std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& bytes, std::size_t at,
                                std::size_t count) {
  return {bytes.begin() + static_cast<std::ptrdiff_t>(at),
          bytes.begin() + static_cast<std::ptrdiff_t>(at + count)};
}

std::vector<std::uint8_t> R48Bytes(long double v) {
  const auto b = testkit::R48(v);
  return {b.begin(), b.end()};
}

struct TypeCase {
  const char* name;
  int type;
  long double file_slope, file_intercept;  // what the input's header holds
  const char* slope_text;
  const char* intercept_text;
  int output_type;
  // Raw input values whose output is worked out by hand.
  std::vector<std::pair<int, int>> spots;
};

void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.name; }

const TypeCase kTypes[] = {
    // 0.5 b + 10 = 0.25 v - 3.5: v = 2 b + 54; b = 99 gives 252, b = 100 gives
    // 254 > 253 (missing 254); b = 254 lies outside the input's range and
    // stays missing, although -1.0 would give 10.
    {"Type200",
     200,
     0.5L,
     10.0L,
     "0.25",
     "-3.5",
     200,
     {{0, 54}, {99, 252}, {100, 254}, {254, 254}}},
    // Type 200 with slope 1, intercept -1: b = 0 is valid and worth -1.0,
    // which converts like any value: (-1 + 1) / 0.5 = 0.
    {"Type200ValidMinusOne",
     200,
     1.0L,
     -1.0L,
     "0.5",
     "-1",
     200,
     {{0, 0}, {1, 2}, {254, 254}, {255, 254}}},
    // b 0.006 - 0.768 = 0.004 v - 0.5: b = 0 gives -67 (missing); b = 250
    // gives 0.732 / 0.004 = 308 (missing); b = 100 gives 83 (82.99999...).
    // Type 114 keeps 0.006 fixed: the output is type 200 (missing 254).
    {"Type114", 114, 0, 0, "0.004", "-0.5", 200, {{0, 254}, {250, 254}, {100, 83}, {251, 254}}},
    // NDVI 0.01 b - 1 to 0.004 v - 0.1, as type 200: v = (0.01 b - 0.9) /
    // 0.004, so b = 100 gives 25, b = 102 gives 30, b = 255 gives 412.5
    // (missing 254); b = 0 and 1 lie below type 6's range: missing.
    {"Type6",
     6,
     0,
     0,
     "0.004",
     "-0.1",
     200,
     {{100, 25}, {102, 30}, {255, 254}, {0, 254}, {1, 254}}},
    // Missing below the range: (-1.0 + 1.02) / 0.01 = 2 would make the
    // missing pixels b = 0 and 1 valid; they stay missing. b = 2 gives
    // (-0.98 + 1.02) / 0.01 = 4.
    {"Type6MissingBelowTheRange",
     6,
     0,
     0,
     "0.01",
     "-1.02",
     200,
     {{0, 254}, {1, 254}, {2, 4}, {3, 5}}},
    // Missing above the range: 0.5 v - 1 holds -1.0 as 0; b = 254 and 255
    // stay missing; b = 0 gives 2, b = 5 gives 12, b = 126 gives 254 > 253.
    {"Type10MissingAboveTheRange",
     10,
     0,
     0,
     "0.5",
     "-1",
     200,
     {{254, 254}, {255, 254}, {0, 2}, {5, 12}, {126, 254}}},
    // (-1.0 + 1.02) / 0.01 = 2, yet a pixel without a value stays missing;
    // b = 0 gives (-1.006 + 1.02) / 0.01 = 1.4, so 1.
    {"Type12MissingStaysMissing", 12, 0, 0, "0.01", "-1.02", 200, {{254, 254}, {255, 254}, {0, 1}}},
    // The input's own scaling keeps type 12 and the raw values; b = 254
    // stays missing although -1.0 would round to 1 ((-1 + 1.006) / 0.008).
    {"Type12SameScaling",
     12,
     0,
     0,
     "0.008",
     "-1.006",
     12,
     {{0, 0}, {137, 137}, {253, 253}, {254, 254}}},
    // 2 b - 256 = v - 128: v = 2 b - 128; b = 64 gives 0, b = 63 gives -2
    // and b = 191 gives 254 > 253 (both missing, 254, in type 200).
    {"Type100",
     100,
     0,
     0,
     "1",
     "-128",
     200,
     {{64, 0}, {63, 254}, {190, 252}, {191, 254}, {192, 254}}},
    // b / 2 rounds half to even: 1 gives 0, 3 gives 2, 5 gives 2.
    {"Type10HalfToEven", 10, 0, 0, "2", "0", 200, {{1, 0}, {3, 2}, {5, 2}, {7, 4}}},
    // A negative slope turns the values round: v = 255 - b; b = 0 and 1
    // give 255 and 254, above type 200's range.
    {"Type0NegativeSlope",
     0,
     0,
     0,
     "-1",
     "255",
     200,
     {{0, 254}, {1, 254}, {2, 253}, {255, 0}, {10, 245}}},
};

class ConversionByType : public ::testing::TestWithParam<TypeCase> {};

TEST_P(ConversionByType, OutputMatchesThePerPixelFormulas) {
  const pentrel::FixedLocalYear year(2031);
  const auto& c = GetParam();
  const testkit::TempDir dir;
  // 9 × 31 = 279 pixels: every raw value 0 .. 255 at least once.
  testkit::TestImage fixture;
  fixture.image_type = c.type;
  fixture.projection = 0;
  fixture.slope = c.file_slope;
  fixture.intercept = c.file_intercept;
  fixture.decimals = 1;
  fixture.title = "input";
  fixture.Raster(9, 31, [](int r, int col) { return (r * 31 + col) % 256; });
  const std::string in_path = testkit::WriteImage(dir.file("in.img"), fixture);
  const std::string out_path = dir.file("out.img");
  const auto input_before = testkit::ReadBytes(in_path);

  TRecordingMessages messages;
  TIdaImg input(messages), output(messages);
  const auto result = RunConversion(
      input, output, {in_path, out_path, c.slope_text, c.intercept_text}, [](int) {},
      '.');
  ASSERT_EQ(result, TConversionResult::kCompleted);
  EXPECT_TRUE(messages.entries.empty());

  EXPECT_EQ(result.type_changed, c.output_type != c.type);
  EXPECT_EQ(result.input_type, c.type);
  const Scaling in = InputScaling(c.type, c.file_slope, c.file_intercept);
  const Scaling out_range = c.output_type == c.type ? in : kType200Range;
  const long double new_slope = AsReal48(std::stold(c.slope_text));
  const long double new_intercept = AsReal48(std::stold(c.intercept_text));
  const auto out = testkit::ReadBytes(out_path);
  ASSERT_EQ(out.size(), 512u + 9 * 31);
  for (std::size_t i = 0; i < fixture.pixels.size(); ++i) {
    ASSERT_EQ(out[512 + i],
              ExpectedByte(fixture.pixels[i], in, out_range, new_slope, new_intercept))
        << "pixel " << i;
  }
  for (const auto& [raw, expected] : c.spots) {
    EXPECT_EQ(out[512 + static_cast<std::size_t>(raw)], expected) << "raw " << raw;
  }
  // Fields 21 and 22 hold the new scaling, the title the credit.
  EXPECT_EQ(Slice(out, 171, 6), R48Bytes(new_slope));
  EXPECT_EQ(Slice(out, 177, 6), R48Bytes(new_intercept));
  const std::string title(out.begin() + 38, out.begin() + 118);
  EXPECT_EQ(title, CreditTitle());
  EXPECT_EQ(out[22], c.output_type);
  EXPECT_EQ(out[168], out_range.min);
  EXPECT_EQ(out[169], out_range.max);
  EXPECT_EQ(out[170], out_range.missing);
  EXPECT_EQ(testkit::ReadBytes(in_path), input_before);
  // The output component is attached to the output, reading it as written.
  EXPECT_EQ(output.GetFileName(), out_path);
  EXPECT_EQ(output.GetSlope(), static_cast<double>(new_slope));
  EXPECT_EQ(output.GetIntercept(), static_cast<double>(new_intercept));
}

INSTANTIATE_TEST_SUITE_P(Types, ConversionByType, ::testing::ValuesIn(kTypes),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Every catalogued type converted to its own scaling and to another one,
// then read back through the image component as any reader would: the type,
// range, missing value and scaling asked for, and each pixel's physical
// value within half a step of the new scaling, or missing exactly where the
// input pixel was missing or its value lies beyond the new range.
class RoundTrip : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(RoundTrip, TheOutputReadsBackAsConverted) {
  const int type = pentrel::ImageTypeCode(std::get<0>(GetParam()));
  const bool own = std::get<1>(GetParam());
  const testkit::TempDir dir;
  testkit::TestImage fixture;
  fixture.image_type = type;
  fixture.slope = 0.1L;  // read only for type 200
  fixture.intercept = 5;
  fixture.Raster(8, 32, [](int r, int c) { return r * 32 + c; });
  const std::string in_path = testkit::WriteImage(dir.file("in.img"), fixture);
  const std::string out_path = dir.file("out.img");

  TRecordingMessages messages;
  TIdaImg reader_in(messages), reader_out(messages);
  reader_in.SetFileName(in_path);
  const pentrel::TIdaHeader in = reader_in.Current();
  // Another scaling: a step a quarter larger, starting three steps lower.
  const double slope = own ? in.Slope.Value() : in.Slope.Value() * 1.25;
  const double intercept = own ? in.Intercept.Value() : in.Intercept.Value() - 3 * in.Slope.Value();
  char slope_text[40], intercept_text[40];
  std::snprintf(slope_text, sizeof slope_text, "%.17g", slope);
  std::snprintf(intercept_text, sizeof intercept_text, "%.17g", intercept);

  TIdaImg input(messages), output(messages);
  const auto outcome = RunConversion(
      input, output, {in_path, out_path, slope_text, intercept_text}, [](int) {}, '.');
  ASSERT_EQ(outcome.result, TConversionResult::kCompleted);
  const int expected_type = own ? type : 200;
  EXPECT_EQ(outcome.type_changed, expected_type != type);

  reader_out.SetFileName(out_path);
  const pentrel::TIdaHeader out = reader_out.Current();
  EXPECT_EQ(out.ImageType, expected_type);
  EXPECT_EQ(out.Slope, pentrel::Real48::FromValue(slope));
  EXPECT_EQ(out.Intercept, pentrel::Real48::FromValue(intercept));
  if (expected_type == 200) {
    EXPECT_EQ(std::tuple(out.MinValue, out.MaxValue, out.MissingValue), std::tuple(0, 253, 254));
  } else {
    EXPECT_EQ(std::tuple(out.MinValue, out.MaxValue, out.MissingValue),
              std::tuple(in.MinValue, in.MaxValue, in.MissingValue));
  }

  const auto out_bytes = testkit::ReadBytes(out_path);
  ASSERT_EQ(out_bytes.size(), 512u + 8 * 32);
  reader_in.Open();
  reader_out.Open();
  std::vector<double> x(32), y(32);
  const long double step = std::fabs(out.Slope.Value());
  int valid = 0;
  for (int r = 0; r < 8; ++r) {
    reader_in.ReadRow(x, r);
    reader_out.ReadRow(y, r);
    for (int c = 0; c < 32; ++c) {
      const int raw = fixture.pixels[static_cast<std::size_t>(r * 32 + c)];
      const int written = out_bytes[512 + static_cast<std::size_t>(r * 32 + c)];
      const auto i = static_cast<std::size_t>(c);
      if (raw < in.MinValue || raw > in.MaxValue) {
        EXPECT_EQ(written, out.MissingValue) << "raw " << raw;
        continue;
      }
      // Where the value falls on the new scale; right at a bound either way is fine.
      const long double q =
          (x[i] - static_cast<long double>(out.Intercept.Value())) / out.Slope.Value();
      if (q < out.MinValue - 1e-6L || q > out.MaxValue + 1e-6L) {
        EXPECT_EQ(written, out.MissingValue) << "raw " << raw << ", value " << x[i];
      } else if (q > out.MinValue + 1e-6L && q < out.MaxValue - 1e-6L) {
        ++valid;
        EXPECT_TRUE(written >= out.MinValue && written <= out.MaxValue) << "raw " << raw;
        EXPECT_LE(std::fabs(static_cast<long double>(y[i]) - x[i]), step / 2 * (1 + 1e-9L))
            << "raw " << raw << ", value " << x[i] << " read back as " << y[i];
      }
    }
  }
  EXPECT_GT(valid, 150);  // most of the 256 values are on both scales
}

INSTANTIATE_TEST_SUITE_P(Catalogue, RoundTrip,
                         ::testing::Combine(::testing::Range(1, 18), ::testing::Bool()),
                         [](const auto& test) {
                           return "Type" +
                                  std::to_string(pentrel::ImageTypeCode(std::get<0>(test.param))) +
                                  (std::get<1>(test.param) ? "OwnScaling" : "NewScaling");
                         });

// Conversions with the progress and cursor recorded.
class ConversionRun : public ::testing::Test {
 protected:
  // A type-10 image whose pixels are all 7.
  std::string Image(int rows, int columns, std::size_t pixel_bytes) {
    return testkit::WriteUniformType10(dir_.file("in.img"), rows, columns, pixel_bytes, 7);
  }
  TConversionResult Run(const std::string& in_path, const char* slope_text = "2",
                        const char* intercept_text = "1") {
    return RunConversion(
        input_, output_, {in_path, out_path_, slope_text, intercept_text}, [this](int p) { progress_.push_back(p); }, '.');
  }

  testkit::TempDir dir_;
  std::string out_path_ = dir_.file("out.img");
  TRecordingMessages messages_;
  TIdaImg input_{messages_};
  TIdaImg output_{messages_};
  std::vector<int> progress_;
};

TEST_F(ConversionRun, ProgressFor200RowsNeverShows100) {
  ASSERT_EQ(Run(Image(200, 3, 600)), TConversionResult::kCompleted);
  // (i × 100) div 200 for i = 0 .. 199, then the reset to 0.
  std::vector<int> expected;
  for (int i = 0; i < 200; ++i) expected.push_back(i / 2);
  expected.push_back(0);
  EXPECT_EQ(progress_, expected);
  // The conversion shows nothing: the cursor is the caller's.
  EXPECT_TRUE(messages_.cursor_changes.empty());
  // Every pixel went through: 7 → (7 - 1) / 2 = 3.
  EXPECT_EQ(Slice(testkit::ReadBytes(out_path_), 512, 600), std::vector<std::uint8_t>(600, 3));
}

TEST_F(ConversionRun, OneRowAndNoRows) {
  ASSERT_EQ(Run(Image(1, 4, 4)), TConversionResult::kCompleted);
  EXPECT_EQ(progress_, (std::vector<int>{0, 0}));
  const auto one_row = testkit::ReadBytes(out_path_);
  EXPECT_EQ(Slice(one_row, 512, 4), (std::vector<std::uint8_t>{3, 3, 3, 3}));

  // An image that holds no pixel is damaged: nothing to convert, and the
  // output keeps what it held.
  const std::string none = Image(0, 4, 0);
  try {
    Run(none, "0.5", "-2");
    ADD_FAILURE() << "an image without rows converted";
  } catch (const pentrel::FileError& e) {
    EXPECT_EQ(e.Path(), none);
    EXPECT_EQ(e.Text(), "damaged: rows 0");
  }
  EXPECT_EQ(testkit::ReadBytes(out_path_), one_row);
}

TEST_F(ConversionRun, AnyWidthConverts) {
  // Wider than any row buffer of the past; 32767 is the widest a header holds.
  for (const int columns : {10002, 12000, 32767}) {
    ASSERT_EQ(Run(Image(2, columns, 2 * static_cast<std::size_t>(columns))),
              TConversionResult::kCompleted);
    const auto out = testkit::ReadBytes(out_path_);
    ASSERT_EQ(out.size(), 512u + 2 * static_cast<std::size_t>(columns));
    EXPECT_EQ(std::count(out.begin() + 512, out.end(), 3), 2 * columns) << columns;
  }
}

TEST_F(ConversionRun, OneFileNamedTwiceIsRefusedHereToo) {
  const std::string in_path = Image(1, 4, 4);
  const auto before = testkit::ReadBytes(in_path);
  try {
    RunConversion(
        input_, output_, {in_path, dir_.path().string() + "/./in.img", "2", "1"}, [](int) {}, '.');
    ADD_FAILURE() << "converted a file into itself";
  } catch (const pentrel::SameFileError& e) {
    EXPECT_STREQ(e.what(), pentrel::kSameFileMessage);
    EXPECT_EQ(e.Input(), in_path);
    EXPECT_EQ(e.Output(), dir_.path().string() + "/./in.img");
  }
  EXPECT_EQ(testkit::ReadBytes(in_path), before);
}

// Each refusal names the file it concerns, input or output as given, beside
// the system's text; the message is what the window shows.
struct FileOfErrorCase {
  const char* name;
  enum { kInput, kOutput, kNone } file;
  const char* text;      // the system's text; %d stands for the test's folder
  // Prepares the input (and the output's surroundings) in `dir`; gives the
  // input's and the output's paths.
  std::pair<std::string, std::string> (*prepare)(const testkit::TempDir& dir);
  const char* slope = "2";
};

std::pair<std::string, std::string> Uniform(const testkit::TempDir& dir, int rows, int columns,
                                            std::size_t bytes, const std::string& out) {
  return {testkit::WriteUniformType10(dir.file("in.img"), rows, columns, bytes, 7), dir.file(out)};
}

const FileOfErrorCase kFileOfErrorCases[] = {
    {"MissingOutputFolder", FileOfErrorCase::kOutput, "Invalid filename (no folder %d/none)",
     [](const testkit::TempDir& d) { return Uniform(d, 2, 2, 4, "none/out.img"); }},
    {"OutputAFolder", FileOfErrorCase::kOutput, "Is a directory",
     [](const testkit::TempDir& d) {
       std::filesystem::create_directory(d.file("out.img"));
       return Uniform(d, 2, 2, 4, "out.img");
     }},
    {"InputShorterThanItsRows", FileOfErrorCase::kInput, "damaged: short by 1 bytes (515 of 516)",
     [](const testkit::TempDir& d) { return Uniform(d, 2, 2, 3, "out.img"); }},
    {"InputWithNegativeRows", FileOfErrorCase::kInput,
     "damaged: rows -2",
     [](const testkit::TempDir& d) { return Uniform(d, -2, 2, 0, "out.img"); }},
    {"InputAFolder", FileOfErrorCase::kInput, "Is a directory",
     [](const testkit::TempDir& d) {
       std::filesystem::create_directory(d.file("in.img"));
       return std::pair{d.file("in.img"), d.file("out.img")};
     }},
    {"SlopeText", FileOfErrorCase::kNone, "'x' is not a valid floating point value",
     [](const testkit::TempDir& d) { return Uniform(d, 2, 2, 4, "out.img"); }, "x"},
};

void PrintTo(const FileOfErrorCase& c, std::ostream* os) { *os << c.name; }

class FileOfError : public ConversionRun, public ::testing::WithParamInterface<FileOfErrorCase> {};

TEST_P(FileOfError, TheErrorCarriesItsFile) {
  const auto& c = GetParam();
  const auto [in_path, out_path] = c.prepare(dir_);
  try {
    RunConversion(
        input_, output_, {in_path, out_path, c.slope, "1"}, [](int) {}, '.');
    ADD_FAILURE() << "converted";
  } catch (const pentrel::FileError& e) {
    ASSERT_NE(c.file, FileOfErrorCase::kNone) << e.what();
    const std::string& path = c.file == FileOfErrorCase::kInput ? in_path : out_path;
    std::string text = c.text;
    // "%d/" is the folder with its separator (on Windows a backslash).
    if (const auto at = text.find("%d/"); at != std::string::npos)
      text.replace(at, 3, dir_.file(""));
    if (const auto at = text.find("%d"); at != std::string::npos)
      text.replace(at, 2, dir_.path().string());
    EXPECT_EQ(e.Path(), path);
    EXPECT_EQ(e.Text(), text);
    EXPECT_EQ(e.what(), path + ": " + text);
  } catch (const pentrel::Exception& e) {
    EXPECT_EQ(c.file, FileOfErrorCase::kNone) << e.what();
    EXPECT_STREQ(e.what(), c.text);
  }
}

INSTANTIATE_TEST_SUITE_P(Conversion, FileOfError, ::testing::ValuesIn(kFileOfErrorCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(ConversionRun, TheTypeChangeNote) {
  pentrel::TConversionOutcome outcome;
  outcome.result = TConversionResult::kCompleted;
  outcome.input_type = 6;
  EXPECT_EQ(pentrel::TypeChangeNote(outcome, "ndvi.img"), "");
  outcome.type_changed = true;
  EXPECT_EQ(pentrel::TypeChangeNote(outcome, "ndvi.img"),
            "ndvi.img written as type 200: type 6 keeps a fixed scaling");
}

// The valid pixels a conversion turns missing, counted in its pass. The
// type-0 image holds the raw values 0 .. 255 once each, 16 rows of 16
// (valid 0 .. 255, slope 1, intercept 0); type 6 the same (valid 2 .. 255,
// value b / 100 - 1). Each case's counts are worked out by hand.
struct LostCase {
  const char* name;
  int type;
  const char* slope;
  const char* intercept;
  std::uint64_t valid, below, above;
  const char* note;  // after "out.img: "
};

const LostCase kLostCases[] = {
    // 1 and -1 give type 200's range 0 .. 253 the values -1 .. 252: 253,
    // 254 and 255 lie above.
    {"AboveOnly", 0, "1", "-1", 256, 0, 3,
     "3 of 256 valid pixels (1.2 %) became missing (3 above the new range)"},
    // 1 and 100 give 100 .. 353: 0 .. 99 lie below.
    {"BelowOnly", 0, "1", "100", 256, 100, 0,
     "100 of 256 valid pixels (39.1 %) became missing (100 below the new range)"},
    // 0.5 and 100 give 100 .. 226.5: 0 .. 99 lie below, 227 .. 255 above.
    {"Both", 0, "0.5", "100", 256, 100, 29,
     "129 of 256 valid pixels (50.4 %) became missing (100 below, 29 above the new range)"},
    // -1 and 200: value 200 - b' for b' in 0 .. 253, that is -53 .. 200;
    // 201 .. 255 lie above: 55 pixels, none below.
    {"NegativeSlope", 0, "-1", "200", 256, 0, 55,
     "55 of 256 valid pixels (21.5 %) became missing (55 above the new range)"},
    // Type 6: b / 100 - 1 for b in 2 .. 255, range 0 .. 2.53 with 0.01:
    // b < 100 below (98 values), none above; raw 0 and 1 were missing.
    {"MissingNotCounted", 6, "0.01", "0", 254, 98, 0,
     "98 of 254 valid pixels (38.6 %) became missing (98 below the new range)"},
    // Type 6's own scaling loses nothing: nothing is counted.
    {"NothingLost", 6, "0.01", "-1", 0, 0, 0, ""},
};

class LostPixels : public ::testing::TestWithParam<LostCase> {};

TEST_P(LostPixels, CountedInTheConversionsPass) {
  const LostCase& c = GetParam();
  const testkit::TempDir dir;
  testkit::TestImage fixture;
  fixture.image_type = c.type;
  fixture.projection = 0;
  fixture.Raster(16, 16, [](int r, int col) { return r * 16 + col; });
  const std::string in_path = testkit::WriteImage(dir.file("in.img"), fixture);
  TRecordingMessages messages;
  TIdaImg input(messages), output(messages);
  const auto outcome = RunConversion(
      input, output, {in_path, dir.file("out.img"), c.slope, c.intercept}, [](int) {},
      '.');
  ASSERT_EQ(outcome, TConversionResult::kCompleted);
  EXPECT_EQ(outcome.lost.valid, c.valid);
  EXPECT_EQ(outcome.lost.below, c.below);
  EXPECT_EQ(outcome.lost.above, c.above);
  EXPECT_EQ(pentrel::LostPixelsNote(outcome, "out.img"),
            *c.note ? std::string("out.img: ") + c.note : std::string());
  // The counts agree with the output: each lost pixel is the missing value.
  const auto out = testkit::ReadBytes(dir.file("out.img"));
  const std::uint8_t missing = out[170];
  const auto missing_written =
      static_cast<std::uint64_t>(std::count(out.begin() + 512, out.end(), missing));
  EXPECT_EQ(missing_written, c.below + c.above + (c.type == 6 ? 2 : 0));
}

INSTANTIATE_TEST_SUITE_P(Scalings, LostPixels, ::testing::ValuesIn(kLostCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(LostPixelsNote, PercentagesThatWouldRoundToNoneOrAllShowMoreDigits) {
  pentrel::TConversionOutcome outcome;
  outcome.lost = {3000000, 1, 0};
  EXPECT_EQ(pentrel::LostPixelsNote(outcome, "a.img"),
            "a.img: 1 of 3000000 valid pixels (0.00003 %) became missing (1 below the new range)");
  outcome.lost = {3000000, 0, 2999999};
  EXPECT_EQ(
      pentrel::LostPixelsNote(outcome, "a.img", ','),
      "a.img: 2999999 of 3000000 valid pixels (99,99997 %) became missing (2999999 above the new "
      "range)");
}

TEST_F(ConversionRun, AnErrorStillResetsProgress) {
  const std::string in_path = Image(3, 2, 6);
  testkit::ExpectError<pentrel::EConvertError>([&] { Run(in_path, "two"); },
                                               "'two' is not a valid floating point value");
  EXPECT_EQ(progress_, (std::vector<int>{0}));
  EXPECT_TRUE(messages_.cursor_changes.empty());
  EXPECT_FALSE(std::filesystem::exists(out_path_));
}

// A file that is not a valid image raises the reason with the file and
// writes nothing; the components show nothing.
struct InvalidInputCase {
  const char* name;
  int image_type, projection;
  std::size_t size;  // bytes of the file, 0 for a whole image
  const char* text;
};

const InvalidInputCase kInvalidInputCases[] = {
    {"Projection1", 10, 1, 0, "No valid image attached (projection 1 is not in the catalogue)"},
    {"Projection10", 10, 10, 0, "No valid image attached (projection 10 is not in the catalogue)"},
    {"TypeAndProjection", 99, 1, 0,
     "No valid image attached (image type 99 is not in the catalogue; projection 1 is not in the "
     "catalogue)"},
    {"ShorterThanAHeader", 10, 0, 511,
     "No valid image attached (shorter than a header (511 of 512 bytes))"},
};

void PrintTo(const InvalidInputCase& c, std::ostream* os) { *os << c.name; }

class InvalidInput : public ConversionRun,
                     public ::testing::WithParamInterface<InvalidInputCase> {};

TEST_P(InvalidInput, RaisesTheReasonAndWritesNothing) {
  const auto& c = GetParam();
  testkit::TestImage fixture;
  fixture.image_type = c.image_type;
  fixture.projection = c.projection;
  fixture.Raster(2, 2, [](int, int) { return 7; });
  const std::string in_path = testkit::WriteImage(dir_.file("in.img"), fixture);
  if (c.size != 0) std::filesystem::resize_file(in_path, c.size);
  try {
    Run(in_path);
    ADD_FAILURE() << "converted";
  } catch (const pentrel::InvalidImageError& e) {
    EXPECT_EQ(e.Text(), c.text);
    EXPECT_EQ(e.Path(), in_path);
  }
  EXPECT_TRUE(messages_.entries.empty());
  EXPECT_FALSE(std::filesystem::exists(out_path_));
  EXPECT_EQ(progress_, (std::vector<int>{0}));
}

INSTANTIATE_TEST_SUITE_P(Conversion, InvalidInput, ::testing::ValuesIn(kInvalidInputCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(ConversionRun, ANewConversionAfterAnErrorAttachesBothAnew) {
  // An input cut short while it is converted (beyond the first run of rows
  // read at once) fails the conversion halfway: nothing at the output path,
  // no temporary file, the output component attached to nothing.
  const std::string in_path = Image(300, 5000, 1500000);
  const auto cut = [&](int position) {
    if (position == 50) std::filesystem::resize_file(in_path, 512 + 250 * 5000 + 10);
  };
  // The error concerns the input: its path, apart from the text.
  try {
    RunConversion(input_, output_, {in_path, out_path_, "2", "1"}, cut, '.');
    ADD_FAILURE() << "converted a file cut short";
  } catch (const pentrel::EInOutError& e) {
    EXPECT_EQ(e.Text(), "Read beyond end of file");
    EXPECT_EQ(e.Path(), in_path);
    EXPECT_EQ(e.ErrorCode(), pentrel::io_code::kReadBeyondEof);
  }
  EXPECT_TRUE(output_.GetFileName().empty());
  EXPECT_FALSE(std::filesystem::exists(out_path_));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1);
  ASSERT_EQ(Run(Image(3, 4, 12)), TConversionResult::kCompleted);
  EXPECT_FALSE(input_.Opened());
  EXPECT_FALSE(output_.Opened());
  EXPECT_EQ(input_.GetFileName(), in_path);
  EXPECT_EQ(output_.GetFileName(), out_path_);
  EXPECT_EQ(Slice(testkit::ReadBytes(out_path_), 512, 12), std::vector<std::uint8_t>(12, 3));
}

}  // namespace
