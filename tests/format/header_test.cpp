// The header fields: their numbers and file positions, and the header block
// of a new file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "pentrel/format/header.h"

namespace {

using pentrel::Real48;
using pentrel::TIdaHeader;

TEST(HeaderFields, NumbersOffsetsAndWidths) {
  // Numbers without a field write nothing.
  for (int n : {0, 1, 4, 7, 9, 24, 255})
    EXPECT_FALSE(pentrel::FindHeaderField(static_cast<std::uint8_t>(n)));
  const auto title = pentrel::FindHeaderField(8);
  ASSERT_TRUE(title);
  EXPECT_EQ(title->offset, 38);
  EXPECT_EQ(title->size, 80);
  const auto slope = pentrel::FindHeaderField(21);
  ASSERT_TRUE(slope);
  EXPECT_EQ(slope->offset, 171);
  EXPECT_EQ(slope->size, 6);
}

TEST(HeaderBlock, FieldsAtTheirOffsetsAndZerosElsewhere) {
  TIdaHeader h;
  h.ImageType = 12;
  h.Projection = 6;
  h.Rows = 300;
  h.Columns = -2;
  std::memset(h.Title.data(), 'T', h.Title.size());
  h.CenterLat = Real48::FromValue(1);
  h.Slope = Real48::FromValue(-0.5);
  h.MinValue = 3;
  h.MaxValue = 250;
  h.MissingValue = 254;
  h.Decimals = 7;
  const auto block = pentrel::EncodeHeaderBlock(h);

  std::array<std::uint8_t, pentrel::kHeaderSize> expected{};
  expected[22] = 12;
  expected[23] = 6;
  expected[30] = 0x2C;  // 300 = 0x012C, low byte first
  expected[31] = 0x01;
  expected[32] = 0xFE;  // -2 = 0xFFFE
  expected[33] = 0xFF;
  std::fill_n(expected.begin() + 38, 80, 'T');
  expected[120] = 129;  // 1 = 2^0 x 1.0: exponent 0 biased by 129, fraction 0
  expected[171] = 128;  // -0.5 = -(2^-1 x 1.0): the sign in bit 7 of the last byte
  expected[176] = 0x80;
  expected[168] = 3;
  expected[169] = 250;
  expected[170] = 254;
  expected[183] = 7;
  EXPECT_EQ(block, expected);
  EXPECT_EQ(pentrel::DecodeHeader(block), h);
}

}  // namespace
