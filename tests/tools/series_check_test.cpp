// idainfo over a series: --check says whether the files lie on one grid and
// share one scaling, naming those that differ, in text and in JSON; --fit
// over several files gives one line per file and the common fit.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "processkit.h"
#include "testkit.h"

namespace {

using nlohmann::json;

class SeriesCheckTest : public ::testing::Test {
 protected:
  // Lambert azimuthal equal-area (code 6) about 52 N, 10 E: 8 rows, 10
  // columns of 1000 m cells; type 200, slope 0.004, intercept -0.2.
  static testkit::TestImage Dekad() {
    testkit::TestImage s;
    s.image_type = 200;
    s.projection = 6;
    s.center_lat = 52;
    s.center_lon = 10;
    s.ref_column = 5;
    s.ref_row = 4;
    s.cell_width = s.cell_height = 1000;
    s.slope = 0.004L;
    s.intercept = -0.2L;
    s.Raster(8, 10, [](int r, int c) { return r * 10 + c; });
    return s;
  }
  std::string Image(const std::string& name, const testkit::TestImage& image) {
    return testkit::WriteImage(dir.file(name), image);
  }
  static testkit::ProgramRun Idainfo(const std::vector<std::string>& args) {
    return testkit::RunProgram(IDAINFO_PATH, args);
  }
  testkit::TempDir dir;
};

TEST_F(SeriesCheckTest, OneGridAndOneScaling) {
  const auto a = Image("a.img", Dekad()), b = Image("b.img", Dekad());
  const auto run = Idainfo({"--check", a, b});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "2 files: 2 valid, 0 damaged, 0 unreadable\n"
            "Grid:         one for all 2 files: projection 6 (Lambert azimuthal equal-area), 8 "
            "rows x 10 columns, cells 1000 x 1000\n"
            "Scaling:      one for all 2 files: slope 0.004, intercept -0.2, raw 0 .. 253\n");
  // One file is no series: the check says nothing of grids.
  EXPECT_EQ(Idainfo({"--check", a}).out, "1 file: 1 valid, 0 damaged, 0 unreadable\n");
}

TEST_F(SeriesCheckTest, FilesOnAnotherGridOrScalingAreNamed) {
  // Among three LAEA dekads: an Albers image with its parallels, a
  // 6-row image, one about another centre, and one of another scaling.
  auto albers = Dekad();
  albers.projection = 8;
  albers.parallel1 = 40;
  albers.parallel2 = 60;
  auto short_image = Dekad();
  short_image.Raster(6, 10, [](int, int) { return 1; });
  auto moved = Dekad();
  moved.center_lon = 11;
  auto rescaled = Dekad();
  rescaled.slope = 0.005L;
  const std::vector<std::string> files = {
      Image("d1.img", Dekad()),          Image("d2.img", Dekad()),
      Image("albers.img", albers),       Image("d3.img", Dekad()),
      Image("short.img", short_image),   Image("moved.img", moved),
      Image("rescaled.img", rescaled)};
  std::vector<std::string> args = {"--check"};
  args.insert(args.end(), files.begin(), files.end());
  const auto run = Idainfo(args);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "7 files: 7 valid, 0 damaged, 0 unreadable\n"
            "Grid:         not one: 4 of 7 files lie on projection 6 (Lambert azimuthal "
            "equal-area), 8 rows x 10 columns, cells 1000 x 1000\n"
            "  " + files[2] + ": Projection 8, not 6; Parallel1 40, not 0; Parallel2 60, not 0\n"
            "  " + files[4] + ": Rows 6, not 8\n"
            "  " + files[5] + ": CenterLon 11, not 10\n"
            "Scaling:      not one: 6 of 7 files have slope 0.004, intercept -0.2, raw 0 .. 253\n"
            "  " + files[6] + ": slope 0.005, intercept -0.2, raw 0 .. 253\n");

  args.insert(args.begin() + 1, "--json");
  const auto js = Idainfo(args);
  EXPECT_EQ(js.status, 0) << js.err;
  const json report = json::parse(js.out);
  EXPECT_EQ(report["valid"], 7);
  ASSERT_EQ(report["files"].size(), 7u);
  EXPECT_EQ(report["files"][0], json({{"file", files[0]}, {"status", "valid"}, {"error", nullptr}}));
  EXPECT_EQ(report["grid"]["shared"], false);
  EXPECT_EQ(report["grid"]["common"]["Projection"], 6);
  EXPECT_EQ(report["grid"]["common"]["Rows"], 8);
  EXPECT_EQ(report["grid"]["differing"],
            json::parse(R"([{"file": ")" + files[2] +
                        R"(", "fields": {"Projection": 8, "Parallel1": 40.0, "Parallel2": 60.0}},
                           {"file": ")" + files[4] + R"(", "fields": {"Rows": 6}},
                           {"file": ")" + files[5] + R"(", "fields": {"CenterLon": 11.0}}])"));
  EXPECT_EQ(report["scaling"]["shared"], false);
  ASSERT_EQ(report["scaling"]["differing"].size(), 1u);
  EXPECT_EQ(report["scaling"]["differing"][0]["file"], files[6]);
  EXPECT_NEAR(report["scaling"]["differing"][0]["slope"].get<double>(), 0.005, 1e-12);
}

TEST_F(SeriesCheckTest, FitOverSeveralFilesIsOneLineEach) {
  // a: raw 0 .. 79 under 0.004 / -0.2, -0.2 .. 0.116: 0.316 wide, finest
  // step 0.00125, round step 0.002 from -0.2. b: raw 0 .. 5 under 0.1 /
  // 0, 0 .. 0.5, round step 0.002 from 0. Together -0.2 .. 0.5: finest
  // 0.00277, round step 0.004 from -0.2.
  const auto a = Image("a.img", Dekad());
  auto other = Dekad();
  other.slope = 0.1L;
  other.intercept = 0;
  other.Raster(2, 3, [](int r, int c) { return r * 3 + c; });
  const auto b = Image("b.img", other);
  const auto run = Idainfo({"--fit", a, b});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            a + ": valid range -0.2 .. 0.116; fit slope 0.002, intercept -0.2: 0 of 80 valid "
                "pixels would become missing\n" +
                b + ": valid range 0 .. 0.5; fit slope 0.002, intercept 0: 0 of 6 valid pixels "
                    "would become missing\n"
                    "\n"
                    "Common fit:   slope 0.004, intercept -0.2 (round step; valid range -0.2 .. "
                    "0.5 of 2 files)\n");
  // --verbose: each file's full report.
  const auto verbose = Idainfo({"--fit", "--verbose", a, b});
  EXPECT_NE(verbose.out.find("File:         " + b + "\nStatus:       valid\n"), std::string::npos)
      << verbose.out;
  EXPECT_NE(verbose.out.find("Fit:          slope 0.002, intercept 0 (round step"),
            std::string::npos)
      << verbose.out;
}

}  // namespace
