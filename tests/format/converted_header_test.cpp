#include <gtest/gtest.h>

#include "pentrel/format/catalogue.h"
#include "pentrel/format/converted_header.h"

namespace {

using pentrel::Real48;
using pentrel::TIdaHeader;

TIdaHeader Typed(int type) {
  TIdaHeader h;
  h.ImageType = static_cast<std::uint8_t>(type);
  h.Rows = 2;
  h.Columns = 3;
  pentrel::ApplyTypeDefaults(h);
  return h;
}

struct Case {
  int type;
  long double slope, intercept;
  int output_type, min, max, missing, decimals;
};

class ConvertedHeaderTest : public ::testing::TestWithParam<Case> {};

TEST_P(ConvertedHeaderTest, TypeRangeAndScaling) {
  const Case& c = GetParam();
  const Real48 slope = Real48::FromValue(c.slope), intercept = Real48::FromValue(c.intercept);
  const TIdaHeader out = pentrel::ConvertedHeader(Typed(c.type), slope, intercept);
  EXPECT_EQ(out.ImageType, c.output_type);
  EXPECT_EQ(out.MinValue, c.min);
  EXPECT_EQ(out.MaxValue, c.max);
  EXPECT_EQ(out.MissingValue, c.missing);
  EXPECT_EQ(out.Decimals, c.decimals);
  EXPECT_EQ(out.Slope, slope);
  EXPECT_EQ(out.Intercept, intercept);
  EXPECT_EQ(out.Rows, 2);
  EXPECT_EQ(out.Columns, 3);
  EXPECT_EQ(pentrel::ConversionChangesType(Typed(c.type), slope, intercept),
            c.output_type != c.type);
}

// Fixed scalings from the type catalogue: 6 is 0.01/-1, 114 is 0.006 with
// -128 x 0.006; type 10 has 0 decimals, so type 200 derives them from the
// physical range 253 x 0.5 = 126.5 (more than 50: 0 decimals). Type 200
// keeps the Decimals of its input (3, derived for slope 0: a range of 0).
INSTANTIATE_TEST_SUITE_P(Types, ConvertedHeaderTest,
                         ::testing::Values(Case{6, 0.01L, -1.0L, 6, 2, 255, 0, 2},
                                           Case{6, 0.005L, -0.3L, 200, 0, 253, 254, 2},
                                           Case{6, 0.01L, -0.5L, 200, 0, 253, 254, 2},
                                           Case{114, 0.006L, -0.768L, 114, 0, 250, 254, 3},
                                           Case{114, 0.006L, -0.5L, 200, 0, 253, 254, 3},
                                           Case{10, 0.5L, -1.0L, 200, 0, 253, 254, 0},
                                           Case{200, 0.25L, 7.0L, 200, 0, 253, 254, 3}));

}  // namespace
