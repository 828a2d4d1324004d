// The tables between raw bytes and physical values, without any file: the
// physical value of each byte, the byte (or fault) of each value, the cache
// of encoded values, and the table between two scalings.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "pentrel/image/scaling.h"

namespace {

using pentrel::PixelScaling;
using pentrel::Real48;
using pentrel::TIdaHeader;
using pentrel::TransferTable;
using pentrel::WriteFault;

TIdaHeader Scaling(long double slope, long double intercept, int min, int max, int missing) {
  TIdaHeader h;
  h.Slope = Real48::FromValue(slope);
  h.Intercept = Real48::FromValue(intercept);
  h.MinValue = static_cast<std::uint8_t>(min);
  h.MaxValue = static_cast<std::uint8_t>(max);
  h.MissingValue = static_cast<std::uint8_t>(missing);
  return h;
}

// Slope 0.5, intercept 10, range 0..253, missing 254: all exact in binary.
PixelScaling HalfPlusTen() {
  PixelScaling s;
  s.Reset(Scaling(0.5L, 10, 0, 253, 254));
  return s;
}

TEST(PixelScaling, ReadTableWithinTheRangeAndMinusOneOutside) {
  PixelScaling s = HalfPlusTen();
  const auto& table = s.ReadTable();
  EXPECT_EQ(table[0], 10);
  EXPECT_EQ(table[3], 11.5);
  EXPECT_EQ(table[253], 136.5);
  EXPECT_EQ(table[254], -1);
  EXPECT_EQ(table[255], -1);
}

TEST(PixelScaling, EncodeRoundsHalfToEvenAndGivesTheMissingValueOutside) {
  PixelScaling s = HalfPlusTen();
  const struct {
    double value;
    int byte;
  } kCases[] = {
      {10, 0},
      {11.25, 2},
      {11.75, 4},
      {136.5, 253},
      {136.75, 254},
      {9.9, 254},
      {std::numeric_limits<double>::infinity(), 254},
      {-1e300, 254},
  };
  for (const auto& c : kCases) {
    const auto e = s.Encode(c.value);
    EXPECT_EQ(e.fault, WriteFault::kNone) << c.value;
    EXPECT_EQ(e.byte, c.byte) << c.value;
  }
}

TEST(PixelScaling, Faults) {
  PixelScaling s = HalfPlusTen();
  EXPECT_EQ(s.Encode(std::nan("")).fault, WriteFault::kInvalid);
  PixelScaling flat;
  flat.Reset(Scaling(0, 10, 0, 253, 254));
  EXPECT_EQ(flat.Encode(10).fault, WriteFault::kInvalid);  // 0 / 0
  EXPECT_EQ(flat.Encode(11).fault, WriteFault::kZeroDivide);
  // 1e300 / 3e-39 is finite in extended precision but not as a double.
  PixelScaling tiny;
  tiny.Reset(Scaling(3e-39L, 0, 0, 253, 254));
  EXPECT_EQ(tiny.Encode(1e300).fault, WriteFault::kOverflow);
  EXPECT_EQ(tiny.Encode(0).byte, 0);
}

TEST(PixelScaling, EncodeRowStopsAtTheFirstFault) {
  PixelScaling s = HalfPlusTen();
  const std::vector<double> values = {11.25, 12, std::nan(""), 13};
  std::vector<std::uint8_t> bytes(4, 99);
  WriteFault fault = WriteFault::kNone;
  EXPECT_EQ(s.EncodeRow(values, bytes.data(), fault), 2u);
  EXPECT_EQ(fault, WriteFault::kInvalid);
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{2, 4, 99, 99}));
}

TEST(PixelScaling, TheCacheEmptiedWhenHalfFullKeepsGivingTheRightBytes) {
  // 9000 distinct values, more than the cache holds at once, twice: value
  // 10 + 0.5 k + 0.25 lies halfway between k and k + 1 and goes to the even
  // one; beyond 253.5 it is missing.
  PixelScaling s = HalfPlusTen();
  std::vector<double> values(9000);
  for (std::size_t i = 0; i < values.size(); ++i)
    values[i] =
        10 + 0.5 * static_cast<double>(i % 300) + 0.25 + 1e-9 * static_cast<double>(i / 300);
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<std::uint8_t> bytes(values.size());
    WriteFault fault = WriteFault::kNone;
    ASSERT_EQ(s.EncodeRow(values, bytes.data(), fault), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
      const std::size_t k = i % 300;
      // Just above the halfway point (from the second group of 300 on) the
      // upper neighbour wins.
      const std::size_t nearest = i < 300 ? (k % 2 == 0 ? k : k + 1) : k + 1;
      ASSERT_EQ(bytes[i], nearest <= 253 ? nearest : 254) << "value " << i << " pass " << pass;
    }
  }
}

TEST(PixelScaling, EveryResetIsANewScaling) {
  PixelScaling a = HalfPlusTen(), b = HalfPlusTen();
  EXPECT_NE(a.Epoch(), b.Epoch());
  const auto before = a.Epoch();
  a.Reset(Scaling(2, 0, 0, 253, 254));
  EXPECT_NE(a.Epoch(), before);
  EXPECT_EQ(a.Encode(11.25).byte, 6);  // 5.625 → 6 with the new slope
  EXPECT_EQ(a.ReadTable()[3], 6);
}

TEST(TransferTable, SourceBytesToTargetBytes) {
  // Source: slope 1, intercept 0, range 0..255. Target: value 2b - 20.
  PixelScaling source;
  source.Reset(Scaling(1, 0, 0, 255, 0));
  PixelScaling target = HalfPlusTen();
  TransferTable table;
  table.Prepare(source, target);
  EXPECT_EQ(table.Bytes()[10], 0);
  EXPECT_EQ(table.Bytes()[11], 2);
  EXPECT_EQ(table.Bytes()[9], 254);
  EXPECT_EQ(table.Bytes()[136], 252);
  EXPECT_EQ(table.Bytes()[137], 254);
  const std::uint8_t raw[] = {10, 200, 3};
  EXPECT_EQ(table.FirstFault(raw, 3), 3u);

  // A new target scaling makes a new table: slope 0 at intercept 5.
  target.Reset(Scaling(0, 5, 0, 253, 254));
  table.Prepare(source, target);
  EXPECT_EQ(table.Fault(5), WriteFault::kInvalid);
  EXPECT_EQ(table.Fault(6), WriteFault::kZeroDivide);
  EXPECT_EQ(table.FirstFault(raw, 3), 0u);
}

// A source byte outside the source's range (2..253) has no value: the table
// gives the target's missing value for it, although the target's scaling
// v - 2 would hold -1.0 as the valid byte 1, and it never faults, not even
// under a slope of 0. A byte b inside becomes b + 2.
TEST(TransferTable, MissingSourceBytesBecomeTheTargetsMissingValue) {
  PixelScaling source;
  source.Reset(Scaling(1, 0, 2, 253, 0));
  PixelScaling target;
  target.Reset(Scaling(1, -2, 0, 253, 254));
  TransferTable table;
  table.Prepare(source, target);
  for (const int raw : {0, 1, 254, 255}) {
    EXPECT_EQ(table.Bytes()[static_cast<std::size_t>(raw)], 254) << raw;
    EXPECT_EQ(table.Fault(static_cast<std::uint8_t>(raw)), WriteFault::kNone) << raw;
  }
  EXPECT_EQ(table.Bytes()[2], 4);
  EXPECT_EQ(table.Bytes()[251], 253);
  EXPECT_EQ(table.Bytes()[252], 254);  // 254 lies above the range

  target.Reset(Scaling(0, 5, 0, 253, 254));
  table.Prepare(source, target);
  EXPECT_EQ(table.Fault(0), WriteFault::kNone);
  EXPECT_EQ(table.Fault(2), WriteFault::kZeroDivide);
  // The marked read table tells the missing bytes by NaN.
  EXPECT_TRUE(std::isnan(source.MarkedReadTable()[1]));
  EXPECT_EQ(source.MarkedReadTable()[2], 2);
  EXPECT_EQ(source.ReadTable()[1], -1);
}

}  // namespace
