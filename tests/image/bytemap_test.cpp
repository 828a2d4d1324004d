// The byte table mapping against the plain one-byte-at-a-time loop, over
// lengths around the 64-byte steps of the vector way.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "pentrel/image/bytemap.h"

namespace {

TEST(MapBytes, AgreesWithThePortableLoop) {
  std::mt19937 random(7);
  pentrel::TByteTable table;
  for (auto& entry : table) entry = static_cast<std::uint8_t>(random());
  for (std::size_t count : {0u, 1u, 63u, 64u, 65u, 127u, 128u, 1000u, 10001u}) {
    std::vector<std::uint8_t> in(count), fast(count, 0), plain(count, 1);
    for (auto& b : in) b = static_cast<std::uint8_t>(random());
    pentrel::MapBytes(table, in.data(), fast.data(), count);
    pentrel::MapBytesPortable(table, in.data(), plain.data(), count);
    EXPECT_EQ(fast, plain) << count;
    for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(plain[i], table[in[i]]);
  }
}

}  // namespace
