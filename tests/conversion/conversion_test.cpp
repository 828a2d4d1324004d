// The conversion pipeline end to end: the output's bytes against the
// per-pixel formulas worked out here, the header of the output, the input
// left as it was, and the progress and cursor around a conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "pentrel/conversion/conversion.h"
#include "processkit.h"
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
    case 0: return {0, 255, 0, 1, 0};
    case 6: return {2, 255, 0, AsReal48(0.01L), -1};
    case 10: return {0, 253, 254, 1, 0};
    case 12: return {0, 253, 254, AsReal48(0.008L), AsReal48(-1.006L)};
    case 100: return {0, 255, 0, 2, -256};
    case 114: return {0, 250, 254, AsReal48(0.006L), -128 * AsReal48(0.006L)};
    case 200: return {0, 253, 254, AsReal48(file_slope), AsReal48(file_intercept)};
    default: throw std::logic_error("no scaling for this type in the test");
  }
}

// What the output holds for an input raw value: the physical value read in
// extended precision and stored as a double (-1.0 outside the input's
// range), then (value - new intercept) / new slope in extended precision,
// as a double, missing outside the range, otherwise rounded half to even.
std::uint8_t ExpectedByte(int raw, const Scaling& in, long double new_slope, long double new_intercept) {
  const double value = (raw < in.min || raw > in.max) ? -1.0 : static_cast<double>(raw * in.slope + in.intercept);
  const double v = static_cast<double>((value - new_intercept) / new_slope);
  if (v < in.min || v > in.max) return static_cast<std::uint8_t>(in.missing);
  return static_cast<std::uint8_t>(std::nearbyint(v));  // default rounding: half to even
}

// The credit with the year the conversion ran in, fixed by the test,
// blank-padded to 80.
std::string CreditTitle() { return "Qev/Marlavent 1994-2031" + std::string(80 - 23, ' '); }

std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t count) {
  return {bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + count)};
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
  // Raw input values whose output is worked out by hand.
  std::vector<std::pair<int, int>> spots;
};

void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.name; }

const TypeCase kTypes[] = {
    // 0.5 b + 10 = 0.25 v - 3.5: v = 2 b + 54; b = 99 gives 252, b = 100 gives
    // 254 > 253 (missing 254); -1.0 (b = 254) gives 10 exactly.
    {"Type200", 200, 0.5L, 10.0L, "0.25", "-3.5", {{0, 54}, {99, 252}, {100, 254}, {254, 10}}},
    // b 0.006 - 0.768 = 0.004 v - 0.5: b = 0 gives -67 (missing); b = 250
    // gives 0.732 / 0.004 = 308 (missing); b = 100 gives 83 (82.99999...).
    {"Type114", 114, 0, 0, "0.004", "-0.5", {{0, 254}, {250, 254}, {100, 83}}},
    // NDVI 0.01 b - 1 to 0.004 v - 0.1: v = (0.01 b - 0.9) / 0.004, so b = 100
    // gives 25, b = 102 gives 30, b = 255 gives 412.5 (missing 0); b = 0 and 1
    // lie below the range: (-1.0 + 0.1) / 0.004 = -225 (missing 0).
    {"Type6", 6, 0, 0, "0.004", "-0.1", {{100, 25}, {102, 30}, {255, 0}, {0, 0}, {1, 0}}},
    // (-1.0 + 1.02) / 0.01 = 2: a pixel without a value becomes raw 2.
    {"Type12MissingBecomesTwo", 12, 0, 0, "0.01", "-1.02", {{254, 2}, {255, 2}}},
    // The input's own scaling: raw values kept; -1.0 gives
    // (-1 + 1.006) / 0.008 = 0.75, which rounds to 1.
    {"Type12SameScaling", 12, 0, 0, "0.008", "-1.006", {{0, 0}, {137, 137}, {253, 253}, {254, 1}}},
    // 2 b - 256 = v - 128: v = 2 b - 128; b = 64 gives 0, b = 192 gives 256 (missing 0).
    {"Type100", 100, 0, 0, "1", "-128", {{64, 0}, {63, 0}, {191, 254}, {192, 0}}},
    // b / 2 rounds half to even: 1 gives 0, 3 gives 2, 5 gives 2.
    {"Type10HalfToEven", 10, 0, 0, "2", "0", {{1, 0}, {3, 2}, {5, 2}, {7, 4}}},
    // A negative slope turns the values round: v = 255 - b.
    {"Type0NegativeSlope", 0, 0, 0, "-1", "255", {{0, 255}, {255, 0}, {10, 245}}},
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
  const auto result = RunConversion(input, output, {in_path, out_path, c.slope_text, c.intercept_text}, messages,
                                    [](int) {}, '.');
  ASSERT_EQ(result, TConversionResult::kCompleted);
  EXPECT_TRUE(messages.entries.empty());

  const Scaling in = InputScaling(c.type, c.file_slope, c.file_intercept);
  const long double new_slope = AsReal48(std::stold(c.slope_text));
  const long double new_intercept = AsReal48(std::stold(c.intercept_text));
  const auto out = testkit::ReadBytes(out_path);
  ASSERT_EQ(out.size(), 512u + 9 * 31);
  for (std::size_t i = 0; i < fixture.pixels.size(); ++i) {
    ASSERT_EQ(out[512 + i], ExpectedByte(fixture.pixels[i], in, new_slope, new_intercept)) << "pixel " << i;
  }
  for (const auto& [raw, expected] : c.spots) {
    EXPECT_EQ(out[512 + static_cast<std::size_t>(raw)], expected) << "raw " << raw;
  }
  // Fields 21 and 22 hold the new scaling, the title the credit.
  EXPECT_EQ(Slice(out, 171, 6), R48Bytes(new_slope));
  EXPECT_EQ(Slice(out, 177, 6), R48Bytes(new_intercept));
  const std::string title(out.begin() + 38, out.begin() + 118);
  EXPECT_EQ(title, CreditTitle());
  EXPECT_EQ(out[168], in.min);
  EXPECT_EQ(out[169], in.max);
  EXPECT_EQ(out[170], in.missing);
  EXPECT_EQ(testkit::ReadBytes(in_path), input_before);
}

INSTANTIATE_TEST_SUITE_P(Types, ConversionByType, ::testing::ValuesIn(kTypes),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Conversions with the progress and cursor recorded.
class ConversionRun : public ::testing::Test {
 protected:
  std::string Image(int rows, int columns, std::size_t pixel_bytes) {
    testkit::TestImage fixture;
    fixture.image_type = 10;
    fixture.rows = rows;
    fixture.columns = columns;
    fixture.pixels.assign(pixel_bytes, 7);
    return testkit::WriteImage(dir_.file("in.img"), fixture);
  }
  TConversionResult Run(const std::string& in_path, const char* slope_text = "2", const char* intercept_text = "1") {
    return RunConversion(input_, output_, {in_path, out_path_, slope_text, intercept_text}, messages_,
                         [this](int p) { progress_.push_back(p); }, '.');
  }

  testkit::TempDir dir_;
  std::string out_path_ = dir_.file("out.img");
  TRecordingMessages messages_;
  TIdaImg input_ {messages_};
  TIdaImg output_ {messages_};
  std::vector<int> progress_;
};

TEST_F(ConversionRun, ProgressFor200RowsNeverShows100) {
  ASSERT_EQ(Run(Image(200, 3, 600)), TConversionResult::kCompleted);
  // (i × 100) div 200 for i = 0 .. 199, then the reset to 0.
  std::vector<int> expected;
  for (int i = 0; i < 200; ++i) expected.push_back(i / 2);
  expected.push_back(0);
  EXPECT_EQ(progress_, expected);
  EXPECT_EQ(messages_.cursor, pentrel::TCursor::crDefault);
  // Every pixel went through: 7 → (7 - 1) / 2 = 3.
  EXPECT_EQ(Slice(testkit::ReadBytes(out_path_), 512, 600), std::vector<std::uint8_t>(600, 3));
}

TEST_F(ConversionRun, OneRowAndNoRows) {
  ASSERT_EQ(Run(Image(1, 4, 4)), TConversionResult::kCompleted);
  EXPECT_EQ(progress_, (std::vector<int> {0, 0}));
  EXPECT_EQ(Slice(testkit::ReadBytes(out_path_), 512, 4), (std::vector<std::uint8_t> {3, 3, 3, 3}));

  progress_.clear();
  ASSERT_EQ(Run(Image(0, 4, 0), "0.5", "-2"), TConversionResult::kCompleted);
  EXPECT_EQ(progress_, (std::vector<int> {0}));
  const auto out = testkit::ReadBytes(out_path_);
  ASSERT_EQ(out.size(), 512u);
  EXPECT_EQ(Slice(out, 171, 6), R48Bytes(0.5L));
  EXPECT_EQ(Slice(out, 177, 6), R48Bytes(-2.0L));
}

TEST_F(ConversionRun, TheWidestImageConverts) {
  ASSERT_EQ(Run(Image(2, 10001, 20002)), TConversionResult::kCompleted);
  const auto out = testkit::ReadBytes(out_path_);
  ASSERT_EQ(out.size(), 512u + 20002);
  EXPECT_EQ(std::count(out.begin() + 512, out.end(), 3), 20002);
}

TEST_F(ConversionRun, AnErrorStillResetsCursorAndProgress) {
  const std::string in_path = Image(3, 2, 6);
  testkit::ExpectError<pentrel::EConvertError>([&] { Run(in_path, "two"); },
                                           "'two' is not a valid floating point value");
  EXPECT_EQ(progress_, (std::vector<int> {0}));
  EXPECT_EQ(messages_.cursor, pentrel::TCursor::crDefault);
  // The blank copy shows the hourglass and puts back the cursor it found.
  EXPECT_EQ(messages_.cursor_changes.front(), pentrel::TCursor::crHourGlass);
  EXPECT_EQ(messages_.cursor_changes.back(), pentrel::TCursor::crDefault);
}

TEST_F(ConversionRun, AnInvalidInputStopsAfterTheBlankCopyReport) {
  testkit::WriteBytes(dir_.file("short.img"), std::vector<std::uint8_t>(511, 0));
  EXPECT_EQ(Run(dir_.file("short.img")), TConversionResult::kInvalidInput);
  EXPECT_EQ(messages_.entries, (std::vector<TRecordingMessages::Entry> {
                                   {TRecordingMessages::Entry::kError, "No valid image attached"}}));
  EXPECT_FALSE(std::filesystem::exists(out_path_));
  EXPECT_EQ(progress_, (std::vector<int> {0}));
}

TEST_F(ConversionRun, ANewConversionAfterAnErrorAttachesBothAnew) {
  // A truncated input stops on its last row with the images still open.
  const std::string in_path = Image(3, 4, 10);
  testkit::ExpectError<pentrel::EInOutError>([&] { Run(in_path); }, "Read beyond end of file");
  EXPECT_TRUE(input_.Opened());
  const std::string whole = Image(3, 4, 12);
  EXPECT_EQ(Run(whole), TConversionResult::kCompleted);
  EXPECT_FALSE(input_.Opened());
  EXPECT_FALSE(output_.Opened());
  EXPECT_EQ(Slice(testkit::ReadBytes(out_path_), 512, 12), std::vector<std::uint8_t>(12, 3));
}

}  // namespace
