// The analysis: histograms read from files, statistics and plans worked out
// by hand, plans against the output a real conversion writes, quick-looks
// and their colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "image_fixture.h"
#include "pentrel/analysis/analysis.h"
#include "pentrel/conversion/conversion.h"
#include "processkit.h"

namespace {

using pentrel::PlanScaling;
using pentrel::TIdaImg;
using pentrel::TPixelOutcome;
using pentrel::TRawHistogram;
using pentrel::TScalingPlan;

TRawHistogram Histogram(std::initializer_list<std::pair<int, std::uint64_t>> counts) {
  TRawHistogram h{};
  for (const auto& [raw, n] : counts) h[static_cast<std::size_t>(raw)] = n;
  return h;
}

// The five outcome counts of a plan, compared at once.
struct TOutcomes {
  std::uint64_t kept, rounded, below, above, already_missing;
  bool operator==(const TOutcomes&) const = default;
};
TOutcomes Outcomes(const TScalingPlan& p) {
  return {p.kept, p.rounded, p.below, p.above, p.already_missing};
}
void PrintTo(const TOutcomes& o, std::ostream* os) {
  *os << "kept " << o.kept << ", rounded " << o.rounded << ", below " << o.below << ", above "
      << o.above << ", already missing " << o.already_missing;
}

class AnalysisTest : public ImageTest {
 protected:
  // Attaches `img` to a new image of `type` holding `pixels` in one row
  // (or `rows` rows), with the header scaling `slope` and `intercept`.
  void Attach(TIdaImg& img, int type, const std::vector<std::uint8_t>& pixels,
              long double slope = 0, long double intercept = 0, int rows = 1) {
    testkit::TestImage s;
    s.image_type = type;
    s.slope = slope;
    s.intercept = intercept;
    s.rows = rows;
    s.columns = static_cast<int>(pixels.size()) / rows;
    s.pixels = pixels;
    img.SetFileName(testkit::WriteImage(dir.file("in" + std::to_string(++images_) + ".img"), s));
    ASSERT_EQ(img.Status(), pentrel::TImgStatus::imgValid);
  }
  int images_ = 0;
};

// --- histogram -------------------------------------------------------------

TEST_F(AnalysisTest, HistogramCountsEveryPixel) {
  // 700 × 1100 = 770000 bytes: more than one read block, and a tail that is
  // not a multiple of eight. 4100 × 4099 bytes (16.8 MB) are counted in two
  // halves at once; a file one byte short fails in the second half.
  for (const auto& [rows, columns] : {std::pair{1100, 700}, std::pair{4100, 4099}}) {
    testkit::TestImage s;
    s.image_type = 10;
    s.Raster(rows, columns, [](int r, int c) { return (r * 7 + c * 13 + r * c / 64) % 256; });
    TIdaImg img(messages);
    img.SetFileName(testkit::WriteImage(dir.file("big.img"), s));
    TRawHistogram expected{};
    for (const std::uint8_t b : s.pixels) ++expected[b];
    EXPECT_EQ(pentrel::ReadHistogram(img), expected) << rows << " x " << columns;

    s.pixels.pop_back();
    img.SetFileName(testkit::WriteImage(dir.file("short.img"), s));
    EXPECT_EQ(ErrorText([&] { pentrel::ReadHistogram(img); }), "Read beyond end of file");
  }
}

TEST_F(AnalysisTest, HistogramErrors) {
  TIdaImg none(messages);
  EXPECT_EQ(ErrorText([&] { pentrel::ReadHistogram(none); }), "No valid image attached");

  testkit::TestImage s;
  s.image_type = 10;
  s.rows = 3;
  s.columns = 4;
  s.pixels.assign(11, 1);  // one byte short
  TIdaImg shortened(messages);
  shortened.SetFileName(testkit::WriteImage(dir.file("short.img"), s));
  EXPECT_EQ(ErrorText([&] { pentrel::ReadHistogram(shortened); }), "Read beyond end of file");
  EXPECT_EQ(ErrorText([&] { pentrel::ReadQuickLook(shortened, 100); }), "Read beyond end of file");

  // Negative counts whose product is positive hold no pixels.
  s.rows = -3;
  s.columns = -4;
  TIdaImg negative(messages);
  negative.SetFileName(testkit::WriteImage(dir.file("negative.img"), s));
  EXPECT_EQ(pentrel::ReadHistogram(negative), TRawHistogram{});
  EXPECT_TRUE(messages.entries.empty());
}

// --- statistics ------------------------------------------------------------

TEST_F(AnalysisTest, StatisticsByHand) {
  // Type 10 (valid 0..253, slope 1): 254 and 255 are missing; 0, 10, 20, 30
  // have mean 15 and deviations 15, 5, 5, 15: variance 500 / 4 = 125.
  TIdaImg img(messages);
  Attach(img, 10, {0, 10, 254, 20, 30, 255});
  const auto stats = pentrel::Statistics(img.Current(), pentrel::ReadHistogram(img));
  EXPECT_EQ(stats.valid, 4u);
  EXPECT_EQ(stats.missing, 2u);
  EXPECT_EQ(stats.min, 0.0);
  EXPECT_EQ(stats.max, 30.0);
  EXPECT_EQ(stats.mean, 15.0);
  EXPECT_DOUBLE_EQ(*stats.stddev, 11.180339887498949);

  // Type 200 with slope 0.5, intercept 10: raw 2, 4, 6, 6 are 11, 12, 13, 13,
  // mean 12.25, squared deviations 1.5625 + 0.0625 + 0.5625 * 2: 2.75 / 4.
  TIdaImg scaled(messages);
  Attach(scaled, 200, {2, 4, 6, 6}, 0.5L, 10);
  const auto s2 = pentrel::Statistics(scaled.Current(), pentrel::ReadHistogram(scaled));
  EXPECT_EQ(s2.min, 11.0);
  EXPECT_EQ(s2.max, 13.0);
  EXPECT_EQ(s2.mean, 12.25);
  EXPECT_DOUBLE_EQ(*s2.stddev, std::sqrt(0.6875));

  const auto empty = pentrel::Statistics(img.Current(), Histogram({{254, 5}, {255, 1}}));
  EXPECT_EQ(empty.valid, 0u);
  EXPECT_EQ(empty.missing, 6u);
  EXPECT_FALSE(empty.min || empty.max || empty.mean || empty.stddev);
}

// --- plans against the written output --------------------------------------

// The outcome of a real conversion, counted from the files: validity from
// the raw bytes and each header's range, physical values through ReadRow.
TScalingPlan CountWrittenOutcome(const std::string& in_path, const std::string& out_path) {
  pentrel::TRecordingMessages messages;
  TIdaImg in(messages), out(messages);
  in.SetFileName(in_path);
  out.SetFileName(out_path);
  const auto& ih = in.Current();
  const auto& oh = out.Current();
  const auto in_bytes = testkit::ReadBytes(in_path);
  const auto out_bytes = testkit::ReadBytes(out_path);
  in.Open();
  out.Open();
  const long double a =
      oh.MinValue * static_cast<long double>(oh.Slope.Value()) + oh.Intercept.Value();
  const long double b =
      oh.MaxValue * static_cast<long double>(oh.Slope.Value()) + oh.Intercept.Value();
  const long double low = std::min(a, b), high = std::max(a, b);
  const double step = std::fabs(oh.Slope.Value());

  TScalingPlan counted;
  counted.output_type = oh.ImageType;
  std::vector<double> in_row(static_cast<std::size_t>(ih.Columns)), out_row(in_row.size());
  for (int r = 0; r < ih.Rows; ++r) {
    in.ReadRow(in_row, r);
    out.ReadRow(out_row, r);
    for (int c = 0; c < ih.Columns; ++c) {
      const std::size_t at = 512 + static_cast<std::size_t>(r * ih.Columns + c);
      const int raw = in_bytes[at], written = out_bytes[at];
      ++counted.output_histogram[static_cast<std::size_t>(written)];
      const double value = in_row[static_cast<std::size_t>(c)];
      if (raw < ih.MinValue || raw > ih.MaxValue) {
        ++counted.already_missing;
      } else if (written < oh.MinValue || written > oh.MaxValue) {
        (value < low ? counted.below : counted.above) += 1;
        EXPECT_TRUE(value < low || value > high)
            << "raw " << raw << " became missing inside the range";
      } else {
        // A change within 1e-9 of a step is the header's rounding: the
        // pixel is kept, and only rounded pixels make the largest change.
        const double change = std::fabs(out_row[static_cast<std::size_t>(c)] - value);
        if (change <= 1e-9 * step) {
          ++counted.kept;
        } else {
          ++counted.rounded;
          counted.max_rounding_change = std::max(counted.max_rounding_change, change);
        }
      }
    }
  }
  return counted;
}

struct ConversionCase {
  const char* name;
  int type;
  long double file_slope, file_intercept;
  const char* slope_text;
  const char* intercept_text;
  bool valid_pixels_only;  // the raster holds no missing raw value
};

void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

// Each case keeps the input's type, and its missing pixels stay missing
// under the new scaling too (-1.0 lies outside it), or it has none.
const ConversionCase kConversions[] = {
    // The type's own scaling: every valid pixel kept.
    {"Type10KeepsAll", 10, 0, 0, "1", "0", false},
    {"Type6OwnFixedScaling", 6, 0, 0, "0.01", "-1", false},
    {"Type100NoMissingValue", 100, 0, 0, "2", "-256", false},
    // -1 .. 1.53 into 0 .. 0.253: all but 26 raw values clipped.
    {"Type200ClipsMost", 200, 0.01L, -1, "0.001", "0", false},
    // Range 0.94 .. 6 from a negative slope; -1.0 would be raw 350.
    {"Type200NegativeSlope", 200, 0.01L, -1, "-0.02", "6", false},
    // Every value rounded to a step three times as coarse.
    {"Type200Rounds", 200, 0.01L, -1, "0.03", "-1", true},
    // Raw b to b / 2: odd values tie and round half to even.
    {"Type200HalfToEven", 200, 1, 0, "2", "0", true},
};

class PlanAgainstConversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(PlanAgainstConversion, CountsEqualTheWrittenOutput) {
  const auto& c = GetParam();
  const testkit::TempDir dir;
  testkit::TestImage fixture;
  fixture.image_type = c.type;
  fixture.slope = c.file_slope;
  fixture.intercept = c.file_intercept;
  const int modulus = c.valid_pixels_only ? 254 : 256;
  // 23 × 37 = 851 pixels: every raw value three times or more.
  fixture.Raster(23, 37, [&](int r, int col) { return (r * 37 + col) % modulus; });
  const std::string in_path = testkit::WriteImage(dir.file("in.img"), fixture);
  const std::string out_path = dir.file("out.img");

  pentrel::TRecordingMessages messages;
  TIdaImg input(messages), output(messages);
  ASSERT_EQ(pentrel::RunConversion(
                input, output, {in_path, out_path, c.slope_text, c.intercept_text}, messages,
                [](int) {}, '.'),
            pentrel::TConversionResult::kCompleted);
  input.SetFileName(in_path);
  const auto plan = PlanScaling(input.Current(), pentrel::ReadHistogram(input), c.slope_text,
                                c.intercept_text, '.');
  const auto written = CountWrittenOutcome(in_path, out_path);

  EXPECT_EQ(plan.output_type, written.output_type);
  EXPECT_EQ(Outcomes(plan), Outcomes(written));
  EXPECT_EQ(plan.kept + plan.rounded + plan.below + plan.above + plan.already_missing, 851u);
  EXPECT_EQ(plan.output_histogram, written.output_histogram);
  EXPECT_DOUBLE_EQ(plan.max_rounding_change, written.max_rounding_change);
}

INSTANTIATE_TEST_SUITE_P(Scalings, PlanAgainstConversion, ::testing::ValuesIn(kConversions),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(PlanByHand, TheClippedCaseCounts) {
  // Type 200, 0.01 b - 1, every raw value 0..255 once; new slope 0.001,
  // intercept 0: range 0 .. 0.253. Raw 0..99 lie below 0 (100 pixels); raw
  // 100..125 (0 .. 0.25) are kept, 126..253 above (128); 254, 255 missing.
  pentrel::TIdaHeader h;
  h.ImageType = 200;
  h.MaxValue = 253;
  h.MissingValue = 254;
  h.Slope = pentrel::Real48::FromValue(0.01);
  h.Intercept = pentrel::Real48::FromValue(-1);
  TRawHistogram all;
  all.fill(1);
  const auto plan = PlanScaling(h, all, 0.001, 0);
  EXPECT_EQ(Outcomes(plan), (TOutcomes{26, 0, 100, 128, 2}));
  EXPECT_EQ(plan.range_low, 0);
  EXPECT_NEAR(plan.range_high, 0.253, 1e-12);  // 0.001 as Real48 holds it
  EXPECT_EQ(plan.output_histogram[254], 230u);
}

// Outputs that change type, or whose missing pixels the new scaling could
// hold as -1.0, worked out by hand.
TEST_F(AnalysisTest, MissingStaysMissingUnderAScalingThatHoldsMinusOne) {
  // Type 10 to 0.5 v - 1 (v = 2 b + 2): type 200, valid 0..253, missing 254.
  // 0, 1, 2, 100 give 2, 4, 6, 202; 126 and 127 give 254 and 256, above;
  // the missing 254 and 255 stay missing although -1.0 would be raw 0.
  TIdaImg img(messages);
  Attach(img, 10, {0, 1, 2, 100, 126, 127, 254, 255});
  const auto plan = PlanScaling(img.Current(), pentrel::ReadHistogram(img), 0.5, -1);
  EXPECT_EQ(plan.output_type, 200);
  EXPECT_TRUE(plan.type_changes);
  EXPECT_EQ(Outcomes(plan), (TOutcomes{4, 0, 0, 2, 2}));
  EXPECT_EQ(plan.max_rounding_change, 0);
  EXPECT_EQ(plan.range_low, -1);
  EXPECT_EQ(plan.range_high, 125.5);
  EXPECT_EQ(plan.step, 0.5);
  EXPECT_EQ(plan.output_histogram, Histogram({{2, 1}, {4, 1}, {6, 1}, {202, 1}, {254, 4}}));

  // Type 200 keeps its type: 0.01 b - 1 to 0.5 v - 1 (v = 2 (0.01 b)): raw
  // 0, 50, 100 give 0, 1, 2; 253 (1.53) gives 5.06, rounded to 5 (1.5).
  TIdaImg ndvi(messages);
  Attach(ndvi, 200, {0, 50, 100, 253, 254, 255}, 0.01L, -1);
  const auto kept = PlanScaling(ndvi.Current(), pentrel::ReadHistogram(ndvi), 0.5, -1);
  EXPECT_EQ(kept.output_type, 200);
  EXPECT_FALSE(kept.type_changes);
  EXPECT_EQ(Outcomes(kept), (TOutcomes{3, 1, 0, 0, 2}));
  EXPECT_NEAR(kept.max_rounding_change, 0.03, 1e-11);
  EXPECT_EQ(kept.output_histogram, Histogram({{0, 1}, {1, 1}, {2, 1}, {5, 1}, {254, 2}}));
}

TEST_F(AnalysisTest, AFixedTypeTurnsToType200) {
  // Type 6 (valid 2..255, 0.01 b - 1) to slope 2^-7, intercept -0.5: type
  // 200, v = 128 (x + 0.5). Raw 0, 1 missing; 2 (-0.98) gives -61.44, below;
  // 100, 150, 200 (0, 0.5, 1) give 64, 128, 192; 160 (0.6) gives 140.8,
  // rounded to 141 (0.6015625); 255 (1.55) gives 262.4, above.
  TIdaImg img(messages);
  Attach(img, 6, {0, 1, 2, 100, 150, 160, 200, 255});
  const auto plan = PlanScaling(img.Current(), pentrel::ReadHistogram(img), 0.0078125, -0.5);
  EXPECT_EQ(plan.output_type, 200);
  EXPECT_EQ(plan.output_header.MissingValue, 254);
  EXPECT_EQ(Outcomes(plan), (TOutcomes{3, 1, 1, 1, 2}));
  EXPECT_NEAR(plan.max_rounding_change, 0.0015625, 1e-11);
  EXPECT_EQ(plan.range_low, -0.5);
  EXPECT_EQ(plan.range_high, 1.4765625);
  EXPECT_EQ(plan.output_histogram, Histogram({{64, 1}, {128, 1}, {141, 1}, {192, 1}, {254, 4}}));
  EXPECT_EQ(plan.outcome_by_raw[2], TPixelOutcome::kBelow);
  EXPECT_EQ(plan.outcome_by_raw[255], TPixelOutcome::kAbove);
  EXPECT_EQ(plan.output_raw[160], 141);
  EXPECT_EQ(pentrel::PlanSummary(plan, ','),
            "New range -0,5 .. 1,4765625, step 0,0078125: 2 of 6 valid pixels (33,3 %) become "
            "missing, largest "
            "rounding change 0,0015625; written as type 200 (type 6 keeps a fixed scaling)");
}

TEST(PlanByHand, TheShownRangeComesFromTheDecimalsOfTheScaling) {
  // Raw 0 .. 253 under the Real48s nearest 0.01 and 0 (exactly 253 ×
  // 0.0100000000000051 = 2.5300000000013), and nearest -0.005 and 0.2:
  // 0.2 - 1.265 = -1.065 at the top raw value.
  const struct {
    double slope, intercept;
    const char *low, *high;
  } cases[] = {{0.01, 0, "0", "2.53"}, {-0.005, 0.2, "-1.065", "0.2"}};
  for (const auto& c : cases) {
    TScalingPlan plan;
    plan.output_header.MinValue = 0;
    plan.output_header.MaxValue = 253;
    plan.slope = pentrel::Real48::FromValue(c.slope).Value();
    plan.intercept = pentrel::Real48::FromValue(c.intercept).Value();
    const auto [low, high] = pentrel::ShownRange(plan);
    EXPECT_EQ(pentrel::FloatToStr(low, '.'), c.low);
    EXPECT_EQ(pentrel::FloatToStr(high, '.'), c.high);
  }
}

TEST(PlanByHand, RoundingChangesShowAtTheResolutionOfTheValues) {
  // Values up to 2.53 lie in [2, 4), where 40-bit reals are 2^-38 apart
  // (3.637978807e-12); up to 1.4765625, in [1, 2), 2^-39 (1.8189894e-12);
  // up to 300, in [256, 512), 2^-31 (4.656612873e-10). Below the resolution
  // a change is 0, above it the shortest decimal within half of it.
  const struct {
    double high, change, shown;
  } cases[] = {
      {2.53, 5.40012479177676e-13, 0},
      {2.53, 3.6e-12, 0},
      {2.53, 3.7e-12, 4e-12},
      {2.53, 0.005, 0.005},
      {1.4765625, 0.001562499999181, 0.0015625},
      {300, 4.6e-10, 0},
      {300, 4.7e-10, 5e-10},
      {0, 1e-30, 1e-30},  // no range to measure against: shown as it is
  };
  for (const auto& c : cases) {
    TScalingPlan plan;
    plan.range_low = c.high == 0 ? 0 : -1;
    plan.range_high = c.high;
    plan.max_rounding_change = c.change;
    EXPECT_EQ(pentrel::ShownRoundingChange(plan), c.shown) << c.high << " " << c.change;
  }
}

// --- errors ----------------------------------------------------------------

TEST_F(AnalysisTest, ErrorsAreTheConversionsTexts) {
  // The first pixel (raw 7, value 7) differs from every intercept below.
  TIdaImg img(messages);
  Attach(img, 10, {7, 7, 7, 7});
  const auto histogram = pentrel::ReadHistogram(img);
  const std::pair<const char*, const char*> cases[] = {
      {"0", "1"}, {"1e-40", "1"}, {"1e39", "1"},  {"1", "-1e39"},
      {"x", "1"}, {"1", "0.5.1"}, {"1e999", "1"},
  };
  for (const auto& [slope, intercept] : cases) {
    pentrel::TRecordingMessages conversion_messages;
    TIdaImg in(conversion_messages), out(conversion_messages);
    const std::string converted = ErrorText([&] {
      pentrel::RunConversion(
          in, out, {img.GetFileName(), dir.file("out.img"), slope, intercept}, conversion_messages,
          [](int) {}, '.');
    });
    const std::string planned =
        ErrorText([&] { PlanScaling(img.Current(), histogram, slope, intercept, '.'); });
    EXPECT_NE(planned, "no error") << slope << " " << intercept;
    EXPECT_EQ(planned, converted) << slope << " " << intercept;
  }
}

// --- quick-look ------------------------------------------------------------

TEST_F(AnalysisTest, QuickLookTakesEveryStepthPixel) {
  // 7 × 5 at most 3 a side: step 3, rows 0, 3, 6 and columns 0, 3.
  TIdaImg img(messages);
  img.SetFileName(Type10("a.img", 7, 5));  // pixel (r, c) = 16 r + c
  const auto look = pentrel::ReadQuickLook(img, 3);
  EXPECT_EQ(look.step, 3);
  EXPECT_EQ(look.rows, 3);
  EXPECT_EQ(look.columns, 2);
  EXPECT_EQ(look.raw, (std::vector<std::uint8_t>{0, 3, 48, 51, 96, 99}));

  const auto whole = pentrel::ReadQuickLook(img, 7);
  EXPECT_EQ(whole.step, 1);
  EXPECT_EQ(whole.raw.size(), 35u);
  EXPECT_EQ(whole.raw[34], 6 * 16 + 4);
  EXPECT_EQ(ErrorText([&] {
              TIdaImg none(messages);
              pentrel::ReadQuickLook(none, 3);
            }),
            "No valid image attached");
}

TEST_F(AnalysisTest, QuickLookColours) {
  // Type 10: 0 black, 20 white, 10 half way (127.5 rounds to 128), 254
  // missing; under slope 1, intercept -5 (range -5 .. 248) nothing clips,
  // under slope 0.05, intercept 0 (range 0 .. 12.65) 20 clips.
  TIdaImg img(messages);
  Attach(img, 10, {0, 10, 254, 20});
  const auto look = pentrel::ReadQuickLook(img, 100);
  const auto histogram = pentrel::ReadHistogram(img);
  EXPECT_EQ(
      pentrel::QuickLookColours(look, img.Current(), nullptr),
      (std::vector<std::uint32_t>{0xFF000000, 0xFF808080, pentrel::kMissingColour, 0xFFFFFFFF}));
  const auto none = PlanScaling(img.Current(), histogram, 1, -5);
  EXPECT_EQ(pentrel::QuickLookColours(look, img.Current(), &none)[3], 0xFFFFFFFF);
  const auto clipping = PlanScaling(img.Current(), histogram, 0.05, 0);
  EXPECT_EQ(pentrel::QuickLookColours(look, img.Current(), &clipping),
            (std::vector<std::uint32_t>{0xFF000000, 0xFF808080, pentrel::kMissingColour,
                                        pentrel::kBecomeMissingColour}));
}

}  // namespace
