// Paths taken apart where a replacement puts its temporary file: on every
// system at '/', on Windows also at '\' and after a drive letter.
#include <gtest/gtest.h>

#include <string>

#include "pentrel/platform/detail/replacement_names.h"

namespace {

struct PathCase {
  const char* path;
  const char* folder;
  const char* name;
  // Set for rows that split at '\' or after a drive letter; where kDriveLetters is false they are
  // skipped, as both are ordinary name characters there.
  bool windows_only;
};

TEST(PathParts, FolderAndName) {
  // A separator that ends the folder is dropped, except at a root: "C:\out.img" keeps "C:\",
  // because "C:" alone means the drive's current folder, as in "C:out.img".
  const PathCase cases[] = {
      {"out.img", ".", "out.img", false},
      {"data/out.img", "data", "out.img", false},
      {"/out.img", "/", "out.img", false},
      {"/a/b/out.img", "/a/b", "out.img", false},
      {"data\\out.img", "data", "out.img", true},
      {"C:\\out.img", "C:\\", "out.img", true},
      {"C:out.img", "C:", "out.img", true},
      {"C:\\data/sub\\out.img", "C:\\data/sub", "out.img", true},
      {"\\\\server\\share\\out.img", "\\\\server\\share", "out.img", true},
  };
  for (const auto& c : cases) {
    if (c.windows_only && !pentrel::kDriveLetters) continue;
    EXPECT_EQ(pentrel::FolderOf(c.path), c.folder) << c.path;
    EXPECT_EQ(pentrel::NameOf(c.path), c.name) << c.path;
  }
}

TEST(PathParts, HiddenNameLiesBesideTheTarget) {
  const std::string hidden = pentrel::HiddenNameBeside(pentrel::kDriveLetters ? "C:\\d\\x.img"
                                                                                : "/d/x.img");
  // The folder is joined with '/' even when the path given uses '\'.
  const std::string expected_start = pentrel::kDriveLetters ? "C:\\d/.x.img.pentrel-" : "/d/.x.img.pentrel-";
  EXPECT_EQ(hidden.substr(0, expected_start.size()), expected_start);
  // Six more characters end the name; only their number is checked, not their values.
  EXPECT_EQ(hidden.size(), expected_start.size() + 6);
}

}  // namespace
