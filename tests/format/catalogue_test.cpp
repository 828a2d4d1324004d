// Catalogues of image types and projections, and the default scaling of each
// image type applied to a header.
#include <gtest/gtest.h>

#include "pentrel/format/catalogue.h"

namespace {

using pentrel::ApplyTypeDefaults;
using pentrel::Real48;
using pentrel::TIdaHeader;

TEST(Catalogues, CodesByIndex) {
  EXPECT_EQ(pentrel::ImageTypeCode(1), 0);
  EXPECT_EQ(pentrel::ImageTypeCode(15), 200);
  EXPECT_EQ(pentrel::ImageTypeCode(16), 14);
  EXPECT_EQ(pentrel::ImageTypeCode(17), 114);
  EXPECT_EQ(pentrel::ProjectionCode(1), 0);
  EXPECT_EQ(pentrel::ProjectionCode(9), 9);
  for (int outside : {-1, 0, 18}) EXPECT_EQ(pentrel::ImageTypeCode(outside), -1) << outside;
  for (int outside : {-1, 0, 10}) EXPECT_EQ(pentrel::ProjectionCode(outside), -1) << outside;
}

TEST(Catalogues, ValidCodes) {
  for (int code : {0, 1, 6, 10, 11, 12, 13, 14, 100, 101, 106, 110, 111, 112, 113, 114, 200})
    EXPECT_TRUE(pentrel::IsValidImageType(code)) << code;
  for (int code : {2, 3, 4, 5, 7, 8, 9, 15, 102, 255})
    EXPECT_FALSE(pentrel::IsValidImageType(code)) << code;
  for (int code : {0, 2, 3, 4, 5, 6, 7, 8, 9})
    EXPECT_TRUE(pentrel::IsValidProjection(code)) << code;
  for (int code : {1, 10, 100, 255}) EXPECT_FALSE(pentrel::IsValidProjection(code)) << code;
}

struct DefaultsCase {
  int type;
  int min_value, max_value, missing_value;
  double slope, intercept;  // the Real48 nearest to the table's decimal
  int decimals;
};

// The defaults table; the reals as the Real48 nearest to the table's decimal
// (40 significant bits, worked out in rational arithmetic), written as the
// shortest decimal of that exact value.
const DefaultsCase kDefaults[] = {
    {0, 0, 255, 0, 1, 0, 0},
    {1, 2, 255, 0, 0.00390625, -0.3203125, 2},
    {6, 2, 255, 0, 0.0100000000000051159076974727213382720947265625, -1, 2},
    {10, 0, 253, 254, 1, 0, 0},
    {11, 0, 253, 254, 4, 3, 1},
    {12, 0, 253, 254, 0.007999999999995566, -1.0059999999994034, 2},
    {13, 2, 253, 254, 0.00390625, -0.3203125, 2},
    {14, 0, 250, 254, 0.0030000000000001137, 0, 2},
    {100, 0, 255, 0, 2, -256, 1},
    {101, 2, 255, 0, 0.0078125, -1, 3},
    {106, 2, 255, 0, 0.020000000000010232, -2.5600000000013097, 3},
    {110, 0, 253, 254, 2, -256, 1},
    {111, 0, 253, 254, 8, -1024, 2},
    {112, 0, 253, 254, 0.007999999999995566, -1.0239999999994325, 3},
    {113, 2, 253, 254, 0.0078125, -1, 3},
};

class TypeDefaults : public ::testing::TestWithParam<DefaultsCase> {};

// A header of `type` whose six scaling fields hold values no type has:
// range 77..78, missing 79, slope 5, intercept 7, 9 decimals.
TIdaHeader Filled(int type) {
  TIdaHeader h;
  h.ImageType = static_cast<std::uint8_t>(type);
  h.MinValue = 77;
  h.MaxValue = 78;
  h.MissingValue = 79;
  h.Slope = Real48::FromValue(5);
  h.Intercept = Real48::FromValue(7);
  h.Decimals = 9;
  return h;
}

TEST_P(TypeDefaults, OverwriteTheSixFields) {
  const auto& c = GetParam();
  TIdaHeader h = Filled(c.type);
  ApplyTypeDefaults(h);
  EXPECT_EQ(h.MinValue, c.min_value);
  EXPECT_EQ(h.MaxValue, c.max_value);
  EXPECT_EQ(h.MissingValue, c.missing_value);
  EXPECT_EQ(h.Slope.Value(), c.slope);
  EXPECT_EQ(h.Intercept.Value(), c.intercept);
  EXPECT_EQ(h.Decimals, c.decimals);
}

INSTANTIATE_TEST_SUITE_P(Table, TypeDefaults, ::testing::ValuesIn(kDefaults),
                         [](const auto& test) { return "Type" + std::to_string(test.param.type); });

TEST(TypeDefaults, Type114InterceptIsMinus128TimesTheStoredSlope) {
  TIdaHeader h;
  h.ImageType = 114;
  ApplyTypeDefaults(h);
  EXPECT_NEAR(h.Slope.Value(), 0.006000000000000227, 1e-18);
  EXPECT_EQ(h.Intercept.Value(), -128 * h.Slope.Value());
  EXPECT_NEAR(h.Intercept.Value(), -0.768000000000029, 1e-15);
  EXPECT_EQ(h.MaxValue, 250);
  EXPECT_EQ(h.Decimals, 3);
}

TEST(TypeDefaults, Type200KeepsScalingAndNonZeroDecimals) {
  TIdaHeader h = Filled(200);
  ApplyTypeDefaults(h);
  EXPECT_EQ(h.MinValue, 0);
  EXPECT_EQ(h.MaxValue, 253);
  EXPECT_EQ(h.MissingValue, 254);
  EXPECT_EQ(h.Slope.Value(), 5);
  EXPECT_EQ(h.Intercept.Value(), 7);
  EXPECT_EQ(h.Decimals, 9);
}

TEST(TypeDefaults, Type200DecimalsFromThePhysicalRange) {
  // Range = slope × 253; the step bounds belong to the lower step.
  const struct {
    long double slope;
    int decimals;
  } cases[] = {{0.001L, 3},     {0.01L, 2},      {0.1L, 1},        {1, 0},    {-1, 3},
               {0.5L / 256, 3}, {5.0L / 256, 2}, {50.0L / 256, 1}, {0.25L, 0}};
  for (const auto& c : cases) {
    TIdaHeader h;
    h.ImageType = 200;
    h.Slope = Real48::FromValue(c.slope);
    h.Intercept = Real48::FromValue(123);
    ApplyTypeDefaults(h);
    EXPECT_EQ(h.Decimals, c.decimals) << static_cast<double>(c.slope);
  }
}

}  // namespace
