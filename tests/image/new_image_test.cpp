// The writer of new images: the header check before anything is written,
// the title kept or credited, and the path replaced only by a whole image.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "pentrel/format/header.h"
#include "pentrel/format/real48.h"
#include "pentrel/image/new_image.h"
#include "pentrel/platform/clock.h"
#include "pentrel/platform/errors.h"
#include "testkit.h"

namespace {

// A 2 x 3 type-10 image on the geographic grid, title "kept".
pentrel::TIdaHeader Header() {
  pentrel::TIdaHeader h;
  h.ImageType = 10;
  h.Projection = 3;
  h.Rows = 2;
  h.Columns = 3;
  h.Title = pentrel::TitleBytes("kept");
  return h;
}

void Rows(std::int32_t row, std::span<std::uint8_t> bytes) {
  for (std::size_t c = 0; c < bytes.size(); ++c) bytes[c] = static_cast<std::uint8_t>(row * 10 + c);
}

TEST(NewImage, WritesTheHeaderAndRowsWithTheCreditOrTheGivenTitle) {
  const testkit::TempDir dir;
  const pentrel::FixedLocalYear year(2031);
  const std::string credited = dir.file("credited.img"), kept = dir.file("kept.img");
  pentrel::WriteNewImageRows(credited, Header(), Rows);
  pentrel::NewImageOptions options;
  options.keep_title = true;
  pentrel::WriteNewImageRows(kept, Header(), Rows, options);

  // The expected bytes from the test's own fixture writer.
  testkit::TestImage expected;
  expected.image_type = 10;
  expected.projection = 3;
  expected.rows = 2;
  expected.columns = 3;
  expected.pixels = {0, 1, 2, 10, 11, 12};
  expected.title = "kept" + std::string(76, ' ');
  EXPECT_EQ(testkit::ReadBytes(kept), testkit::ReadBytes(testkit::WriteImage(dir.file("e1"), expected)));
  expected.title = "Qev/Marlavent 1994-2031" + std::string(80 - 23, ' ');
  EXPECT_EQ(testkit::ReadBytes(credited),
            testkit::ReadBytes(testkit::WriteImage(dir.file("e2"), expected)));
}

TEST(NewImage, ARefusedHeaderWritesNothing) {
  const testkit::TempDir dir;
  const std::string path = dir.file("old.img");
  testkit::WriteBytes(path, {1, 2, 3});
  struct Case {
    void (*change)(pentrel::TIdaHeader&);
    const char* text;
  };
  const Case cases[] = {
      {[](pentrel::TIdaHeader& h) { h.ImageType = 99; }, "ImageType 99 is not a catalogued image type"},
      {[](pentrel::TIdaHeader& h) { h.Projection = 1; }, "Projection 1 is not a catalogued projection"},
      {[](pentrel::TIdaHeader& h) { h.Projection = 10; }, "Projection 10 is not a catalogued projection"},
      {[](pentrel::TIdaHeader& h) { h.Rows = -5; }, "the number of rows must not be negative, not -5"},
      {[](pentrel::TIdaHeader& h) {
         h.ImageType = 200;
         h.Slope = pentrel::Real48::FromValue(0);
       },
       "Slope must not be 0"},
  };
  for (const Case& c : cases) {
    pentrel::TIdaHeader h = Header();
    c.change(h);
    try {
      pentrel::WriteNewImageRows(path, h, Rows);
      ADD_FAILURE() << "written: " << c.text;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
    EXPECT_EQ(testkit::ReadBytes(path), (std::vector<std::uint8_t>{1, 2, 3}));
  }
}

// A failure while the pixels are written leaves the path as it was and no
// temporary file; the error concerns the path.
TEST(NewImage, AFailureLeavesThePathAsItWas) {
  const testkit::TempDir dir;
  const std::string path = dir.file("old.img");
  testkit::WriteBytes(path, {1, 2, 3});
  try {
    pentrel::WriteNewImage(path, Header(), [](pentrel::TFile&) {
      pentrel::RaiseInOutError(pentrel::io_code::kDiskFull);
    });
    ADD_FAILURE() << "written";
  } catch (const pentrel::EInOutError& e) {
    EXPECT_EQ(e.Path(), path);
    EXPECT_EQ(e.Text(), "Disk full");
  }
  EXPECT_EQ(testkit::ReadBytes(path), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
