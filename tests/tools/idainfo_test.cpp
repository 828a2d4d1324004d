// idainfo run as a program on a few images: the text and JSON forms, and the
// exit statuses 0 (valid), 2 (not a valid image) and 1 (cannot be read).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pentrel/format/real48.h"
#include "processkit.h"
#include "testkit.h"

namespace {

using nlohmann::json;

using Outcome = testkit::ProgramRun;

class IdaInfoTest : public ::testing::Test {
 protected:
  static Outcome Idainfo(const std::vector<std::string>& args) { return testkit::RunProgram(IDAINFO_PATH, args); }

  std::string Image(const std::string& name, const testkit::TestImage& image) {
    return testkit::WriteImage(dir.file(name), image);
  }

  // Code 3: 17 rows, 100 columns of 0.25° cells from 50 N, 10 W.
  std::string Grid() {
    testkit::TestImage s;
    s.projection = 3;
    s.rows = 17;
    s.columns = 100;
    s.title = "grid";
    s.center_lat = 50;
    s.center_lon = -10;
    s.cell_width = 0.25L;
    s.cell_height = 0.25L;
    s.parallel1 = 0.1L;  // not read by code 3; as Real48 0.10000000000002274
    return Image("grid.img", s);
  }

  testkit::TempDir dir;
};

TEST_F(IdaInfoTest, TextFormOfAGrid) {
  const auto path = Grid();
  const Outcome r = Idainfo({path, "4", "8", "0.5", "-1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  for (const std::string& line : {
           "File:         " + path + "\n",
           std::string("Status:       valid\n"),
           std::string("Projection:   3 (geographic latitude/longitude grid)\n"),
           std::string("Rows:         17\nColumns:      100\nTitle:        grid\n"),
           std::string("CenterLon:    -10\n"),
           // 0.1 as Real48, in 15 significant digits.
           std::string("Parallel1:    0.100000000000023\n"),
           // Type 10's defaults.
           std::string("Valid range:  0 .. 253\nMissing:      254\nSlope:        1\nIntercept:    0\n"),
           std::string("Longitude:    -10 .. 14.75\n"),
           std::string("Latitude:     46 .. 50\n"),
           std::string("Pixel 4, 8: longitude -9, latitude 48\n"),
           // A negative position is (-1, -1), not refused.
           std::string("Pixel 0.5, -1: longitude -1, latitude -1\n"),
       }) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\nin\n" << r.out;
  }
}

TEST_F(IdaInfoTest, JsonFormOfAGrid) {
  const auto path = Grid();
  const Outcome r = Idainfo({"--json", path, "4", "8", "-0.5", "3"});
  EXPECT_EQ(r.status, 0);
  const json j = json::parse(r.out);
  EXPECT_EQ(j["file"], path);
  EXPECT_EQ(j["status"], "valid");
  const json& h = j["header"];
  EXPECT_EQ(h.size(), 19u);
  EXPECT_EQ(h["Title"], "grid");
  EXPECT_EQ(h["Rows"], 17);
  EXPECT_EQ(h["Projection"], 3);
  EXPECT_EQ(h["MissingValue"], 254);
  // Numbers round-trip: the Real48 value of 0.1 comes back exactly.
  EXPECT_EQ(h["Parallel1"].get<double>(), pentrel::Real48::FromValue(0.1L).Value());
  EXPECT_EQ(j["extent"]["MinLon"], -10.0);
  EXPECT_EQ(j["extent"]["MaxLon"], 14.75);
  EXPECT_EQ(j["extent"]["MaxLat"], 50.0);
  EXPECT_TRUE(j["extent_error"].is_null());
  ASSERT_EQ(j["pixels"].size(), 2u);
  EXPECT_EQ(j["pixels"][0], json::parse(R"({"column": 4.0, "row": 8.0, "lon": -9.0, "lat": 48.0})"));
  EXPECT_EQ(j["pixels"][1]["lon"], -1.0);
  EXPECT_EQ(j["pixels"][1]["lat"], -1.0);
}

TEST_F(IdaInfoTest, PositionsWithoutPlaceAndErrors) {
  // Code 6 with 10 000 km cells: the corners and (0, 0) lie beyond 2R.
  testkit::TestImage laea;
  laea.projection = 6;
  laea.rows = laea.columns = 3;
  laea.ref_column = laea.ref_row = 1;
  laea.cell_width = laea.cell_height = 10000000;
  const auto path = Image("laea.img", laea);

  const Outcome text = Idainfo({path, "0", "0", "1", "1"});
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("Extent:       unavailable (A pixel of the extent has no position)\n"), std::string::npos);
  // The projection's own line stands just before the position it concerns.
  EXPECT_NE(text.out.find("Error in lamaz_inverse\nPixel 0, 0: no position\nPixel 1, 1: longitude 0, latitude 0\n"),
            std::string::npos)
      << text.out;

  // In the JSON form the line goes to standard error and the JSON stays
  // whole.
  const Outcome js = Idainfo({"--json", path, "0", "0"});
  EXPECT_EQ(js.status, 0);
  const json j = json::parse(js.out);
  EXPECT_TRUE(j["extent"].is_null());
  EXPECT_EQ(j["extent_error"], "A pixel of the extent has no position");
  EXPECT_EQ(j["pixels"][0], json::parse(R"({"column": 0.0, "row": 0.0, "lon": null, "lat": null})"));
  EXPECT_NE(js.err.find("Error in lamaz_inverse\n"), std::string::npos);

  // Equal LCC parallels: no extent, and the mapping raises its error.
  testkit::TestImage lcc;
  lcc.projection = 4;
  lcc.rows = lcc.columns = 5;
  lcc.cell_width = lcc.cell_height = 1;
  lcc.center_lat = lcc.parallel1 = lcc.parallel2 = 40;
  const Outcome faulty = Idainfo({"--json", Image("lcc.img", lcc), "2", "2"});
  EXPECT_EQ(faulty.status, 0);
  const json f = json::parse(faulty.out);
  EXPECT_EQ(f["extent_error"], "Invalid floating point operation");
  EXPECT_EQ(f["pixels"][0], json::parse(R"({"column": 2.0, "row": 2.0, "error": "Invalid floating point operation"})"));
}

TEST_F(IdaInfoTest, InvalidImagesShowTheirHeaderAndExitWithTwo) {
  testkit::TestImage s;
  s.projection = 1;  // not in the catalogue
  s.rows = 4;
  s.columns = 6;
  s.title = "refused";
  s.center_lat = 12.5;
  const auto path = Image("refused.img", s);
  const Outcome text = Idainfo({path});
  EXPECT_EQ(text.status, 2);
  EXPECT_NE(text.out.find("Status:       not a valid image\n"), std::string::npos);
  EXPECT_NE(text.out.find("Title:        refused\n"), std::string::npos);
  EXPECT_NE(text.out.find("Extent:       unavailable (not a valid image)\n"), std::string::npos);

  const Outcome js = Idainfo({"--json", path, "0", "0"});
  EXPECT_EQ(js.status, 2);
  const json j = json::parse(js.out);
  EXPECT_EQ(j["status"], "invalid");
  EXPECT_EQ(j["header"]["Projection"], 1);
  EXPECT_EQ(j["header"]["CenterLat"], 12.5);
  EXPECT_TRUE(j["extent"].is_null());
  // Code 1 has no mapping: the header record still maps, to (0, 0).
  EXPECT_EQ(j["pixels"][0]["lon"], 0.0);

  // A file shorter than a header: refused, what there is is shown.
  const auto bytes = testkit::ReadBytes(Grid());
  testkit::WriteBytes(dir.file("short.img"), std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 100));
  const Outcome cut = Idainfo({"--json", dir.file("short.img")});
  EXPECT_EQ(cut.status, 2);
  EXPECT_EQ(json::parse(cut.out)["header"]["Rows"], 17);
}

TEST_F(IdaInfoTest, ExitStatusesAndUsage) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out, err;  // expected within standard output, standard error
  } kCases[] = {
      {{Grid()}, 0, "Status:       valid\n", ""},
      {{dir.file("missing.img")}, 1, "", "idainfo: " + dir.file("missing.img") + ": File not found\n"},
      {{"--json", dir.path().string()}, 1, "", ": File access denied\n"},
      {{"--help"}, 0, "Usage: idainfo [OPTIONS] FILE [COLUMN_ROW...]", ""},
      // COLUMN without ROW: a usage error, with CLI11's own exit status.
      {{Grid(), "1"}, 105, "", "COLUMN and ROW come in pairs"},
  };
  for (const auto& c : kCases) {
    const Outcome r = Idainfo(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    if (c.status == 1) {
      EXPECT_EQ(r.out, "");
    }
  }
}

}  // namespace
