// Conversions compute with the x87's 64-bit significand on any thread: a
// thread that starts at 53 bits (as threads made by Windows do) gives the
// same bytes as the main thread, and gets its own control word back.
#include <gtest/gtest.h>

#include <cfloat>
#include <thread>

#include "pentrel/conversion/conversion.h"
#include "pentrel/platform/fpu.h"
#include "recording_messages.h"
#include "testkit.h"

namespace {

using pentrel::ExtendedPrecision;
using pentrel::TIdaImg;
using pentrel::TRecordingMessages;

// The control word of a thread made by CreateThread on Windows x64: every
// exception masked, round to nearest, 53-bit precision.
constexpr unsigned short kDoublePrecisionWord = 0x027F;

// 1 + 2^-63 holds in a 64-bit significand; at 53 bits it rounds to 1.
bool SixtyFourBitSum() {
  volatile long double one = 1;
  volatile long double tiny = LDBL_EPSILON;  // 2^-63
  const long double sum = one + tiny;
  return sum != 1;
}

// Runs `work` on a new thread whose x87 control word is first set to 53
// bits; returns the control word the thread has after `work`.
template <class Work>
unsigned short OnDoublePrecisionThread(Work work) {
  unsigned short after = 0;
  std::thread thread([&] {
    pentrel::SetX87ControlWord(kDoublePrecisionWord);
    work();
    after = pentrel::X87ControlWord();
  });
  thread.join();
  return after;
}

#if defined(__x86_64__) || defined(__i386__)

TEST(ExtendedPrecisionTest, PinsSixtyFourBitsAndRestores) {
  bool without = true, with = false;
  const unsigned short after = OnDoublePrecisionThread([&] {
    without = SixtyFourBitSum();
    const ExtendedPrecision precision;
    with = SixtyFourBitSum();
  });
  // The 53-bit thread loses the last bits until the guard pins 64.
  EXPECT_FALSE(without);
  EXPECT_TRUE(with);
  EXPECT_EQ(after, kDoublePrecisionWord);
}

TEST(ExtendedPrecisionTest, ConversionOnDoublePrecisionThreadGivesTheSameBytes) {
  testkit::TempDir dir;
  testkit::TestImage fixture;
  fixture.image_type = 200;
  fixture.slope = 0.0123L;
  fixture.intercept = -1.7L;
  fixture.min_value = 2;
  fixture.max_value = 255;
  fixture.missing_value = 0;
  fixture.decimals = 4;
  fixture.title = "precision";
  fixture.Raster(64, 64, [](int r, int c) { return (r * 64 + c) * 7 % 256; });
  const std::string in_path = testkit::WriteImage(dir.file("in.img"), fixture);

  auto convert = [&](const std::string& out_path) {
    TRecordingMessages messages;
    TIdaImg input(messages), output(messages);
    const auto result = pentrel::RunConversion(
        input, output, {in_path, out_path, "0.00731", "-0.937"}, [](int) {}, '.');
    EXPECT_EQ(result, pentrel::TConversionResult::kCompleted);
  };
  convert(dir.file("main.img"));
  const unsigned short after = OnDoublePrecisionThread([&] { convert(dir.file("thread.img")); });
  EXPECT_EQ(testkit::ReadBytes(dir.file("thread.img")), testkit::ReadBytes(dir.file("main.img")));
  EXPECT_EQ(after, kDoublePrecisionWord);
}

#endif

}  // namespace
