// Real48 encoding and decoding: the published byte examples and the limits.
#include <gtest/gtest.h>

#include <cmath>

#include "pentrel/format/real48.h"
#include "pentrel/platform/errors.h"
#include "testkit.h"

using pentrel::Real48;

namespace {

struct ByteCase {
  long double value;
  Real48::Bytes bytes;
};

// Byte patterns of the file format's reference examples.
const ByteCase kExamples[] = {
    {1.0L, {0x81, 0, 0, 0, 0, 0}},
    {-1.0L, {0x81, 0, 0, 0, 0, 0x80}},
    {2.0L, {0x82, 0, 0, 0, 0, 0}},
    {3.0L, {0x82, 0, 0, 0, 0, 0x40}},
    {-256.0L, {0x89, 0, 0, 0, 0, 0x80}},
    {0.00390625L, {0x79, 0, 0, 0, 0, 0}},
    {0.01L, {0x7A, 0x71, 0x3D, 0x0A, 0xD7, 0x23}},
    {0.0L, {0, 0, 0, 0, 0, 0}},
    {-0.0L, {0, 0, 0, 0, 0, 0}},
};

class Real48Examples : public ::testing::TestWithParam<ByteCase> {};

TEST_P(Real48Examples, EncodesAndDecodes) {
  const auto& c = GetParam();
  EXPECT_EQ(Real48::FromValue(c.value).GetBytes(), c.bytes);
  // Every example but 0.01 is exact in 40 bits and decodes to itself.
  if (c.value != 0.01L) {
    EXPECT_EQ(Real48::FromBytes(c.bytes).Value(), static_cast<double>(c.value));
  }
}

void PrintTo(const ByteCase& c, std::ostream* os) { *os << static_cast<double>(c.value); }

INSTANTIATE_TEST_SUITE_P(Published, Real48Examples, ::testing::ValuesIn(kExamples));

TEST(Real48, DecodesTheNearestValueToOneHundredth) {
  // 0.0100000000000051159076974727213382720947265625, from the byte example.
  EXPECT_EQ(Real48::FromBytes({0x7A, 0x71, 0x3D, 0x0A, 0xD7, 0x23}).Value(),
            0.0100000000000051159076974727213382720947265625);
}

TEST(Real48, ExponentZeroIsZeroWhateverTheOtherBytes) {
  EXPECT_EQ(Real48::FromBytes({0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}).Value(), 0.0);
}

TEST(Real48, RoundsTiesAwayFromZeroToFortyBits) {
  // 1 + 2^-40 lies halfway between 1 and 1 + 2^-39: away from zero.
  EXPECT_EQ(Real48::FromValue(1.0L + std::ldexp(1.0L, -40)).Value(), 1.0 + std::ldexp(1.0, -39));
  EXPECT_EQ(Real48::FromValue(-1.0L - std::ldexp(1.0L, -40)).Value(), -1.0 - std::ldexp(1.0, -39));
  // Just below the halfway point rounds down.
  EXPECT_EQ(Real48::FromValue(1.0L + std::ldexp(1.0L, -40) - std::ldexp(1.0L, -63)).Value(), 1.0);
  // A carry out of the fraction moves to the next exponent: 2 - 2^-41 gives 2.
  EXPECT_EQ(Real48::FromValue(2.0L - std::ldexp(1.0L, -41)).GetBytes(),
            (Real48::Bytes{0x82, 0, 0, 0, 0, 0}));
}

TEST(Real48, RangeLimits) {
  // Smallest magnitude 2^-128 is kept; 2^-129 becomes zero.
  EXPECT_EQ(Real48::FromValue(std::ldexp(1.0L, -128)).Value(), std::ldexp(1.0, -128));
  EXPECT_EQ(Real48::FromValue(std::ldexp(1.0L, -129)).GetBytes(), Real48::Bytes{});
  // Largest magnitude (2 - 2^-39) × 2^126; 2^127 overflows.
  const long double largest = (2.0L - std::ldexp(1.0L, -39)) * std::ldexp(1.0L, 126);
  EXPECT_EQ(Real48::FromValue(largest).Value(), static_cast<double>(largest));
  try {
    Real48::FromValue(std::ldexp(1.0L, 127));
    FAIL() << "2^127 must overflow";
  } catch (const pentrel::EOverflow& e) {
    EXPECT_STREQ(e.what(), "Floating point overflow");
  }
}

// The shortest decimal that reads back to the same Real48, worked out by
// hand from the 40-bit neighbours of each value.
struct TextCase {
  Real48::Bytes bytes;
  const char* text;
};

const TextCase kTexts[] = {
    {{0x7A, 0x71, 0x3D, 0x0A, 0xD7, 0x23}, "0.01"},  // 0.0100000000000051...
    // One step of 2^-46 above it: 0.0100000000000193..., and 0.01000000000002
    // lies within half a step of it; no 12-digit decimal does.
    {{0x7A, 0x72, 0x3D, 0x0A, 0xD7, 0x23}, "0.01000000000002"},
    {{0x82, 0, 0, 0, 0, 0x40}, "3"},
    {{0x89, 0, 0, 0, 0, 0x80}, "-256"},
    {{0x79, 0, 0, 0, 0, 0}, "0.00390625"},
    {{0, 0, 0, 0, 0, 0}, "0"},
    {{0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "0"},  // exponent 0: the value 0
    // Near the top of the range every short decimal rounds beyond it (2E38
    // for 1.875 x 2^126 = 1.5950735949418991E38); 13 digits name it.
    {{0xFF, 0, 0, 0, 0, 0x70}, "1.595073594942E38"},
    // The largest, (2 - 2^-39) x 2^126, and its negative; the smallest.
    {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, "1.701411834603E38"},
    {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "-1.701411834603E38"},
    {{0x01, 0, 0, 0, 0, 0}, "2.938735877056E-39"},
};

class Real48Texts : public ::testing::TestWithParam<TextCase> {};

TEST_P(Real48Texts, ShortestDecimalThatReadsBack) {
  EXPECT_EQ(pentrel::Real48Text(Real48::FromBytes(GetParam().bytes), '.'), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(ByHand, Real48Texts, ::testing::ValuesIn(kTexts));

TEST(Real48Text, ValuesRoundedToRealsShowTheirDecimal) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.005, "0.005"},
      {-0.3, "-0.3"},
      {1e-5, "1E-5"},      // the general format's exponent form
      {1.3e38, "1.3E38"},  // near the top of the range
      {0.1 + 0.2, "0.3"},  // 0.30000000000000004: double noise below 40 bits
      // 2^130 is beyond every Real48: the 15-digit text of the double.
      {1361129467683753853853498429727072845824.0, "1.36112946768375E39"},
  };
  for (const auto& c : cases) EXPECT_EQ(pentrel::Real48Text(c.value, '.'), c.text) << c.value;
  EXPECT_EQ(pentrel::Real48Text(Real48::FromValue(-0.005), ','), "-0,005");
}

}  // namespace
