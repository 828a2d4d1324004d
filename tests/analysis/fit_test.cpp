// The fitted scaling: round steps worked out by hand, the finest step, and
// random images of every type converted to their fit and read back, their
// values compared with those read from the input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "image_fixture.h"
#include "pentrel/analysis/fit.h"
#include "pentrel/conversion/conversion.h"
#include "pentrel/format/catalogue.h"

namespace {

using pentrel::FitScaling;
using pentrel::FitStep;
using pentrel::TIdaImg;
using pentrel::ValueRange;

struct RoundCase {
  double low, high;
  double slope, intercept;
};

// Each worked by hand: the finest step is (high - low) / 253; the first
// of 1, 2, 2.5, 4, 5 x 10^k at or above it is tried from the largest
// multiple of it at or below low, and taken when 253 steps reach high.
const RoundCase kRoundCases[] = {
    // 1/253 = 0.00395: 0.004 from -0.2 (-50 steps) reaches 0.812.
    {-0.2, 0.8, 0.004, -0.2},
    // 0.395: 0.4 from 0 reaches 101.2.
    {0, 100, 0.4, 0},
    // 0.0079: 0.01 from -1 reaches 1.53 (0.008 is no round step).
    {-1, 1, 0.01, -1},
    // 0.0162: 0.02 from 3 (150 steps) reaches 8.06.
    {3, 7.1, 0.02, 3},
    // 0.00399: 0.004 from 0 reaches only 1.012; 0.005 from 0 reaches 1.265.
    {0.0039, 1.0135, 0.005, 0},
    // 1.3037: 2 from -274 (-137 steps) reaches 232.
    {-273.15, 56.7, 2, -274},
    // 9.88e-7: 1e-6 from -5e-5 reaches 2.03e-4.
    {-5e-5, 2e-4, 1e-6, -5e-5},
    // One value is fitted as |v| wide: 0.37 / 253 = 0.00146, step 0.002,
    // 0.37 is 185 steps.
    {0.37, 0.37, 0.002, 0.37},
    // 1000 / 253 = 3.95: step 4, 1000 is 250 steps.
    {1000, 1000, 4, 1000},
    // 0 is fitted as 1 wide: step 0.004 from 0.
    {0, 0, 0.004, 0},
};

TEST(FitByHand, RoundSteps) {
  for (const auto& c : kRoundCases) {
    // Typed ends, as the header's reals hold them.
    const auto fit = FitScaling(pentrel::HeldRange({c.low, c.high}), FitStep::kRound);
    // Real48 holds 40 significant bits: the decimal step within 1e-11.
    EXPECT_NEAR(fit.slope, c.slope, c.slope * 1e-11) << c.low << " .. " << c.high;
    EXPECT_NEAR(fit.intercept, c.intercept, 1e-11 * std::max(1.0, std::fabs(c.intercept)))
        << c.low << " .. " << c.high;
  }
}

TEST(FitByHand, ExactStep) {
  // -0.2 .. 0.8: the step is 1/253 = 0.0039525691699604743, raised by at
  // most two units of Real48's last place (2^-47 here); the intercept is
  // -0.2 as Real48 holds it, or the one just below.
  const auto fit = FitScaling({-0.2, 0.8}, FitStep::kExact);
  EXPECT_GE(fit.slope, 1.0 / 253);
  EXPECT_LE(fit.slope, 1.0 / 253 + 2 * std::ldexp(1.0, -47));
  EXPECT_LE(fit.intercept, -0.2);
  EXPECT_GE(fit.intercept, -0.2 - std::ldexp(1.0, -42));
  EXPECT_DOUBLE_EQ(fit.finest_step, 1.0 / 253);
}

TEST(FitByHand, Errors) {
  EXPECT_EQ(ErrorText([] {
              FitScaling({1, 0}, FitStep::kRound);
            }),
            "Invalid floating point operation");
  EXPECT_EQ(ErrorText([] {
              FitScaling({0, NAN}, FitStep::kExact);
            }),
            "Invalid floating point operation");
  // 2^127 and more is beyond Real48.
  EXPECT_EQ(ErrorText([] { FitScaling({0, 1e39}, FitStep::kRound); }), "Floating point overflow");
  EXPECT_EQ(ErrorText([] { FitScaling({0, 1e39}, FitStep::kExact); }), "Floating point overflow");
}

TEST(FitByHand, TextsReadBackAsHeld) {
  // The shortest decimal of each value as Real48 holds it, without an
  // exponent where the digits allow.
  const std::pair<double, const char*> cases[] = {
      {0.004, "0.004"},     {-80, "-80"},    {2.5, "2.5"}, {-0.2, "-0.2"},
      {1234567, "1234567"}, {1e-6, "1e-06"}, {0, "0"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(pentrel::FitText(value), text) << value;
}

TEST(FitByHand, ValidValueRange) {
  // Type 10 (slope 1, intercept 0, valid 0 .. 253): raw 254 and 255 are
  // missing, raw 3 and 200 the extremes of the valid pixels.
  pentrel::TIdaHeader h{};
  h.ImageType = 10;
  pentrel::ApplyTypeDefaults(h);
  pentrel::TRawHistogram histogram{};
  histogram[3] = 1;
  histogram[50] = 7;
  histogram[200] = 2;
  histogram[254] = 9;
  histogram[255] = 4;
  const auto range = pentrel::ValidValueRange(h, histogram);
  ASSERT_TRUE(range);
  EXPECT_EQ(range->low, 3);
  EXPECT_EQ(range->high, 200);
  pentrel::TRawHistogram none{};
  none[254] = 10;
  EXPECT_FALSE(pentrel::ValidValueRange(h, none));
}

// --- random images converted to their fit -------------------------------------

// The physical values of every pixel as ReadRow gives them, and whether
// each is valid (from the raw byte and the header's range).
struct ReadBack {
  std::vector<double> values;
  std::vector<bool> valid;
  int min_value = 0, max_value = 0, type = 0;
};

ReadBack ReadAll(const std::string& path) {
  pentrel::TRecordingMessages messages;
  TIdaImg img(messages);
  img.SetFileName(path);
  const auto& h = img.Current();
  const auto bytes = testkit::ReadBytes(path);
  ReadBack back;
  back.min_value = h.MinValue;
  back.max_value = h.MaxValue;
  back.type = h.ImageType;
  img.Open();
  std::vector<double> row(static_cast<std::size_t>(h.Columns));
  for (int r = 0; r < h.Rows; ++r) {
    img.ReadRow(row, r);
    for (int c = 0; c < h.Columns; ++c) {
      const int raw = bytes[512 + static_cast<std::size_t>(r * h.Columns + c)];
      back.values.push_back(row[static_cast<std::size_t>(c)]);
      back.valid.push_back(raw >= h.MinValue && raw <= h.MaxValue);
    }
  }
  img.Close();
  return back;
}

std::string Text(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// Converts `in_path` to `fit` with the conversion, as the front ends do.
void Convert(const std::string& in_path, const std::string& out_path,
             const pentrel::FittedScaling& fit) {
  TIdaImg input, output;
  ASSERT_EQ(pentrel::RunConversion(input, output,
                                   {in_path, out_path, Text(fit.slope), Text(fit.intercept)},
                                   [](int) {}, '.'),
            pentrel::TConversionResult::kCompleted);
}

// A step of 1, 2, 2.5, 4 or 5 x 10^k, tested on its decimal digits.
bool IsRoundStep(double step) {
  char text[40];
  std::snprintf(text, sizeof text, "%.9e", step);  // d.ddddddddde±XX
  const std::string digits = std::string(text).substr(0, 11);
  for (const char* round :
       {"1.000000000", "2.000000000", "2.500000000", "4.000000000", "5.000000000"})
    if (digits == round) return true;
  return false;
}

// Checks that the output holds every valid input pixel, each within half
// a step of its input value, that nothing outside the range became valid
// and that missing pixels stayed missing.
void ExpectHeld(const ReadBack& in, const ReadBack& out, const pentrel::FittedScaling& fit) {
  ASSERT_EQ(in.values.size(), out.values.size());
  const double half = fit.slope / 2 * (1 + 1e-9);
  std::size_t lost = 0, moved = 0;
  for (std::size_t i = 0; i < in.values.size(); ++i) {
    if (!in.valid[i]) {
      EXPECT_FALSE(out.valid[i]) << "pixel " << i << " was missing";
      continue;
    }
    if (!out.valid[i]) {
      ++lost;
      continue;
    }
    if (std::fabs(out.values[i] - in.values[i]) > half) ++moved;
  }
  EXPECT_EQ(lost, 0u) << "valid pixels that became missing";
  EXPECT_EQ(moved, 0u) << "pixels moved by more than half a step";
}

class FitRandomImages : public ::testing::TestWithParam<int> {};

TEST_P(FitRandomImages, OutputHoldsEveryValidPixel) {
  const int type = GetParam();
  const testkit::TempDir dir;
  std::mt19937 random(static_cast<unsigned>(type) * 7919u + 1u);
  for (int image = 0; image < 4; ++image) {
    testkit::TestImage fixture;
    fixture.image_type = type;
    if (type == 200) {
      // Header scalings of both signs and many sizes.
      std::uniform_real_distribution<double> exponent(-4, 2), offset(-500, 500);
      const double magnitude = std::pow(10.0, exponent(random));
      fixture.slope = image % 2 ? -magnitude : magnitude;
      fixture.intercept = offset(random);
    }
    // Raw values in a random window of 0..255 with some outside the valid
    // range; the first image spans every byte.
    std::uniform_int_distribution<int> start(0, 200), width(1, 255);
    const int from = image == 0 ? 0 : start(random);
    const int to = image == 0 ? 255 : std::min(255, from + width(random));
    std::uniform_int_distribution<int> raw(from, to);
    fixture.Raster(19, 31, [&](int, int) { return raw(random); });
    const std::string in_path = testkit::WriteImage(dir.file("in.img"), fixture);
    const ReadBack in = ReadAll(in_path);

    // The range from the values read, not from the histogram.
    double low = INFINITY, high = -INFINITY;
    for (std::size_t i = 0; i < in.values.size(); ++i) {
      if (!in.valid[i]) continue;
      low = std::min(low, in.values[i]);
      high = std::max(high, in.values[i]);
    }
    if (low > high) continue;  // no valid pixel in this window

    pentrel::TRecordingMessages messages;
    TIdaImg img(messages);
    img.SetFileName(in_path);
    const auto range = pentrel::ValidValueRange(img.Current(), pentrel::ReadHistogram(img));
    ASSERT_TRUE(range);
    EXPECT_EQ(range->low, low);
    EXPECT_EQ(range->high, high);

    const double finest = high > low ? (high - low) / 253 : std::max(std::fabs(low), 1.0) / 253;
    for (const FitStep kind : {FitStep::kRound, FitStep::kExact}) {
      SCOPED_TRACE(::testing::Message()
                   << "type " << type << ", image " << image << ", " << low << " .. " << high
                   << ", " << (kind == FitStep::kRound ? "round" : "exact"));
      const auto fit = FitScaling(*range, kind);
      if (kind == FitStep::kRound) {
        EXPECT_TRUE(IsRoundStep(fit.slope)) << fit.slope;
        const double steps = fit.intercept / fit.slope;
        EXPECT_NEAR(steps, std::round(steps), 1e-6) << "intercept " << fit.intercept;
        EXPECT_LE(fit.slope, 2.5 * finest);
      } else {
        // The finest step from the intercept as held, at most one unit of
        // Real48's last place below low (2^-39 relative), raised by at
        // most a few units of the slope's last place.
        EXPECT_LE(low - fit.intercept, std::fabs(low) * std::ldexp(1.0, -39));
        EXPECT_LE(fit.slope, (high - fit.intercept) / 253 * (1 + std::ldexp(1.0, -37)));
      }
      EXPECT_GE(fit.slope, finest * (1 - 1e-9));
      const std::string out_path = dir.file("out.img");
      Convert(in_path, out_path, fit);
      const ReadBack out = ReadAll(out_path);
      ExpectHeld(in, out, fit);
    }
  }
}

std::vector<int> EveryType() {
  std::vector<int> types;
  for (int i = 1; pentrel::ImageTypeCode(i) >= 0; ++i) types.push_back(pentrel::ImageTypeCode(i));
  return types;
}

INSTANTIATE_TEST_SUITE_P(EveryType, FitRandomImages, ::testing::ValuesIn(EveryType()),
                         [](const auto& param_info) {
                           return "Type" + std::to_string(param_info.param);
                         });

TEST(FitSeveralFiles, OneScalingHoldsThemAll) {
  // Three images of different types and ranges: type 10 (0 .. 253), type 6
  // (-0.98 .. 1.55) and type 200 at 0.5 b + 300 (300 .. 426.5). Their
  // common range is -0.98 .. 426.5: finest step 1.6897, round step 2 from
  // -2, reaching 504.
  const testkit::TempDir dir;
  std::vector<std::string> paths;
  for (const int type : {10, 6, 200}) {
    testkit::TestImage fixture;
    fixture.image_type = type;
    fixture.slope = 0.5;
    fixture.intercept = 300;
    fixture.Raster(7, 37, [](int r, int c) { return (r * 37 + c) % 256; });
    paths.push_back(testkit::WriteImage(dir.file("in" + std::to_string(type) + ".img"), fixture));
  }
  std::optional<ValueRange> common;
  for (const auto& path : paths) {
    pentrel::TRecordingMessages messages;
    TIdaImg img(messages);
    img.SetFileName(path);
    const auto range = pentrel::ValidValueRange(img.Current(), pentrel::ReadHistogram(img));
    ASSERT_TRUE(range);
    if (common)
      common->Include(*range);
    else
      common = range;
  }
  // Type 6's raw 2 is 2 x 0.01 - 1 with 0.01 as Real48 holds it.
  EXPECT_NEAR(common->low, -0.98, 1e-13);
  EXPECT_DOUBLE_EQ(common->high, 426.5);
  const auto fit = FitScaling(*common, FitStep::kRound);
  EXPECT_NEAR(fit.slope, 2, 1e-11);
  EXPECT_NEAR(fit.intercept, -2, 1e-11);
  for (const auto& path : paths) {
    SCOPED_TRACE(path);
    const std::string out_path = path + ".out";
    Convert(path, out_path, fit);
    const ReadBack out = ReadAll(out_path);
    EXPECT_EQ(out.type, 200);
    ExpectHeld(ReadAll(path), out, fit);
  }
}

}  // namespace
