// Blocks of pixels read straight from the file: windows, whole-width runs,
// steps, the limits of the image, a file cut short, several threads on one
// file.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

#include "image_fixture.h"
#include "pentrel/image/pixel_block.h"

namespace {

using pentrel::TPixelBlock;

constexpr int kRows = 7, kColumns = 9;

// Pixel (r, c) of the Type10 fixture.
std::uint8_t Pixel(int r, int c) { return static_cast<std::uint8_t>((r * 16 + c) % 256); }

// The block's pixels picked one by one from the fixture's formula.
std::vector<std::uint8_t> Expected(const TPixelBlock& b) {
  std::vector<std::uint8_t> v;
  for (int i = 0; i < b.rows; ++i)
    for (int j = 0; j < b.columns; ++j)
      v.push_back(Pixel(b.first_row + i * b.row_step, b.first_column + j * b.column_step));
  return v;
}

class PixelBlockTest : public ImageTest {
 protected:
  std::vector<std::uint8_t> Read(pentrel::TFile& file, const TPixelBlock& b) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(b.rows) * b.columns, 0xEE);
    pentrel::ReadPixelBlock(file, kRows, kColumns, b, out);
    return out;
  }
};

TEST_F(PixelBlockTest, ReadsTheBlockAskedFor) {
  pentrel::TFile file(Type10("a.img", kRows, kColumns), pentrel::TFile::Mode::kRead);
  const TPixelBlock cases[] = {
      {0, kRows, 0, kColumns},    // the whole image, one run
      {2, 3, 0, kColumns},        // whole rows in the middle
      {1, 4, 2, 5},               // a window inside
      {6, 1, 8, 1},               // the last pixel
      {0, 4, 0, 3, 2, 4},         // rows and columns with steps
      {0, 3, 0, kColumns, 3, 1},  // whole rows with a step: 0, 3, 6
      {0, kRows, 1, 4, 1, 2},     // every other column of each row
      {3, 0, 0, kColumns},        // nothing
  };
  for (const auto& b : cases) {
    SCOPED_TRACE(testing::Message()
                 << "block " << b.first_row << "+" << b.rows << "/" << b.row_step << ", "
                 << b.first_column << "+" << b.columns << "/" << b.column_step);
    EXPECT_EQ(Read(file, b), Expected(b));
  }
}

TEST_F(PixelBlockTest, RefusesABlockOutsideTheImageOrAWrongBuffer) {
  pentrel::TFile file(Type10("a.img", kRows, kColumns), pentrel::TFile::Mode::kRead);
  const TPixelBlock outside[] = {
      {-1, 2, 0, 3},      {6, 2, 0, 3},       {0, 2, 7, 3},
      {0, 2, 0, 3, 0, 1}, {0, 4, 0, 3, 2, 1},  // rows 0, 2, 4, 6: fits; 0..8 with step 3 would not
      {0, 2, 0, 4, 1, 3},
  };
  EXPECT_NO_THROW(Read(file, outside[4]));
  for (const auto* b : {&outside[0], &outside[1], &outside[2], &outside[3], &outside[5]}) {
    EXPECT_FALSE(pentrel::BlockFits(*b, kRows, kColumns));
    EXPECT_THROW(Read(file, *b), std::invalid_argument);
  }
  std::vector<std::uint8_t> small(5);
  EXPECT_THROW(pentrel::ReadPixelBlock(file, kRows, kColumns, {0, 2, 0, 3}, small),
               std::invalid_argument);
}

TEST_F(PixelBlockTest, AFileCutShortIsReadBeyondEndOfFile) {
  testkit::TestImage s;
  s.image_type = 10;
  s.Raster(kRows, kColumns, Pixel);
  s.pixels.resize(4 * kColumns + 3);  // row 4 holds three pixels
  pentrel::TFile file(testkit::WriteImage(dir.file("short.img"), s), pentrel::TFile::Mode::kRead);
  EXPECT_EQ(Read(file, {4, 1, 0, 3}), Expected({4, 1, 0, 3}));
  for (const TPixelBlock& b : {TPixelBlock{0, kRows, 0, kColumns}, TPixelBlock{4, 1, 0, 4},
                               TPixelBlock{0, 3, 0, 3, 3, 1}}) {
    EXPECT_EQ(ErrorText([&] { Read(file, b); }), "Read beyond end of file");
  }
}

TEST_F(PixelBlockTest, SeveralThreadsReadOneFileAtOnce) {
  pentrel::TFile file(Type10("a.img", kRows, kColumns), pentrel::TFile::Mode::kRead);
  const TPixelBlock blocks[] = {
      {0, kRows, 0, kColumns}, {1, 4, 2, 5}, {0, 4, 0, 3, 2, 4}, {2, 3, 0, kColumns}};
  std::vector<int> wrong(std::size(blocks), 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < std::size(blocks); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 500; ++round)
        if (Read(file, blocks[t]) != Expected(blocks[t])) ++wrong[t];
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(std::size(blocks), 0));
}

}  // namespace
