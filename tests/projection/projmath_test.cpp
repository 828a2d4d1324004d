// The shared projection routines: the short constants, the one-turn longitude
// adjustment, the power through logarithms and the arcsine with its faults.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "pentrel/projection/projmath.h"
#include "projection_testing.h"

namespace {

using namespace pentrel;
using projtest::CaseName;

struct UnaryCase {
  const char* name;
  Extended (*routine)(Extended);
  Extended argument;
  Extended expected;
  Extended tolerance;
};

const UnaryCase kUnary[] = {
    // 90 × 0.01745329251994 = 1.5707963267946 exactly in decimal; the short
    // constant lies 3.3e-15 below π/180, so this is not π/2.
    {"DegToRadOfNinety", DegToRad, 90, 1.5707963267946L, 1e-18L},
    {"DegToRadOfOneEighty", DegToRad, 180, 3.1415926535892L, 1e-18L},
    {"RadToDegOfDegreeFactor", RadToDeg, DegreeFactor, 1, 0},
    // One turn only: the argument beyond three half-turns stays outside.
    {"AdjustLonKeepsPiValue", AdjustLon, PiValue, PiValue, 0},
    {"AdjustLonKeepsMinusPiValue", AdjustLon, -PiValue, -PiValue, 0},
    {"AdjustLonAboveHalfTurn", AdjustLon, 3.2L, 3.2L - 6.2831853072L, 0},
    {"AdjustLonBelowHalfTurn", AdjustLon, -3.2L, -3.2L + 6.2831853072L, 0},
    {"AdjustLonTenTakesOneTurn", AdjustLon, 10, 3.7168146928L, 1e-17L},
    {"AdjustLonMinusFour", AdjustLon, -4, 2.2831853072L, 1e-17L},
    // arcsin 0.5 = π/6.
    {"ArcSineOfHalf", ArcSine, 0.5L, std::numbers::pi_v<long double> / 6, 1e-18L},
    {"ArcSineOfMinusHalf", ArcSine, -0.5L, -std::numbers::pi_v<long double> / 6, 1e-18L},
    // sin²(π/6) = 1/4.
    {"SinSquaredOfSixthPi", SinSquared, std::numbers::pi_v<long double> / 6, 0.25L, 1e-18L},
    // From 2^63 on, sine and cosine are 0.
    {"SineAtTwoToSixtyThree", Sine, 9223372036854775808.0L, 0, 0},
    {"CosineAtMinusTwoToSixtyFour", Cosine, -18446744073709551616.0L, 0, 0},
    // sin(2^63 − 1) = 0.5303352662202237992... (reduced by a 80-digit π and
    // summed as a series in 80-digit decimal arithmetic).
    {"SineJustBelowTwoToSixtyThreeIsComputed", Sine, 9223372036854775807.0L, 0.5303352662202237992L,
     1e-18L},
};

class UnaryRoutine : public ::testing::TestWithParam<UnaryCase> {};

TEST_P(UnaryRoutine, GivesTheExpectedValue) {
  const auto& c = GetParam();
  const Extended got = FpChecked([&] { return c.routine(c.argument); });
  EXPECT_LE(std::fabs(got - c.expected), c.tolerance) << static_cast<double>(got);
}

INSTANTIATE_TEST_SUITE_P(Shared, UnaryRoutine, ::testing::ValuesIn(kUnary), CaseName());

TEST(ProjMath, ConstantsAreTheShortDecimals) {
  EXPECT_EQ(DegreeFactor, 0.01745329251994L);
  EXPECT_EQ(PiValue, 3.1415926536L);
  EXPECT_EQ(TwoPiValue, 6.2831853072L);
  EXPECT_EQ(HalfPiValue, 1.5707963268L);
  // The conversion of 180 degrees is not PiValue.
  EXPECT_NE(DegToRad(180), PiValue);
}

TEST(ProjMath, RadToDegUndoesDegToRad) {
  for (const Extended x : {-179.5L, -1e-9L, 0.0L, 23.25L, 90.0L, 359.999L}) {
    EXPECT_NEAR(static_cast<double>(RadToDeg(DegToRad(x))), static_cast<double>(x),
                1e-15 * std::max(1.0, std::fabs(static_cast<double>(x))));
  }
}

TEST(ProjMath, SignOfCountsZeroAsPositive) {
  EXPECT_EQ(SignOf(0.0L), 1);
  EXPECT_EQ(SignOf(-0.0L), 1);
  EXPECT_EQ(SignOf(1e-4000L), 1);
  EXPECT_EQ(SignOf(-1e-4000L), -1);
}

TEST(ProjMath, PowerOfGoesThroughLogarithmsAndGivesZeroForNonPositiveBases) {
  EXPECT_NEAR(static_cast<double>(FpChecked([] { return PowerOf(2, 10); })), 1024.0, 1e-15);
  EXPECT_EQ(PowerOf(0, 5), 0);
  EXPECT_EQ(PowerOf(0, 0), 0);
  EXPECT_EQ(PowerOf(-2, 2), 0);
  EXPECT_EQ(PowerOf(-8, 1.0L / 3), 0);
}

TEST(ProjMath, FaultsAreRaisedWithTheirTexts) {
  EXPECT_EQ(ErrorText([] { FpChecked([] { return ArcSine(1); }); }),
            "Floating point division by zero");
  EXPECT_EQ(ErrorText([] { FpChecked([] { return ArcSine(-1); }); }),
            "Floating point division by zero");
  EXPECT_EQ(ErrorText([] { FpChecked([] { return ArcSine(1.5L); }); }),
            "Invalid floating point operation");
  // ln 10 × 5000 is beyond the extended range (about 11356).
  EXPECT_EQ(ErrorText([] { FpChecked([] { return PowerOf(10, 5000); }); }),
            "Floating point overflow");
  // Sine and cosine are both 0 there: 0 / 0.
  EXPECT_EQ(ErrorText([] { FpChecked([] { return Tangent(9223372036854775808.0L); }); }),
            "Invalid floating point operation");
  // Underflow is silent.
  EXPECT_EQ(ErrorText([] { FpChecked([] { return PowerOf(10, -5000); }); }), "no error");
}

}  // namespace
