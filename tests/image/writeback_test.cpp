// Writing single header fields back and the scaling setters.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "image_fixture.h"

namespace {

using pentrel::TIdaImg;

class WriteBackTest : public ImageTest {
 protected:
  // A type-200 image whose header bytes outside the fields are 0xEE, so
  // that a stray write shows.
  std::string Source() {
    testkit::TestImage s;
    s.image_type = 200;
    s.slope = 0.5;
    s.intercept = 10;
    s.decimals = 1;
    s.filler = 0xEE;
    s.title = "original title";
    s.Raster(3, 4, [](int r, int c) { return r + c; });
    return testkit::WriteImage(dir.file("a.img"), s);
  }
  // The bytes that differ between two files of the same length.
  static std::vector<std::size_t> Changed(const std::vector<std::uint8_t>& a,
                                          const std::vector<std::uint8_t>& b) {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i]) at.push_back(i);
    return at;
  }
};

TEST_F(WriteBackTest, WritesOnlyTheFieldBytesFromTheHeaderRecord) {
  const auto path = Source();
  TIdaImg img(messages);
  img.SetFileName(path);
  const auto before = testkit::ReadBytes(path);
  // Field 19 (MaxValue) holds the type default 253 in the header record.
  img.WriteHeaderField(19);
  auto after = testkit::ReadBytes(path);
  EXPECT_EQ(Changed(before, after), std::vector<std::size_t>{169});
  EXPECT_EQ(after[169], 253);

  // Numbers without a field change nothing.
  for (int n : {0, 1, 4, 7, 9, 24, 255}) img.WriteHeaderField(static_cast<std::uint8_t>(n));
  EXPECT_EQ(testkit::ReadBytes(path), after);
}

TEST_F(WriteBackTest, TitleFieldIsExactly80Bytes) {
  const auto path = Source();
  TIdaImg img(messages);
  img.SetFileName(path);
  img.CreateBlankCopy(dir.file("copy.img"), true);  // puts the credit title in the header record
  const auto before = testkit::ReadBytes(path);
  img.WriteHeaderField(8);
  const auto after = testkit::ReadBytes(path);
  const auto changed = Changed(before, after);
  ASSERT_FALSE(changed.empty());
  EXPECT_GE(changed.front(), 38u);
  EXPECT_LE(changed.back(), 117u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(after.data()) + 38, 19),
            "Qev/Marlavent 1994-");
  EXPECT_EQ(after[118], 0xEE);
}

TEST_F(WriteBackTest, SetSlopeHoldsTheReal48RoundingInComponentAndFile) {
  const auto path = Source();
  TIdaImg img(messages);
  img.SetFileName(path);
  img.SetSlope(0.1);
  // 0.1 = 1.6 x 2^-4: exponent 125, fraction 0.6 x 2^39 = 329853488332.8,
  // rounded to 0x4CCCCCCCCD; the value (1 + 0x4CCCCCCCCD / 2^39) / 16.
  const std::uint8_t kTenth[6] = {0x7D, 0xCD, 0xCC, 0xCC, 0xCC, 0x4C};
  EXPECT_EQ(img.GetSlope(), 0.10000000000002274);
  const auto bytes = testkit::ReadBytes(path);
  EXPECT_TRUE(std::equal(bytes.begin() + 171, bytes.begin() + 177, kTenth));
  EXPECT_EQ(img.HeaderRecord().Slope, img.Current().Slope);

  img.SetIntercept(-1.5);
  EXPECT_EQ(img.GetIntercept(), -1.5);
  const auto after = testkit::ReadBytes(path);
  // -1.5: exponent 129, fraction 0.5 x 2^39 = 0x4000000000, the sign bit.
  const std::uint8_t kMinusOneAndAHalf[6] = {0x81, 0, 0, 0, 0, 0xC0};
  EXPECT_TRUE(std::equal(after.begin() + 177, after.begin() + 183, kMinusOneAndAHalf));
}

TEST_F(WriteBackTest, SetSlopeWithTheHeldValueDoesNotOpenTheFile) {
  const auto path = Source();
  TIdaImg img(messages);
  img.SetFileName(path);
  std::filesystem::remove(path);
  img.SetSlope(0.5);  // held exactly: nothing is written, nothing reported
  EXPECT_TRUE(messages.entries.empty());
  img.SetSlope(0.25);  // the file is gone: reported, the component changed
  EXPECT_EQ(Messages(), std::vector<std::string>{"No valid image attached"});
  EXPECT_EQ(img.GetSlope(), 0.25);
}

TEST_F(WriteBackTest, OutOfRangeValues) {
  const auto path = Source();
  TIdaImg img(messages);
  img.SetFileName(path);
  const auto before = testkit::ReadBytes(path);
  EXPECT_EQ(ErrorText([&] { img.SetSlope(1e39); }), "Floating point overflow");
  EXPECT_EQ(img.GetSlope(), 0.5);
  EXPECT_EQ(testkit::ReadBytes(path), before);
  img.SetSlope(1e-40);  // below the smallest Real48: stored as 0
  EXPECT_EQ(img.GetSlope(), 0.0);
  const auto after = testkit::ReadBytes(path);
  EXPECT_TRUE(std::all_of(after.begin() + 171, after.begin() + 177, [](auto b) { return b == 0; }));
}

TEST_F(WriteBackTest, SettersOnAnInvalidImageReportAndChangeNothing) {
  testkit::TestImage bad;
  bad.image_type = 3;
  const auto path = testkit::WriteImage(dir.file("bad.img"), bad);
  const auto before = testkit::ReadBytes(path);
  TIdaImg img(messages);
  img.SetFileName(path);
  img.SetSlope(3);
  img.SetIntercept(4);
  const std::string text = "No valid image attached (image type 3 is not in the catalogue)";
  EXPECT_EQ(Messages(), (std::vector<std::string>{text, text}));
  EXPECT_EQ(img.GetSlope(), 0.0);
  EXPECT_EQ(testkit::ReadBytes(path), before);
}

}  // namespace
