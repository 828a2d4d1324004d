// The Windows file layer: a file that another program holds without
// sharing is named as a sharing violation, a replacement puts the new
// content over an existing file and a new one, and a read-only target is
// refused.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pentrel/platform/errors.h"
#include "pentrel/platform/file.h"
#include "pentrel/platform/replacement.h"
#include "testkit.h"

namespace {

using pentrel::EInOutError;
using pentrel::TFile;

// Each byte becomes one wide character, which gives the right path only for plain ASCII names.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

TEST(WindowsFiles, SharingViolationIsNamed) {
  testkit::TempDir dir;
  const std::string path = dir.file("held.img");
  testkit::WriteBytes(path, {1, 2, 3});
  // The share mode 0 refuses any further opening of the file while this handle is open, even from
  // the same process. The handle therefore stays open until the attempt below is over.
  HANDLE held = ::CreateFileW(Wide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  try {
    TFile file(path, TFile::Mode::kRead);
    ADD_FAILURE() << "opened a file held without sharing";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode(), pentrel::io_code::kSharingViolation);
    EXPECT_EQ(std::string(e.what()), "Sharing violation (the file is in use by another program)");
  }
  ::CloseHandle(held);
}

TEST(WindowsFiles, ReplacementOverExistingAndNewFiles) {
  testkit::TempDir dir;
  const std::string existing = dir.file("existing.img");
  testkit::WriteBytes(existing, {9, 9, 9, 9});
  // The existing file is longer than the new content, so bytes left over from it would show as 4,
  // 5, 9, 9. The second target does not exist yet.
  for (const std::string& target : {existing, dir.file("new.img")}) {
    // The callback fills the temporary file it is given and closes it before returning, so that
    // its own handle does not stand in the way of the replacement.
    pentrel::ReplaceFileWith(target, [](const std::string& temporary) {
      TFile file(temporary, TFile::Mode::kReadWrite);
      const unsigned char bytes[2] = {4, 5};
      file.WriteAllAt(0, bytes, 2);
      file.Close();
    }, true);
    EXPECT_EQ(testkit::ReadBytes(target), (std::vector<std::uint8_t>{4, 5})) << target;
    // The new file is not hidden, and nothing else stays in the folder.
    EXPECT_EQ(::GetFileAttributesW(Wide(target).c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  }
  // Two entries are right, one for each target; a temporary file left behind would make it three.
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 2);
}

TEST(WindowsFiles, ReadOnlyTargetIsRefused) {
  testkit::TempDir dir;
  const std::string path = dir.file("locked.img");
  testkit::WriteBytes(path, {1});
  ::SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_READONLY);
  // The refusal has to come from ReplacementTarget itself, before any new content is written. The
  // attribute is taken off again at the end because Windows does not delete a read-only file.
  try {
    pentrel::ReplacementTarget(path);
    ADD_FAILURE() << "a read-only file would be replaced";
  } catch (const EInOutError& e) {
    EXPECT_EQ(std::string(e.what()), path + ": File access denied");
  }
  ::SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(WindowsFiles, MissingFileAndFolder) {
  testkit::TempDir dir;
  // A missing file and a missing folder on the way to it have different texts, the same ones as on
  // the other platform.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {dir.file("none.img"), "File not found"},
      {dir.file("none") + "\\x.img", "Invalid filename"},
  };
  for (const auto& [path, text] : cases) {
    try {
      TFile file(path, TFile::Mode::kRead);
      ADD_FAILURE() << path;
    } catch (const EInOutError& e) {
      EXPECT_EQ(std::string(e.what()), text) << path;
    }
  }
}

}  // namespace
