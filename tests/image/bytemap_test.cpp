// The byte table mapping, both ways on every machine: the processor's
// fastest way and the portable loop forced, over lengths around the 64-byte
// steps of the vector way, against a lookup done here.
#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "pentrel/image/bytemap.h"

namespace {

class MapBytesWays : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { before_ = pentrel::ForcePortableMapBytes(GetParam()); }
  void TearDown() override { pentrel::ForcePortableMapBytes(before_); }

 private:
  bool before_ = false;
};

TEST_P(MapBytesWays, EveryByteThroughTheTable) {
  std::mt19937 random(7);
  pentrel::TByteTable table;
  for (auto& entry : table) entry = static_cast<std::uint8_t>(random());
  for (std::size_t count : {0u, 1u, 63u, 64u, 65u, 127u, 128u, 1000u, 10001u}) {
    std::vector<std::uint8_t> in(count), out(count + 1, 0xA5), expected(count + 1, 0xA5);
    for (std::size_t i = 0; i < count; ++i) {
      in[i] = static_cast<std::uint8_t>(random());
      expected[i] = table[in[i]];
    }
    pentrel::MapBytes(table, in.data(), out.data(), count);
    // The byte after the run stays as it was.
    EXPECT_EQ(out, expected) << count;
  }
}

// Ranges at both ends and in the middle, a single value, the whole byte
// range, and first above last (empty), counted here one byte at a time.
TEST_P(MapBytesWays, CountsTheBytesOfARange) {
  std::mt19937 random(11);
  const std::pair<int, int> ranges[] = {{0, 0},     {0, 99},  {100, 100}, {7, 200},
                                        {250, 255}, {0, 255}, {9, 8}};
  for (std::size_t count : {0u, 1u, 63u, 64u, 65u, 1000u}) {
    std::vector<std::uint8_t> in(count);
    for (auto& b : in) b = static_cast<std::uint8_t>(random());
    for (const auto& [first, last] : ranges) {
      std::size_t expected = 0;
      for (const std::uint8_t b : in) expected += b >= first && b <= last;
      EXPECT_EQ(pentrel::CountBytesInRange(in.data(), count, static_cast<std::uint8_t>(first),
                                           static_cast<std::uint8_t>(last)),
                expected)
          << count << " bytes, " << first << " .. " << last;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, MapBytesWays, ::testing::Bool(), [](const auto& param_info) {
  return std::string(param_info.param ? "PortableForced" : "ProcessorsFastest");
});

TEST(MapBytes, ForcingIsASwitchThatReportsTheSettingBefore) {
  const bool before = pentrel::ForcePortableMapBytes(true);
  EXPECT_TRUE(pentrel::ForcePortableMapBytes(false));
  EXPECT_FALSE(pentrel::ForcePortableMapBytes(before));
}

}  // namespace
