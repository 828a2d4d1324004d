// Files the user may not write or read. Permissions do not bind a process
// with root's override, so these tests skip there; CTest runs them a second
// time as an unprivileged user when the suite runs as root.
#include <gtest/gtest.h>

#include <filesystem>

#include "image_fixture.h"

namespace {

using pentrel::TIdaImg;
namespace fs = std::filesystem;

class PermissionsTest : public ImageTest {
 protected:
  void SetUp() override {
    if (!testkit::PermissionsApply()) GTEST_SKIP() << "file permissions do not apply to this user";
  }
  static void ReadOnly(const std::string& path) {
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }
};

TEST_F(PermissionsTest, ReadOnlyImageCanBeReadButNotWritten) {
  const auto path = Type10("a.img", 3, 4);
  ReadOnly(path);
  const auto before = testkit::ReadBytes(path);
  TIdaImg img(messages);
  img.SetFileName(path);
  img.Open();
  ASSERT_TRUE(img.Opened());
  std::vector<double> values(4);
  img.ReadRow(values, 1);
  EXPECT_EQ(values, (std::vector<double>{16, 17, 18, 19}));
  EXPECT_EQ(ErrorText([&] { img.WriteRow(values, 1); }), "File access denied");
  EXPECT_EQ(ErrorText([&] { img.WriteHeaderField(4); }), "File access denied");
  EXPECT_EQ(ErrorText([&] { img.SetSlope(3); }), "File access denied");
  // The setter changed the component before the file refused the write.
  EXPECT_EQ(img.GetSlope(), 3.0);
  EXPECT_EQ(testkit::ReadBytes(path), before);
  img.Close();
}

TEST_F(PermissionsTest, UnreadableFileAndUnwritableFolder) {
  const auto path = Type10("a.img", 2, 2);
  fs::permissions(path, fs::perms::owner_write);
  TIdaImg img(messages);
  EXPECT_EQ(ErrorText([&] { img.SetFileName(path); }), "File access denied");
  EXPECT_EQ(img.Status(), pentrel::TImgStatus::imgNone);

  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  img.SetFileName(path);
  fs::create_directory(dir.file("locked"));
  fs::permissions(dir.file("locked"), fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(ErrorText([&] { img.CreateBlankCopy(dir.file("locked/copy.img"), false); }),
            "File access denied");
  EXPECT_FALSE(fs::exists(dir.file("locked/copy.img")));
}

}  // namespace
