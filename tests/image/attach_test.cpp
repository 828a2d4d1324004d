// Attaching a file: header checks, type defaults, status and the errors of
// files that cannot be read.
#include <gtest/gtest.h>

#include <filesystem>

#include "image_fixture.h"
#include "pentrel/platform/errors.h"

namespace {

using pentrel::TIdaImg;

using AttachTest = ImageTest;

// A component that never had a file has the status imgNone, zero scaling and a default header. No
// message may appear either, because both reports depend on a non-empty FileName.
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

// The file ends right after its header although it declares 1000 x 1000 pixels. Attaching
// therefore depends on the header alone, and a raster that is too short goes unnoticed at this
// point.
TEST_F(AttachTest, AcceptsAHeaderOfExactly512BytesWithDefaultsApplied) {
  testkit::TestImage s;
  s.image_type = 6;
  s.rows = 1000;  // the raster is not checked
  s.columns = 1000;
  // Slope 5 and intercept 7 differ from the type 6 defaults 0.01 and -1, so the checks below can
  // tell a replaced scaling from one read from the file.
  s.slope = 5;
  s.intercept = 7;
  s.title = "a title";
  const auto path = testkit::WriteImage(dir.file("a.img"), s);
  TIdaImg img(messages);
  img.SetFileName(path);
  EXPECT_EQ(img.Status(), pentrel::TImgStatus::imgValid);
  // The exact comparison holds because the slope is a Real48 with 40 significant bits, which a
  // double represents without rounding. The literal is the Real48 nearest to 0.01.
  EXPECT_EQ(img.GetSlope(), 0.0100000000000051159076974727213382720947265625);
  EXPECT_EQ(img.GetIntercept(), -1.0);
  EXPECT_EQ(img.Current().MinValue, 2);
  EXPECT_EQ(img.Current().Rows, 1000);
  EXPECT_EQ(std::string(img.Current().Title.data(), 7), "a title");
  // After an accepted header the two records agree. They part when a later file is rejected, since
  // HeaderRecord then takes that file's fields and Current does not.
  EXPECT_EQ(img.HeaderRecord(), img.Current());
  EXPECT_TRUE(messages.entries.empty());
}

// Type 200 has no fixed scaling, so the type defaults leave slope and intercept as the file gives
// them. Both 0.5 and 10 are exact in a Real48.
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
  // One byte less than the 512 of a full header is the longest file that must still be rejected.
  bytes.pop_back();
  testkit::WriteBytes(dir.file("short.img"), bytes);
  // Each copy differs from the good header in a single code, so the reason reported can come from
  // that code alone. Type 2 and projection 1 are gaps inside the catalogues, while projection 10
  // lies just past the last code, 9.
  testkit::TestImage type2 = good, projection1 = good, projection10 = good;
  type2.image_type = 2;
  projection1.projection = 1;
  projection10.projection = 10;
  testkit::WriteImage(dir.file("type2.img"), type2);
  testkit::WriteImage(dir.file("projection1.img"), projection1);
  testkit::WriteImage(dir.file("projection10.img"), projection10);

  const std::pair<const char*, const char*> cases[] = {
      {"short.img", "shorter than a header (511 of 512 bytes)"},
      {"type2.img", "image type 2 is not in the catalogue"},
      {"projection1.img", "projection 1 is not in the catalogue"},
      {"projection10.img", "projection 10 is not in the catalogue"},
  };
  for (const auto& [name, reason] : cases) {
    // With no image accepted before, the slope has nothing to keep and stays 0.
    TIdaImg fresh(messages);
    fresh.SetFileName(dir.file(name));
    EXPECT_EQ(fresh.Status(), pentrel::TImgStatus::imgInvalid) << name;
    EXPECT_EQ(fresh.GetSlope(), 0.0) << name;
    EXPECT_EQ(fresh.InvalidReason(), reason);
    EXPECT_EQ(fresh.NoValidImageText(), std::string("No valid image attached (") + reason + ")");

    // After an accepted image the current values stay those of that image,
    // while the header record holds the rejected file's fields.
    TIdaImg img(messages);
    img.SetFileName(good_path);
    img.SetFileName(dir.file(name));
    EXPECT_EQ(img.Status(), pentrel::TImgStatus::imgInvalid) << name;
    // These are the type 100 defaults, 2 and -256, left from good.img. The file name has already
    // moved on to the rejected file, so name and current values describe different files here.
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
  // The path is stored before the file is opened, so GetFileName returns it even when the attach
  // raises. No header was read, so the status stays imgNone rather than imgInvalid.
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
  // The failed attach must still leave the component closed. Otherwise pixel reads would go on
  // from a.img while FileName names another file.
  EXPECT_EQ(ErrorText([&] { img.SetFileName(dir.file("missing.img")); }), "File not found");
  EXPECT_FALSE(img.Opened());
  // The status still describes the image attached before.
  EXPECT_EQ(img.Status(), pentrel::TImgStatus::imgValid);
  // Assigning the same path again reads it again.
  img.SetFileName(dir.file("a.img"));
  // Attaching reads the header but does not reopen the pixels; a new call to Open is needed for
  // that.
  EXPECT_EQ(img.Status(), pentrel::TImgStatus::imgValid);
  EXPECT_FALSE(img.Opened());
}

TEST_F(AttachTest, ReportsOnlyWithAFileName) {
  TIdaImg img(messages);
  // The failed attach is wanted here for its side effect: it leaves a non-empty FileName with no
  // image behind it, which lets both reports through. The first text carries no reason in
  // brackets, as no header was rejected.
  EXPECT_NE(ErrorText([&] { img.SetFileName(dir.file("missing.img")); }), "no error");
  img.ReportNoValidImage();
  img.ReportClosedImage();
  EXPECT_EQ(Messages(), (std::vector<std::string>{"No valid image attached",
                                                  "Cannot perform this action on a closed image"}));
  EXPECT_EQ(messages.entries[0].kind, pentrel::TRecordingMessages::Entry::kError);
}

// The one way in for a caller that only reads: the attached component, or
// an error that names the file.
TEST_F(AttachTest, OpenImageGivesTheImageOrRaisesWithTheFileAndTheReason) {
  testkit::TestImage good, projection1, projection10;
  projection1.projection = 1;
  projection10.projection = 10;
  const auto good_path = testkit::WriteImage(dir.file("good.img"), good);
  const auto image = pentrel::OpenImage(good_path);
  EXPECT_EQ(image->Status(), pentrel::TImgStatus::imgValid);
  EXPECT_EQ(image->GetFileName(), good_path);

  const std::pair<const testkit::TestImage*, const char*> invalid[] = {
      {&projection1, "No valid image attached (projection 1 is not in the catalogue)"},
      {&projection10, "No valid image attached (projection 10 is not in the catalogue)"},
  };
  // Both rounds write the same bad.img, so the path stays equal and the reason alone changes. Text
  // holds the bare message, while what() puts the path and a colon before it.
  for (const auto& [fixture, text] : invalid) {
    const auto path = testkit::WriteImage(dir.file("bad.img"), *fixture);
    try {
      pentrel::OpenImage(path);
      ADD_FAILURE() << "opened " << text;
    } catch (const pentrel::InvalidImageError& e) {
      EXPECT_EQ(e.Text(), text);
      EXPECT_EQ(e.Path(), path);
      EXPECT_EQ(e.what(), path + ": " + text);
    }
  }
  const std::string missing = dir.file("missing.img");
  try {
    pentrel::OpenImage(missing);
    ADD_FAILURE() << "opened a missing file";
  } catch (const pentrel::EInOutError& e) {
    // A file that cannot be opened raises EInOutError, not InvalidImageError, so a caller has to
    // expect both types.
    EXPECT_EQ(e.Text(), "File not found");
    EXPECT_EQ(e.Path(), missing);
  }
}

// Without messages the component's two reports raise instead of showing.
TEST_F(AttachTest, AComponentWithoutMessagesRaisesItsReports) {
  testkit::TestImage projection1;
  projection1.projection = 1;
  const auto path = testkit::WriteImage(dir.file("p1.img"), projection1);
  TIdaImg img;
  // Even without messages a rejected header does not raise here. The error comes when Open reports
  // it.
  img.SetFileName(path);
  try {
    img.Open();
    ADD_FAILURE() << "opened an invalid image";
  } catch (const pentrel::InvalidImageError& e) {
    EXPECT_EQ(e.what(), path + ": No valid image attached (projection 1 is not in the catalogue)");
  }
  std::vector<double> row(4);
  // The image was never opened, so the read ends in the closed-image report, which raises as well.
  EXPECT_EQ(ErrorText([&] { img.ReadRow(row, 0); }),
            "Cannot perform this action on a closed image");
}

// Row counts are signed 16-bit numbers, and a negative one passes the header checks. Code that
// sizes a raster from Rows has to cope with it; a blank copy, for instance, then writes no raster.
TEST_F(AttachTest, NegativeRowCountIsKept) {
  testkit::TestImage s;
  s.rows = -1;  // bytes FF FF
  TIdaImg img(messages);
  img.SetFileName(testkit::WriteImage(dir.file("a.img"), s));
  EXPECT_EQ(img.Current().Rows, -1);
}

}  // namespace
