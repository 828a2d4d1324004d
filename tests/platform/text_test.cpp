// Number texts: the general 15-digit format, the text-to-number rules and the
// decimal separator of the environment.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

#include "processkit.h"
#include "pentrel/platform/errors.h"
#include "pentrel/platform/text.h"

using pentrel::FloatToStr;
using pentrel::StrToFloat;

namespace {

// The separator is part of each case, so the table gives the same results whatever the
// environment's locale is.
struct FormatCase {
  long double value;
  char separator;
  const char* text;
};

// GoogleTest finds this function through the type of its argument, so it has to stay in the same
// namespace as FormatCase. Without it a failure would show the raw bytes of the case.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.text; }

// Expected texts worked out by hand from the decimal expansion of each value,
// rounded to 15 significant digits; the Real48 values are exact binary
// fractions (0.01 and 0.1 as stored by the header, 2^-15, 2^-13, 2^50).
const FormatCase kFormats[] = {
    {0.0L, '.', "0"},
    {-0.0L, '.', "0"},
    {-256.0L, '.', "-256"},
    {3.25L, '.', "3.25"},
    {2.0L, '.', "2"},
    {0.0100000000000051159076974727213382720947265625L, '.', "0.0100000000000051"},
    {0.1000000000000227373675443232059478759765625L, '.', "0.100000000000023"},
    {-0.768000000000029103830456733703613281250000000L, '.', "-0.768000000000029"},
    // Plain from 0.0001 included ...
    {0.0001L, '.', "0.0001"},
    {0.0001220703125L, '.', "0.0001220703125"},
    {0.00009999999999999999L, '.', "0.0001"},  // rounds up into the plain range
    // ... to 1e15 excluded.
    {999999999999999.0L, '.', "999999999999999"},
    {999999999999999.9L, '.', "1E15"},  // rounds up out of it
    {1e15L, '.', "1E15"},
    {1125899906842624.0L, '.', "1.12589990684262E15"},
    {0.000030517578125L, '.', "3.0517578125E-5"},
    {-1.5e-7L, '.', "-1.5E-7"},
    {123456789012345678.0L, '.', "1.23456789012346E17"},
    {1e-300L, '.', "1E-300"},
    {1.7976931348623157e308L, '.', "1.79769313486232E308"},
    {1e4000L, '.', "1E4000"},
    {12.5L, ',', "12,5"},
    {0.000030517578125L, ',', "3,0517578125E-5"},
};

class FloatToStrTable : public ::testing::TestWithParam<FormatCase> {};

// Runs once for each row of the table that the instantiation below hands over, so a new row needs
// no further code.
TEST_P(FloatToStrTable, GeneralFormat) {
  const auto& c = GetParam();
  EXPECT_EQ(FloatToStr(c.value, c.separator), c.text);
}

INSTANTIATE_TEST_SUITE_P(Texts, FloatToStrTable, ::testing::ValuesIn(kFormats));

// These texts stand outside the digit format: no separator and no exponent, and only infinity is
// shown here with a sign.
TEST(FloatToStr, NotANumberAndInfinities) {
  EXPECT_EQ(FloatToStr(std::nanl(""), '.'), "NAN");
  EXPECT_EQ(FloatToStr(HUGE_VALL, '.'), "INF");
  EXPECT_EQ(FloatToStr(-HUGE_VALL, '.'), "-INF");
}

struct ParseCase {
  const char* text;
  char separator;
  double value;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

const ParseCase kNumbers[] = {
    {"0.5", '.', 0.5},
    {"  -2.5e3  ", '.', -2500.0},
    {"+1", '.', 1.0},
    {"1E-2", '.', 0.01},
    {"1e+2", '.', 100.0},
    {".5", '.', 0.5},
    {"5.", '.', 5.0},
    {"00012", '.', 12.0},
    {"0,5", ',', 0.5},
    {"-1,006", ',', -1.006},
    // The point is a separator in every locale.
    {"0.5", ',', 0.5},
    {"-.5", ',', -0.5},
    // Correctly rounded to the nearest double, however many digits.
    {"0.1000000000000000055511151231257827", '.', 0.1},
    {"1e308", '.', 1e308},
    {"1.7976931348623157e308", '.', 1.7976931348623157e308},
    // Below the double range: zero.
    {"1e-400", '.', 0.0},
    {"0e999999999999", '.', 0.0},
};

class StrToFloatTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(StrToFloatTable, Number) {
  const auto& c = GetParam();
  // The comparison is exact and allows no tolerance, because the result has to be the nearest
  // double. It cannot tell -0 from 0, which compare equal, so the sign has a test of its own
  // below.
  EXPECT_EQ(StrToFloat(c.text, c.separator), c.value);
}

INSTANTIATE_TEST_SUITE_P(Texts, StrToFloatTable, ::testing::ValuesIn(kNumbers));

TEST(StrToFloat, KeepsTheSignOfZero) {
  EXPECT_TRUE(std::signbit(StrToFloat("-0", '.')));
  // The value is too small for a double and becomes zero, but the minus sign of the text must
  // survive that.
  EXPECT_TRUE(std::signbit(StrToFloat("-1e-400", '.')));
}

struct RejectCase {
  const char* text;
  char separator;
};

// The quotes make an empty text or a single blank visible in a failure message.
void PrintTo(const RejectCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

// The point is accepted where the separator is a comma, but not the other way round: "1,5" fails
// with the point. Grouping marks fail in both styles, and so do "0x10", "inf" and "nan", which the
// C library's strtod would accept.
const RejectCase kNotNumbers[] = {
    {"", '.'},    {" ", '.'},     {"abc", '.'},   {"1,5", '.'},     {"1.5,5", ','},
    {"1e", '.'},  {"1e+", '.'},   {"--1", '.'},   {"+", '.'},       {".", '.'},
    {"- 1", '.'}, {"1 2", '.'},   {"1.2.3", '.'}, {"0x10", '.'},    {"inf", '.'},
    {"nan", '.'}, {"1.5 x", '.'}, {"1e2.5", '.'}, {"1,000.5", '.'}, {"1.000,5", ','},
};

class StrToFloatRejects : public ::testing::TestWithParam<RejectCase> {};

TEST_P(StrToFloatRejects, WithTheTextInTheMessage) {
  const auto& c = GetParam();
  // The message quotes the text as it was given, blanks included: a single space yields "' ' is
  // not a valid floating point value".
  testkit::ExpectError<pentrel::EConvertError>(
      [&] { StrToFloat(c.text, c.separator); },
      std::string("'") + c.text + "' is not a valid floating point value");
}

INSTANTIATE_TEST_SUITE_P(Texts, StrToFloatRejects, ::testing::ValuesIn(kNotNumbers));

// These texts are well-formed numbers, so the error is EOverflow and not EConvertError. The second
// exponent does not even fit a 32-bit integer, so reading it must not wrap round to a small value.
TEST(StrToFloat, BeyondTheDoubleRangeOverflows) {
  testkit::ExpectError<pentrel::EOverflow>([] { StrToFloat("1e309", '.'); },
                                           "Floating point overflow");
  testkit::ExpectError<pentrel::EOverflow>([] { StrToFloat("-123456e99999999999", '.'); },
                                           "Floating point overflow");
}

TEST(DecimalSeparator, FollowsTheNumericLocaleOfTheEnvironment) {
  // glibc looks in the LOCPATH folder for its locales, so the test does not depend on a comma
  // locale being installed.
  const testkit::ScopedEnv locpath("LOCPATH", testkit::CommaLocaleFolder());
  // LC_ALL takes precedence over LC_NUMERIC, so a value set outside the test would hide the cases
  // below.
  const testkit::ScopedEnv all("LC_ALL", nullptr);
  const testkit::ScopedEnv lang("LANG", nullptr);
  {
    const testkit::ScopedEnv numeric("LC_NUMERIC", testkit::kCommaLocale);
    EXPECT_EQ(pentrel::DecimalSeparator(), ',');
    // The default argument picks it up.
    EXPECT_EQ(FloatToStr(0.5L), "0,5");
    // The separator is looked up when the call is made, after the variable has changed, and not
    // once at program start.
    EXPECT_EQ(StrToFloat("0,25"), 0.25);
  }
  {
    const testkit::ScopedEnv numeric("LC_NUMERIC", "C");
    EXPECT_EQ(pentrel::DecimalSeparator(), '.');
  }
  {
    // A locale that does not exist falls back to the point.
    const testkit::ScopedEnv numeric("LC_NUMERIC", "xx_NOWHERE");
    EXPECT_EQ(pentrel::DecimalSeparator(), '.');
  }
}

TEST(DecimalSeparator, LeavesTheGlobalLocaleAlone) {
  const testkit::ScopedEnv locpath("LOCPATH", testkit::CommaLocaleFolder());
  const testkit::ScopedEnv all("LC_ALL", testkit::kCommaLocale);
  // The comma must really have been found first; otherwise the next check would hold without
  // proving anything.
  ASSERT_EQ(pentrel::DecimalSeparator(), ',');
  // localeconv reports the locale of the process, which still has the point of the "C" locale.
  EXPECT_STREQ(std::localeconv()->decimal_point, ".");
}

TEST(FloatToStr, UnderAProcessLocaleWithTheComma) {
  // A window toolkit sets the process's locale from the environment; the
  // texts must come out the same.
  const testkit::ScopedEnv locpath("LOCPATH", testkit::CommaLocaleFolder());
  // The name is copied into a string because a later setlocale call may overwrite the storage it
  // returns.
  const std::string before = std::setlocale(LC_NUMERIC, nullptr);
  ASSERT_NE(std::setlocale(LC_NUMERIC, testkit::kCommaLocale), nullptr);
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  // Cases with the point are included although the process now uses the comma: the separator
  // passed in decides, and not the one the C library would print.
  for (const auto& c :
       {FormatCase{0.0100000000000051159076974727213382720947265625L, ',', "0,0100000000000051"},
        FormatCase{-1.0L, ',', "-1"}, FormatCase{3.0517578125E-5L, '.', "3.0517578125E-5"},
        FormatCase{1125899906842624.0L, '.', "1.12589990684262E15"}}) {
    EXPECT_EQ(FloatToStr(c.value, c.separator), c.text);
  }
  // The locale belongs to the whole process, so it is put back for the tests that run later.
  std::setlocale(LC_NUMERIC, before.c_str());
}

}  // namespace
