// Every file the programs write goes through the core's file replacement:
// devices and FIFOs are refused and stay as they were, a symbolic link is
// written through to its file, a replaced file keeps its permission bits.
// Only regular files are read as images. Each case runs the real program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <string>
#include <vector>

#include "processkit.h"
#include "testkit.h"

namespace {

namespace fs = std::filesystem;

// What a path is, for the checks that it stayed what it was.
std::string Kind(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "nothing";
  if (S_ISLNK(st.st_mode)) return "link";
  if (S_ISFIFO(st.st_mode)) return "fifo";
  if (S_ISCHR(st.st_mode)) return "character device";
  if (S_ISREG(st.st_mode)) return "file";
  return "other";
}

bool StartsWith(const std::string& path, const std::string& start) {
  const auto bytes = testkit::ReadBytes(path);
  return bytes.size() >= start.size() &&
         std::string(bytes.begin(), bytes.begin() + static_cast<long>(start.size())) == start;
}

class Writers : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = dir_.file("in.img");
    ASSERT_EQ(testkit::RunProgram(MKIDA_PATH, {image_, "--rows", "20", "--columns", "30"}).status,
              0);
    // A character device like /dev/null (1, 3), made here so that the
    // system's own is never at stake.
    if (::mknod(dir_.file("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
      GTEST_SKIP() << "mknod needs the superuser";
    ASSERT_EQ(::mkfifo(dir_.file("fifo").c_str(), 0644), 0);
    fs::create_symlink(dir_.file("null"), dir_.file("to-null"));
  }

  testkit::TempDir dir_;
  std::string image_;
};

// Neither idainfo --png nor mkida replaces a device or a FIFO, followed
// through a link or not; each names the path and fails with status 1.
TEST_F(Writers, DevicesAndFifosAreRefusedAndStay) {
  struct Case {
    std::string name, kind;
  };
  for (const Case& c :
       {Case{"null", "character device"}, Case{"fifo", "fifo"}, Case{"to-null", "link"}}) {
    const std::string path = dir_.file(c.name);
    const auto png = testkit::RunProgram(IDAINFO_PATH, {"--png", path, image_});
    EXPECT_EQ(png.status, 1) << c.name;
    EXPECT_EQ(png.err, "idainfo: " + path + ": not a regular file\n");
    const auto made = testkit::RunProgram(MKIDA_PATH, {path});
    EXPECT_EQ(made.status, 1) << c.name;
    EXPECT_EQ(made.err, "mkida: " + path + ": not a regular file\n");
    EXPECT_EQ(Kind(path), c.kind);
  }
  EXPECT_EQ(Kind(dir_.file("null")), "character device");
}

// A link to a file is written through: the link stays, its file gets the
// picture; a replaced file keeps its permission bits.
TEST_F(Writers, LinksAreWrittenThroughAndModesKept) {
  const std::string picture = dir_.file("look.png"), link = dir_.file("link.png");
  testkit::WriteBytes(picture, {'o', 'l', 'd'});
  ASSERT_EQ(::chmod(picture.c_str(), 0640), 0);
  fs::create_symlink("look.png", link);
  const auto run = testkit::RunProgram(IDAINFO_PATH, {"--png", link, image_});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Kind(link), "link");
  EXPECT_TRUE(StartsWith(picture, "\x89PNG"));
  EXPECT_EQ(fs::status(picture).permissions(), fs::perms(0640));

  const std::string image = dir_.file("kept.img");
  testkit::WriteBytes(image, {'o', 'l', 'd'});
  ASSERT_EQ(::chmod(image.c_str(), 0600), 0);
  ASSERT_EQ(testkit::RunProgram(MKIDA_PATH, {image, "--rows", "2", "--columns", "3"}).status, 0);
  EXPECT_EQ(fs::file_size(image), 512u + 6u);
  EXPECT_EQ(fs::status(image).permissions(), fs::perms(0600));
}

// Only regular files are images: a device reads as a header of zeros, a
// FIFO would block or lose what it holds.
TEST_F(Writers, OnlyRegularFilesAreImages) {
  for (const std::string& path : {std::string("/dev/zero"), dir_.file("fifo")}) {
    const auto run = testkit::RunProgram(IDAINFO_PATH, {path});
    EXPECT_EQ(run.status, 1) << path;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "idainfo: " + path + ": not a regular file\n");
  }
}

}  // namespace
