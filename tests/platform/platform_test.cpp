// The platform layer: error texts, file access errors and floating-point
// fault detection.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "image_fixture.h"
#include "pentrel/platform/file.h"
#include "pentrel/platform/fpu.h"

namespace {

using pentrel::TFile;

TEST(InOutErrors, TextsByCode) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {2, "File not found"},         {3, "Invalid filename"}, {5, "File access denied"},
      {100, "Read beyond end of file"}, {101, "Disk full"},   {105, "File not open for output"},
      {999, "I/O error 999"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pentrel::InOutErrorText(c.code), c.text);
    try {
      pentrel::RaiseInOutError(c.code);
    } catch (const pentrel::EInOutError& e) {
      EXPECT_EQ(e.ErrorCode(), c.code);
      EXPECT_STREQ(e.what(), c.text);
    }
  }
}

TEST(Files, OpeningErrors) {
  testkit::TempDir dir;
  std::filesystem::create_directory(dir.file("folder"));
  testkit::WriteBytes(dir.file("plain"), {1});
  const struct {
    std::string path;
    TFile::Mode mode;
    const char* text;
  } cases[] = {
      {dir.file("missing"), TFile::Mode::kRead, "File not found"},
      {dir.file("missing"), TFile::Mode::kWrite, "File not found"},
      {dir.file("nowhere/missing"), TFile::Mode::kRead, "Invalid filename"},
      {dir.file("nowhere/new"), TFile::Mode::kCreate, "Invalid filename"},
      {dir.file("plain/new"), TFile::Mode::kCreate, "Invalid filename"},
      {dir.file("folder"), TFile::Mode::kRead, "File access denied"},
      {dir.file("folder"), TFile::Mode::kCreate, "File access denied"},
      {"", TFile::Mode::kRead, "File not found"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorText([&] { TFile f(c.path, c.mode); }), c.text) << c.path;
  }
}

TEST(Files, ShortWriteOnAFullDeviceIsDiskFull) {
  TFile full("/dev/full", TFile::Mode::kWrite);
  const char byte = 1;
  EXPECT_EQ(ErrorText([&] { full.WriteAt(0, &byte, 1); }), "Disk full");
}

TEST(Files, SameExistingFile) {
  testkit::TempDir dir;
  testkit::WriteBytes(dir.file("a"), {1});
  testkit::WriteBytes(dir.file("b"), {1});
  EXPECT_TRUE(pentrel::SameExistingFile(dir.file("a"), dir.path().string() + "/../" +
                                                           dir.path().filename().string() + "/a"));
  EXPECT_FALSE(pentrel::SameExistingFile(dir.file("a"), dir.file("b")));
  EXPECT_FALSE(pentrel::SameExistingFile(dir.file("missing"), dir.file("missing")));
  EXPECT_TRUE(pentrel::FileExists(dir.file("a")));
  EXPECT_FALSE(pentrel::FileExists(dir.path().string()));
}

TEST(FloatingPoint, FaultsAreRaisedAfterTheUnitOfWork) {
  volatile long double zero = 0, one = 1, huge = 1e4000L;
  EXPECT_EQ(ErrorText([&] { pentrel::FpChecked([&] { return one / zero; }); }), "Floating point division by zero");
  EXPECT_EQ(ErrorText([&] { pentrel::FpChecked([&] { return zero / zero; }); }), "Invalid floating point operation");
  EXPECT_EQ(ErrorText([&] { pentrel::FpChecked([&] { return std::sqrt(-one); }); }),
            "Invalid floating point operation");
  EXPECT_EQ(ErrorText([&] { pentrel::FpChecked([&] { return static_cast<double>(huge); }); }),
            "Floating point overflow");
  // Underflow is silent.
  EXPECT_EQ(ErrorText([&] { pentrel::FpChecked([&] { return static_cast<double>(one / huge); }); }), "no error");
}

TEST(FloatingPoint, RoundHalfEven) {
  const struct {
    long double x;
    long long expected;
  } cases[] = {{2.5L, 2}, {3.5L, 4}, {-0.5L, 0}, {-0.6L, -1}, {-2.5L, -2}, {0.49999L, 0}};
  for (const auto& c : cases) EXPECT_EQ(pentrel::RoundHalfEven(c.x), c.expected) << static_cast<double>(c.x);
  EXPECT_EQ(ErrorText([] { pentrel::RoundHalfEven(1e19L); }), "Invalid floating point operation");
  EXPECT_EQ(ErrorText([] { pentrel::RoundHalfEven(NAN); }), "Invalid floating point operation");
}

using DeviceTest = ImageTest;

TEST_F(DeviceTest, RowsAndFieldsOnAFullDeviceAreDiskFull) {
  // /dev/full reads as zeros: a valid type-0 image of no pixels whose
  // writes all fail.
  pentrel::TIdaImg img(messages);
  img.SetFileName("/dev/full");
  ASSERT_EQ(img.Status(), pentrel::TImgStatus::imgValid);
  EXPECT_EQ(ErrorText([&] { img.SetSlope(2); }), "Disk full");
}

}  // namespace
