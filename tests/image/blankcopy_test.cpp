// Blank copies: the header with the credit title, the raster of missing
// values, and what happens with invalid sources and existing files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "image_fixture.h"
#include "pentrel/platform/clock.h"

namespace {

using pentrel::TIdaImg;

TEST(PadToWidth, CutsOrPadsWithBlanks) {
  EXPECT_EQ(pentrel::PadToWidth("abc", 5), "abc  ");
  EXPECT_EQ(pentrel::PadToWidth("abcdef", 3), "abc");
  EXPECT_EQ(pentrel::PadToWidth("abc", 0), "");
  EXPECT_EQ(pentrel::PadToWidth("abc", -2), "");
}

class BlankCopyTest : public ImageTest {
 protected:
  // A type-12 source (missing value 254) with non-zero bytes outside the
  // fields and a scaling in the file that the type defaults replace.
  std::string Source(int rows, int columns) {
    testkit::TestImage s;
    s.image_type = 12;
    s.projection = 3;
    s.title = "source title";
    s.center_lat = 50;
    s.cell_width = 0.25;
    s.slope = 9;
    s.intercept = 9;
    s.filler = 0xAB;
    s.Raster(rows, columns, [](int r, int c) { return r + c; });
    return testkit::WriteImage(dir.file("source.img"), s);
  }
  // The credit with the year the copy was made in, blank-padded to 80.
  static std::string CreditTitle() { return "Qev/Marlavent 1994-2031" + std::string(80 - 23, ' '); }
  pentrel::FixedLocalYear year_{2031};
};

TEST_F(BlankCopyTest, HeaderFieldsFromTheHeaderRecordAndZerosElsewhere) {
  const auto source = Source(100, 100);
  TIdaImg img(messages);
  img.SetFileName(source);
  img.CreateBlankCopy(dir.file("copy.img"), false);

  const auto copy = testkit::ReadBytes(dir.file("copy.img"));
  ASSERT_EQ(copy.size(), 10512u);
  // Expected header: the source header record with the credit title, written
  // by the test's own fixture writer; the bytes outside the fields are 0.
  testkit::TestImage expected;
  expected.image_type = 12;
  expected.projection = 3;
  expected.rows = 100;
  expected.columns = 100;
  expected.title = CreditTitle();
  expected.center_lat = 50;
  expected.cell_width = 0.25;
  expected.min_value = 0;
  expected.max_value = 253;
  expected.missing_value = 254;
  expected.slope = 0.008L;
  expected.intercept = -1.006L;
  expected.decimals = 2;
  EXPECT_EQ(std::vector<std::uint8_t>(copy.begin(), copy.begin() + 512),
            testkit::HeaderBytes(expected));
  EXPECT_TRUE(std::all_of(copy.begin() + 512, copy.end(), [](auto b) { return b == 254; }));

  // Only the header record's title changed; the source file did not.
  EXPECT_EQ(std::string(img.HeaderRecord().Title.data(), 80), CreditTitle());
  EXPECT_EQ(std::string(img.Current().Title.data(), 12), "source title");
  EXPECT_EQ(img.Status(), pentrel::TImgStatus::imgValid);
  EXPECT_EQ(testkit::ReadBytes(source)[0], 0xAB);
}

TEST_F(BlankCopyTest, LengthsAroundTheFillBlock) {
  const struct {
    int rows, columns;
    bool header_only;
    std::size_t length;
  } cases[] = {
      {64, 128, false, 512 + 8192}, {1, 8193, false, 512 + 8193}, {3, 7, false, 512 + 21},
      {100, 100, true, 512},        {0, 100, false, 512},         {100, 0, false, 512},
      {-2, 100, false, 512},        {-1024, -1024, false, 512},   {-32768, -32768, false, 512},
  };
  for (const auto& c : cases) {
    TIdaImg img(messages);
    img.SetFileName(Source(std::max(c.rows, 0), std::max(c.columns, 0)));
    // Write the counts into the header only, so negative counts can be tried.
    testkit::TestImage s;
    s.image_type = 12;
    s.rows = c.rows;
    s.columns = c.columns;
    img.SetFileName(testkit::WriteImage(dir.file("source.img"), s));
    img.CreateBlankCopy(dir.file("copy.img"), c.header_only);
    const auto copy = testkit::ReadBytes(dir.file("copy.img"));
    EXPECT_EQ(copy.size(), c.length) << c.rows << "x" << c.columns;
    EXPECT_TRUE(std::all_of(copy.begin() + 512, copy.end(), [](auto b) { return b == 254; }));
  }
}

TEST_F(BlankCopyTest, MissingValueZeroGivesAZeroRasterOverAnExistingFile) {
  // Type 6 has missing value 0, whose raster is allocated rather than written.
  testkit::WriteBytes(dir.file("copy.img"), std::vector<std::uint8_t>(50000, 7));
  testkit::TestImage s;
  s.image_type = 6;
  s.Raster(100, 101, [](int r, int c) { return r + c; });
  TIdaImg img(messages);
  img.SetFileName(testkit::WriteImage(dir.file("ndvi.img"), s));
  img.CreateBlankCopy(dir.file("copy.img"), false);
  const auto copy = testkit::ReadBytes(dir.file("copy.img"));
  ASSERT_EQ(copy.size(), 512u + 100 * 101);
  EXPECT_TRUE(std::all_of(copy.begin() + 512, copy.end(), [](auto b) { return b == 0; }));
  EXPECT_EQ(copy[22], 6);
}

TEST_F(BlankCopyTest, ReplacesAnExistingFile) {
  testkit::WriteBytes(dir.file("copy.img"), std::vector<std::uint8_t>(50000, 7));
  TIdaImg img(messages);
  img.SetFileName(Source(10, 10));
  img.CreateBlankCopy(dir.file("copy.img"), false);
  EXPECT_EQ(testkit::ReadBytes(dir.file("copy.img")).size(), 612u);
}

TEST_F(BlankCopyTest, InvalidSourceCreatesNothing) {
  testkit::TestImage bad;
  bad.image_type = 4;
  testkit::WriteBytes(dir.file("existing.img"), {1, 2, 3});
  TIdaImg img(messages);
  img.SetFileName(testkit::WriteImage(dir.file("bad.img"), bad));
  img.CreateBlankCopy(dir.file("copy.img"), false);
  img.CreateBlankCopy(dir.file("existing.img"), false);
  EXPECT_FALSE(std::filesystem::exists(dir.file("copy.img")));
  EXPECT_EQ(testkit::ReadBytes(dir.file("existing.img")), (std::vector<std::uint8_t>{1, 2, 3}));
  const std::string text = "No valid image attached (image type 4 is not in the catalogue)";
  EXPECT_EQ(Messages(), (std::vector<std::string>{text, text}));
  // The title is replaced whatever the status.
  EXPECT_EQ(std::string(img.HeaderRecord().Title.data(), 80), CreditTitle());
  EXPECT_TRUE(messages.cursor_changes.empty());

  // On a new component nothing is shown at all.
  TIdaImg fresh(messages);
  fresh.CreateBlankCopy(dir.file("copy.img"), false);
  EXPECT_EQ(messages.entries.size(), 2u);
}

// The cursor is the caller's: a copy, made or refused, leaves it alone.
TEST_F(BlankCopyTest, LeavesTheCursorToTheCaller) {
  TIdaImg img(messages);
  img.SetFileName(Source(5, 5));
  img.CreateBlankCopy(dir.file("copy.img"), false);
  EXPECT_EQ(ErrorText([&] { img.CreateBlankCopy(dir.file("no-folder/copy.img"), false); }),
            "Invalid filename");
  EXPECT_TRUE(messages.cursor_changes.empty());
}

TEST_F(BlankCopyTest, RefusesToOverwriteItsOwnImage) {
  const auto source = Source(10, 10);
  std::filesystem::create_hard_link(source, dir.file("link.img"));
  const auto before = testkit::ReadBytes(source);
  TIdaImg img(messages);
  img.SetFileName(source);
  for (const auto& name : {source, dir.path().string() + "/./source.img", dir.file("link.img")}) {
    EXPECT_EQ(ErrorText([&] { img.CreateBlankCopy(name, false); }), "File access denied") << name;
  }
  EXPECT_EQ(testkit::ReadBytes(source), before);
  EXPECT_EQ(img.Status(), pentrel::TImgStatus::imgValid);
}

TEST_F(BlankCopyTest, FullDeviceIsDiskFull) {
  TIdaImg img(messages);
  img.SetFileName(Source(10, 10));
  EXPECT_EQ(ErrorText([&] { img.CreateBlankCopy("/dev/full", false); }), "Disk full");
}

}  // namespace
