// Attaching a file: header checks, type defaults, status and the errors of
// files that cannot be read.
#include <gtest/gtest.h>

#include <filesystem>

#include "image_fixture.h"
#include "pentrel/platform/errors.h"

namespace {

using pentrel::TIdaImg;

using AttachTest = ImageTest;

TEST_F(AttachTest, NewComponentIsEmpty) {
  TIdaImg img(messages);
  EXPECT_EQ(img.Status(), pentrel::TImgStatus::imgNone);
  EXPECT_FALSE(img.Opened());
  EXPECT_EQ(img.GetFileName(), "");
  EXPECT_EQ(img.GetSlope(), 0.0);
  EXPECT_EQ(img.Current(), pentrel::TIdaHeader{});
  img.ReportNoValidImage();  // an empty FileName shows nothing
  EXPECT_TRUE(messages.entries.empty());
}

TEST_F(AttachTest, AcceptsAHeaderOfExactly512BytesWithDefaultsApplied) {
  testkit::TestImage s;
  s.image_type = 6;
  s.rows = 1000;  // the raster is not checked
  s.columns = 1000;
  s.slope = 5;
  s.intercept = 7;
  s.title = "a title";
  const auto path = testkit::WriteImage(dir.file("a.img"), s);
  TIdaImg img(messages);
  img.SetFileName(path);
  EXPECT_EQ(img.Status(), pentrel::TImgStatus::imgValid);
  EXPECT_EQ(img.GetSlope(), 0.0100000000000051159076974727213382720947265625);
  EXPECT_EQ(img.GetIntercept(), -1.0);
  EXPECT_EQ(img.Current().MinValue, 2);
  EXPECT_EQ(img.Current().Rows, 1000);
  EXPECT_EQ(std::string(img.Current().Title.data(), 7), "a title");
  EXPECT_EQ(img.HeaderRecord(), img.Current());
  EXPECT_TRUE(messages.entries.empty());
}

TEST_F(AttachTest, Type200KeepsTheFileScaling) {
  testkit::TestImage s;
  s.image_type = 200;
  s.slope = 0.5;
  s.intercept = 10;
  TIdaImg img(messages);
  img.SetFileName(testkit::WriteImage(dir.file("a.img"), s));
  EXPECT_EQ(img.GetSlope(), 0.5);
  EXPECT_EQ(img.GetIntercept(), 10.0);
}

TEST_F(AttachTest, RejectsShortFilesAndUnknownCodesSilently) {
  testkit::TestImage good;
  good.image_type = 100;
  const auto good_path = testkit::WriteImage(dir.file("good.img"), good);

  auto bytes = testkit::HeaderBytes(good);
  bytes.pop_back();
  testkit::WriteBytes(dir.file("short.img"), bytes);
  testkit::TestImage type2 = good, projection1 = good;
  type2.image_type = 2;
  projection1.projection = 1;
  testkit::WriteImage(dir.file("type2.img"), type2);
  testkit::WriteImage(dir.file("projection1.img"), projection1);

  for (const char* name : {"short.img", "type2.img", "projection1.img"}) {
    TIdaImg fresh(messages);
    fresh.SetFileName(dir.file(name));
    EXPECT_EQ(fresh.Status(), pentrel::TImgStatus::imgInvalid) << name;
    EXPECT_EQ(fresh.GetSlope(), 0.0) << name;

    // After an accepted image the current values stay those of that image,
    // while the header record holds the rejected file's fields.
    TIdaImg img(messages);
    img.SetFileName(good_path);
    img.SetFileName(dir.file(name));
    EXPECT_EQ(img.Status(), pentrel::TImgStatus::imgInvalid) << name;
    EXPECT_EQ(img.GetSlope(), 2.0) << name;
    EXPECT_EQ(img.GetIntercept(), -256.0) << name;
    EXPECT_EQ(img.GetFileName(), dir.file(name));
  }
  EXPECT_TRUE(messages.entries.empty());
}

TEST_F(AttachTest, FilesThatCannotBeOpenedRaiseTheirError) {
  std::filesystem::create_directory(dir.file("folder"));
  const struct {
    std::string path;
    const char* text;
  } cases[] = {
      {dir.file("missing.img"), "File not found"},
      {dir.file("no-such-folder/a.img"), "Invalid filename"},
      {dir.file("folder"), "Is a directory"},
      {"", "File not found"},
  };
  for (const auto& c : cases) {
    TIdaImg img(messages);
    EXPECT_EQ(ErrorText([&] { img.SetFileName(c.path); }), c.text) << c.path;
    EXPECT_EQ(img.GetFileName(), c.path);
    EXPECT_EQ(img.Status(), pentrel::TImgStatus::imgNone);
  }
}

TEST_F(AttachTest, ReattachingClosesThePixelHandleFirst) {
  TIdaImg img(messages);
  img.SetFileName(Type10("a.img", 2, 2));
  img.Open();
  ASSERT_TRUE(img.Opened());
  EXPECT_EQ(ErrorText([&] { img.SetFileName(dir.file("missing.img")); }), "File not found");
  EXPECT_FALSE(img.Opened());
  // The status still describes the image attached before.
  EXPECT_EQ(img.Status(), pentrel::TImgStatus::imgValid);
  // Assigning the same path again reads it again.
  img.SetFileName(dir.file("a.img"));
  EXPECT_EQ(img.Status(), pentrel::TImgStatus::imgValid);
  EXPECT_FALSE(img.Opened());
}

TEST_F(AttachTest, ReportsOnlyWithAFileName) {
  TIdaImg img(messages);
  EXPECT_NE(ErrorText([&] { img.SetFileName(dir.file("missing.img")); }), "no error");
  img.ReportNoValidImage();
  img.ReportClosedImage();
  EXPECT_EQ(Messages(), (std::vector<std::string>{"No valid image attached",
                                                  "Cannot perform this action on a closed image"}));
  EXPECT_EQ(messages.entries[0].kind, pentrel::TRecordingMessages::Entry::kError);
}

TEST_F(AttachTest, NegativeRowCountIsKept) {
  testkit::TestImage s;
  s.rows = -1;  // bytes FF FF
  TIdaImg img(messages);
  img.SetFileName(testkit::WriteImage(dir.file("a.img"), s));
  EXPECT_EQ(img.Current().Rows, -1);
}

}  // namespace
