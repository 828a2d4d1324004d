// Mapped views of files and guarded reads from them: a file cut short under
// a guarded read fails as a read beyond its end does; a fault anywhere else
// still reaches the handler before, or ends the process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <vector>

#include "pentrel/platform/errors.h"
#include "pentrel/platform/file.h"
#include "pentrel/platform/mapping.h"
#include "testkit.h"

namespace {

using pentrel::TFile;
using pentrel::TFileView;

constexpr std::size_t kPage = 4096;

struct Copy {
  const std::uint8_t* in;
  std::uint8_t* out;
  std::size_t count;
};

void CopyBytes(void* context) {
  const auto& copy = *static_cast<const Copy*>(context);
  for (std::size_t i = 0; i < copy.count; ++i) copy.out[i] = copy.in[i];
}

// Three pages of bytes that differ from zero and from their neighbours.
std::vector<std::uint8_t> ThreePages(const std::string& path) {
  std::vector<std::uint8_t> bytes(3 * kPage);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(1 + i % 251);
  testkit::WriteBytes(path, bytes);
  return bytes;
}

TEST(GuardedRead, AFileCutShortAfterMappingFailsAsAReadBeyondItsEnd) {
  testkit::TempDir dir;
  const std::string path = dir.file("data");
  const auto bytes = ThreePages(path);
  TFile file(path, TFile::Mode::kRead);
  TFileView view;
  ASSERT_TRUE(view.Map(file, 100, bytes.size() - 100));  // not on a page boundary
  std::vector<std::uint8_t> out(view.Size(), 0);
  Copy all{view.Data(), out.data(), view.Size()};
  pentrel::ReadGuarded(view, CopyBytes, &all);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), bytes.begin() + 100));

  // Cut within the second page: its bytes beyond the end read as zeros,
  // the third page is gone.
  ASSERT_EQ(::truncate(path.c_str(), kPage + 50), 0);
  std::fill(out.begin(), out.end(), 0xEE);
  try {
    pentrel::ReadGuarded(view, CopyBytes, &all);
    ADD_FAILURE() << "no error";
  } catch (const pentrel::EInOutError& e) {
    EXPECT_EQ(e.ErrorCode(), 100);
    EXPECT_STREQ(e.what(), "Read beyond end of file");
  }
  const std::size_t held = kPage + 50 - 100, second_page_end = 2 * kPage - 100;
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + held, bytes.begin() + 100));
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + held, out.begin() + second_page_end),
            std::vector<std::uint8_t>(second_page_end - held, 0));
  EXPECT_EQ(out[second_page_end], 0xEE);  // the copy stopped at the fault

  // The read through the file itself fails with the same error, and the
  // bytes still held read well through the view afterwards.
  std::vector<std::uint8_t> read(view.Size());
  EXPECT_EQ(file.ReadAt(100, read.data(), read.size()), held);
  Copy first{view.Data(), out.data(), held};
  pentrel::ReadGuarded(view, CopyBytes, &first);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + held, bytes.begin() + 100));
}

TEST(GuardedRead, AFileThatCannotBeMappedSaysSo) {
  TFile fifo_like("/dev/null", TFile::Mode::kRead);
  TFileView view;
  EXPECT_FALSE(view.Map(fifo_like, 0, kPage));
  EXPECT_FALSE(view.Mapped());
}

// In a process of its own: a guarded read (which installs the handler),
// then a touch of a page cut off from the file outside any guarded read.
void FaultOutsideAGuardedRead() {
  testkit::TempDir dir;
  const std::string path = dir.file("data");
  ThreePages(path);
  TFile file(path, TFile::Mode::kRead);
  TFileView view;
  if (!view.Map(file, 0, 3 * kPage)) _exit(3);
  std::vector<std::uint8_t> out(view.Size());
  Copy all{view.Data(), out.data(), view.Size()};
  pentrel::ReadGuarded(view, CopyBytes, &all);
  if (::truncate(path.c_str(), 100) != 0) _exit(4);
  const volatile std::uint8_t beyond = view.Data()[2 * kPage];
  (void)beyond;
  _exit(0);
}

TEST(GuardedReadDeathTest, AFaultOutsideAGuardedReadIsNotTakenForOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's handler came before and reports the fault.
  EXPECT_EXIT(FaultOutsideAGuardedRead(), ::testing::ExitedWithCode(1), "AddressSanitizer");
#else
  EXPECT_EXIT(FaultOutsideAGuardedRead(), ::testing::KilledBySignal(SIGBUS), "");
#endif
  EXPECT_EXIT(
      {
        struct sigaction before {};
        before.sa_handler = [](int) { _exit(42); };
        ::sigaction(SIGBUS, &before, nullptr);
        FaultOutsideAGuardedRead();
      },
      ::testing::ExitedWithCode(42), "");
}

}  // namespace
