// idainfo run as a program on a few images: the text and JSON forms, the
// statistics, plans and quick-looks, and the exit statuses 0 (valid), 3 (not
// a valid image), 1 (cannot be read) and 2 (usage, as in every program).
#include <gtest/gtest.h>

#include <png.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "pentrel/format/real48.h"
#include "pentrel/version.h"
#include "processkit.h"
#include "testkit.h"

namespace {

using nlohmann::json;

using Outcome = testkit::ProgramRun;

// JSON lines: each line of `text` one JSON value, in an array.
json JsonLines(const std::string& text) {
  json lines = json::array();
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
  return lines;
}

class IdaInfoTest : public ::testing::Test {
 protected:
  static Outcome Idainfo(const std::vector<std::string>& args) {
    return testkit::RunProgram(IDAINFO_PATH, args);
  }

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
    s.pixels.assign(17 * 100, 7);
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
           // 0.1 as Real48 (0.10000000000002274): the shortest decimal that
           // reads back to it.
           std::string("Parallel1:    0.1\n"),
           // Type 10's defaults.
           std::string(
               "Valid range:  0 .. 253\nMissing:      254\nSlope:        1\nIntercept:    0\n"),
           std::string("Longitude:    -10 .. 14.75\n"),
           std::string("Latitude:     46 .. 50\n"),
           std::string("Pixel 4, 8: longitude -9, latitude 48\n"),
           // A negative position has none.
           std::string("Pixel 0.5, -1: no position (negative column or row)\n"),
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
  EXPECT_EQ(j["pixels"][0],
            json::parse(R"({"column": 4.0, "row": 8.0, "lon": -9.0, "lat": 48.0})"));
  EXPECT_EQ(j["pixels"][1], json::parse(R"({"column": -0.5, "row": 3.0, "lon": null, "lat": null,
                                            "no_position": "negative column or row"})"));
}

// The grid's centre of pixel (0, 0) is (10 W, 50 N), 0.25 degree a step.
TEST_F(IdaInfoTest, CoordinateSystemAsTextAndJson) {
  const auto grid = Grid();
  testkit::TestImage plain;  // code 0: no map
  plain.rows = 2;
  plain.columns = 2;
  plain.pixels.assign(4, 1);
  const auto none = Image("plain.img", plain);
  testkit::TestImage no_cone;  // symmetric parallels
  no_cone.projection = 4;
  no_cone.rows = no_cone.columns = 2;
  no_cone.parallel1 = 30;
  no_cone.parallel2 = -30;
  no_cone.pixels.assign(4, 1);
  const auto cone = Image("cone.img", no_cone);

  const Outcome text = Idainfo({"--crs", grid, none, cone});
  EXPECT_EQ(text.status, 0) << text.err;
  for (const std::string& line : {
           std::string(
               "CRS:          +proj=longlat +datum=WGS84 +no_defs\nWKT:\nGEOGCRS[\"WGS 84\""),
           std::string("CRS:          none (the projection code has no map)\n"),
           std::string(
               "CRS:          unavailable (PROJ cannot set up +proj=lcc +lat_1=30 +lat_2=-30"),
       }) {
    EXPECT_NE(text.out.find(line), std::string::npos) << line << "\nin\n" << text.out;
  }

  const Outcome r = Idainfo({"--json", "--crs", grid, none, cone});
  EXPECT_EQ(r.status, 0) << r.err;
  const json j = JsonLines(r.out);
  ASSERT_EQ(j.size(), 3u);
  const json& crs = j[0]["crs"];
  EXPECT_EQ(crs["proj"], "+proj=longlat +datum=WGS84 +no_defs");
  EXPECT_NE(crs["wkt"].get<std::string>().find("ID[\"EPSG\",4326]"), std::string::npos);
  EXPECT_EQ(crs["units"], "degree");
  EXPECT_EQ(crs["origin"], json::parse("[-10.0, 50.0]"));
  EXPECT_EQ(crs["step"], json::parse("[0.25, 0.25]"));
  EXPECT_TRUE(j[1]["crs"].is_null());
  EXPECT_FALSE(j[1].contains("crs_error"));
  EXPECT_TRUE(j[2]["crs"].is_null());
  EXPECT_EQ(j[2]["crs_error"].get<std::string>().rfind("PROJ cannot set up +proj=lcc", 0), 0u);
  // Without --crs the reports stay as they were.
  EXPECT_FALSE(json::parse(Idainfo({"--json", grid}).out).contains("crs"));
}

TEST_F(IdaInfoTest, PositionsWithoutPlaceAndErrors) {
  // Code 6 with 10 000 km cells: the corners and (0, 0) lie beyond 2R.
  testkit::TestImage laea;
  laea.projection = 6;
  laea.rows = laea.columns = 3;
  laea.ref_column = laea.ref_row = 1;
  laea.cell_width = laea.cell_height = 10000000;
  laea.pixels.assign(9, 1);
  const auto path = Image("laea.img", laea);

  const Outcome text = Idainfo({path, "0", "0", "1", "1"});
  EXPECT_EQ(text.status, 0);
  // The extent covers the pixels with a position (the middle of each edge).
  EXPECT_EQ(text.out.find("Extent:"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Latitude:     -76.59442"), std::string::npos) << text.out;
  // The reason stands in the report; the projection's own line nowhere.
  EXPECT_NE(text.out.find("Pixel 0, 0: no position (beyond the projection's reach)\n"
                          "Pixel 1, 1: longitude 0, latitude 0\n"),
            std::string::npos)
      << text.out;
  EXPECT_EQ(text.out.find("lamaz"), std::string::npos);
  EXPECT_EQ(text.err, "");

  const Outcome js = Idainfo({"--json", path, "0", "0"});
  EXPECT_EQ(js.status, 0);
  const json j = json::parse(js.out);
  // PROJ (invproj +proj=laea +R=6370997): 10 000 km north of the centre
  // lies at latitude 76.5944250137.
  EXPECT_NEAR(j["extent"]["MaxLat"].get<double>(), 76.5944250137, 1e-8);
  EXPECT_TRUE(j["extent_error"].is_null());
  EXPECT_EQ(j["pixels"][0], json::parse(R"({"column": 0.0, "row": 0.0, "lon": null, "lat": null,
                                            "no_position": "beyond the projection's reach"})"));
  EXPECT_EQ(js.err, "");

  // Code 0 has no extent at all: none, not a box of zeros.
  testkit::TestImage plain;
  plain.rows = plain.columns = 2;
  plain.pixels.assign(4, 1);
  const auto unplaced = Image("plain.img", plain);
  EXPECT_NE(Idainfo({unplaced, "1", "1"})
                .out.find("Extent:       none\n"
                          "Pixel 1, 1: no position (no projection)\n"),
            std::string::npos);
  const json p = json::parse(Idainfo({"--json", unplaced}).out);
  EXPECT_TRUE(p["extent"].is_null());
  EXPECT_TRUE(p["extent_error"].is_null());

  // Equal LCC parallels: no extent, and the mapping raises its error.
  testkit::TestImage lcc;
  lcc.projection = 4;
  lcc.rows = lcc.columns = 5;
  lcc.cell_width = lcc.cell_height = 1;
  lcc.center_lat = lcc.parallel1 = lcc.parallel2 = 40;
  lcc.pixels.assign(25, 1);
  const Outcome faulty = Idainfo({"--json", Image("lcc.img", lcc), "2", "2"});
  EXPECT_EQ(faulty.status, 0);
  const json f = json::parse(faulty.out);
  EXPECT_EQ(f["extent_error"], "Invalid floating point operation");
  EXPECT_EQ(
      f["pixels"][0],
      json::parse(R"({"column": 2.0, "row": 2.0, "error": "Invalid floating point operation"})"));
}

TEST_F(IdaInfoTest, DamagedImagesShowTheirHeaderAndExitWithThree) {
  // A code the catalogue lacks is named as such, not given a name.
  for (const int code : {1, 10}) {
    testkit::TestImage s;
    s.projection = code;
    s.rows = 4;
    s.columns = 6;
    s.pixels.assign(24, 1);
    const std::string n = std::to_string(code);
    const Outcome text = Idainfo({Image("code.img", s)});
    EXPECT_EQ(text.status, 3);
    EXPECT_NE(text.out.find("Status:       damaged\nProblem:      projection " + n +
                            " is not in the catalogue\n"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("Projection:   " + n + " (not in the catalogue)\n"), std::string::npos)
        << text.out;
  }
  testkit::TestImage s;
  s.projection = 1;  // not in the catalogue
  s.rows = 4;
  s.columns = 6;
  s.title = "refused";
  s.center_lat = 12.5;
  s.pixels.assign(24, 1);
  const auto path = Image("refused.img", s);
  const Outcome text = Idainfo({path});
  EXPECT_EQ(text.status, 3);
  EXPECT_NE(text.out.find("Status:       damaged\nProblem:      projection 1 is not in the "
                          "catalogue\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("Title:        refused\n"), std::string::npos);
  EXPECT_NE(text.out.find("Extent:       unavailable (not a valid image)\n"), std::string::npos);

  const Outcome js = Idainfo({"--json", path, "0", "0"});
  EXPECT_EQ(js.status, 3);
  const json j = json::parse(js.out);
  EXPECT_EQ(j["status"], "damaged");
  EXPECT_EQ(j["problems"], json::parse(R"(["projection 1 is not in the catalogue"])"));
  EXPECT_EQ(j["header"]["Projection"], 1);
  EXPECT_EQ(j["header"]["CenterLat"], 12.5);
  EXPECT_TRUE(j["extent"].is_null());
  EXPECT_EQ(j["pixels"][0]["no_position"], "no projection");
}

// Each kind of damage, found in text, in JSON and by --check; 512 + 4 × 6 =
// 536 bytes make a whole image of the sound fixture.
TEST_F(IdaInfoTest, WholeCheckTellsDamagedFromSound) {
  auto sound = [] {
    testkit::TestImage s;
    s.projection = 3;
    s.rows = 4;
    s.columns = 6;
    s.cell_width = s.cell_height = 1;
    s.pixels.assign(24, 1);
    return s;
  };
  auto with = [&](auto change) {
    auto s = sound();
    change(s);
    return s;
  };
  const struct {
    const char* name;
    testkit::TestImage image;
    std::vector<std::string> problems;
    std::vector<std::string> notes;
  } cases[] = {
      {"sound.img", sound(), {}, {}},
      {"trailing.img",
       with([](auto& s) { s.pixels.resize(36, 0); }),
       {},
       {"12 bytes after the last pixel"}},
      {"short.img",
       with([](auto& s) { s.pixels.resize(10); }),
       {"short by 14 bytes (522 of 536)"},
       {}},
      {"counts.img",
       with([](auto& s) {
         s.rows = -5;
         s.columns = 0;
       }),
       {"rows -5", "columns 0"},
       {}},
      {"slope.img", with([](auto& s) { s.image_type = 200; }), {"slope 0 (type 200)"}, {}},
      {"latitude.img",
       with([](auto& s) { s.center_lat = 1.3e38L; }),
       {"CenterLat 1.3E38 is beyond 90 degrees"},
       {}},
      {"parallel.img",
       with([](auto& s) {
         s.projection = 4;
         s.center_lat = 40;
         s.parallel1 = 30;
         s.parallel2 = -91;
       }),
       {"Parallel2 -91 is beyond 90 degrees"},
       {}},
      {"type.img",
       with([](auto& s) { s.image_type = 99; }),
       {"image type 99 is not in the catalogue"},
       {}},
  };
  std::vector<std::string> paths;
  std::string check_lines;
  for (const auto& c : cases) {
    const auto path = Image(c.name, c.image);
    paths.push_back(path);
    const bool sound_image = c.problems.empty();
    const Outcome text = Idainfo({path});
    EXPECT_EQ(text.status, sound_image ? 0 : 3) << c.name;
    std::string lines = sound_image ? "Status:       valid\n" : "Status:       damaged\n";
    for (const auto& p : c.problems) lines += "Problem:      " + p + "\n";
    for (const auto& n : c.notes) lines += "Note:         " + n + "\n";
    EXPECT_NE(text.out.find(lines + "Image type:"), std::string::npos) << c.name << "\n"
                                                                       << text.out;

    const json j = json::parse(Idainfo({"--json", path}).out);
    EXPECT_EQ(j["status"], sound_image ? "valid" : "damaged") << c.name;
    EXPECT_EQ(j["problems"], json(c.problems)) << c.name;
    EXPECT_EQ(j["notes"], json(c.notes)) << c.name;
    EXPECT_TRUE(j["error"].is_null());

    if (!sound_image) {
      std::string joined;
      for (const auto& p : c.problems) joined += (joined.empty() ? "" : "; ") + p;
      check_lines += path + ": damaged: " + joined + "\n";
    }
  }
  // A file shorter than a header, and one that is not there.
  const auto bytes = testkit::ReadBytes(paths[0]);
  testkit::WriteBytes(dir.file("stub.img"),
                      std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 100));
  paths.push_back(dir.file("stub.img"));
  paths.push_back(dir.file("gone.img"));
  check_lines += dir.file("stub.img") + ": damaged: shorter than a header (100 of 512 bytes)\n" +
                 dir.file("gone.img") + ": unreadable: File not found\n";

  // --check: nothing for the two sound files, a line for each of the others,
  // the counts; unreadable outranks damaged.
  std::vector<std::string> args{"--check"};
  args.insert(args.end(), paths.begin(), paths.end());
  const Outcome check = Idainfo(args);
  EXPECT_EQ(check.status, 1);
  // The counts, then whether the files make one series.
  EXPECT_TRUE(check.out.starts_with(check_lines +
                                    "10 files: 2 valid, 7 damaged, 1 unreadable\nGrid:         "))
      << check.out;
  EXPECT_EQ(check.err, "");
  const Outcome damaged_only = Idainfo({"--check", paths[0], paths[2]});
  EXPECT_EQ(damaged_only.status, 3);
  const Outcome all_sound = Idainfo({"--check", paths[0], paths[1]});
  EXPECT_EQ(all_sound.status, 0);
  EXPECT_EQ(all_sound.out,
            "2 files: 2 valid, 0 damaged, 0 unreadable\n"
            "Grid:         one for all 2 files: projection 3 (geographic latitude/longitude grid), 4 "
            "rows x 6 columns, cells 1 x 1\n"
            "Scaling:      one for all 2 files: slope 1, intercept 0, raw 0 .. 253\n");

  // --json: an object for every file on a line of its own, the unreadable
  // one included.
  args[0] = "--json";
  const Outcome js = Idainfo(args);
  EXPECT_EQ(js.status, 1);
  const json all = JsonLines(js.out);
  ASSERT_EQ(all.size(), 10u);
  EXPECT_EQ(all[9], json({{"file", dir.file("gone.img")},
                          {"status", "unreadable"},
                          {"error", "File not found"}}));
  EXPECT_EQ(all[8]["header"]["Rows"], 4);  // what there is of a header is shown
  const json one = json::parse(Idainfo({"--json", dir.file("gone.img")}).out);
  EXPECT_EQ(one["status"], "unreadable");
}

TEST_F(IdaInfoTest, ExitStatusesAndUsage) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out, err;  // expected within standard output, standard error
  } kCases[] = {
      {{Grid()}, 0, "Status:       valid\n", ""},
      {{dir.file("missing.img")},
       1,
       "",
       "idainfo: " + dir.file("missing.img") + ": File not found\n"},
      // A folder cannot be read; JSON still gives its object.
      {{"--json", dir.path().string()},
       1,
       "\"status\":\"unreadable\"",
       "idainfo: " + dir.path().string() + ": Is a directory\n"},
      {{"--help"}, 0, "Usage: idainfo [OPTIONS] FILE...", ""},
      {{"--version"}, 0, std::string("idainfo ") + PENTREL_VERSION + "\n", ""},
      // Usage errors: what was wrong, the usage line, status 2.
      {{Grid(), "1"},
       2,
       "",
       "idainfo: COLUMN and ROW come in pairs\nUsage: idainfo [OPTIONS] FILE... [COLUMN ROW]...\n"},
      {{Grid(), "1", "x"},
       2,
       "",
       "idainfo: COLUMN and ROW are numbers, and files come before them: x\n"},
      {{"--frobnicate", Grid()}, 2, "", "idainfo: unknown option --frobnicate\nUsage:"},
      {{"--stat", Grid()}, 2, "", "idainfo: unknown option --stat; did you mean --stats?\n"},
      {{"--fit-exact", Grid()}, 2, "", "idainfo: --fit-exact needs --fit or --fit-range\n"},
      {{"--plan", "1"}, 2, "", "--plan"},
      {{"--png", dir.file("a.png"), Grid(), Grid()}, 2, "", "idainfo: --png draws one FILE\n"},
      {{"--check", "--stats", Grid()},
       2,
       "",
       "idainfo: --check takes files and no other option but --json\n"},
  };
  for (const auto& c : kCases) {
    const Outcome r = Idainfo(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    if (c.out.empty()) {
      EXPECT_EQ(r.out, "");
    }
  }
}

TEST_F(IdaInfoTest, HelpNamesEveryOptionAndExitStatus) {
  const Outcome help = Idainfo({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* text :
       {"--check", "--json", "--crs", "--stats", "--plan SLOPE INTERCEPT", "--png OUT",
        "--png-side N", "--fit", "--fit-range LOW HIGH", "--fit-exact", "-h, --help", "--version",
        "0 every file valid", "3 a file damaged", "1 a file or its pixels", "2 usage error"})
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
}

// --- statistics, plans, quick-looks ---------------------------------------

class IdaInfoAnalysisTest : public IdaInfoTest {
 protected:
  // Type 10 (valid 0..253, missing 254, slope 1, intercept 0), 2 × 3:
  // valid 0, 10, 20, 30 (mean 15, deviations 15, 5, 5, 15: variance 125),
  // missing 254 and 255.
  std::string Small() {
    testkit::TestImage s;
    s.rows = 2;
    s.columns = 3;
    s.title = "small";
    s.pixels = {0, 10, 254, 20, 30, 255};
    return Image("small.img", s);
  }

  static void ExpectLines(const std::string& out, const std::vector<std::string>& lines) {
    for (const auto& line : lines)
      EXPECT_NE(out.find(line), std::string::npos) << line << "\nin\n" << out;
  }
};

TEST_F(IdaInfoAnalysisTest, StatsAndPlanAsText) {
  // Slope 1/16: v = 16 x gives 0, 160, 320, 480; the last two lie above
  // 253 (range 0 .. 15.8125). Type 10's own scaling is 1 and 0: type 200.
  const Outcome r = Idainfo({"--stats", "--plan", "0.0625", "0", Small()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  ExpectLines(
      r.out,
      {
          "Pixels:       4 valid, 2 missing\n",
          "Minimum:      0\nMaximum:      30\nMean:         15\nStd. dev.:    11.1803398875\n",
          // Bars 0, 2, 5 and 7 (raw 0..3, 8..11, 20..23, 28..31) hold a
          // pixel each.
          "Histogram:    |\u2588 \u2588  \u2588 \u2588" + std::string(56, ' ') + "|\n",
          "    0 ..  31          4  0 .. 31\n",
          "  224 .. 255          0  224 .. 253\n",
          "Plan:         slope 0.0625, intercept 0\n",
          "              New range 0 .. 15.8125, step 0.0625: 2 of 4 valid pixels (50.0 %) become "
          "missing, largest rounding change 0; written as type 200 (type 10 keeps a fixed "
          "scaling)\n",
          "Output type:  200\n",
          // Percentages of the 4 valid pixels, as in the line above.
          "Kept:         2 (50.0 %)\nRounded:      0 (0.0 %)\nBelow range:  0 (0.0 %)\n"
          "Above range:  2 (50.0 %)\nWas missing:  2\n",
      });
}

// Statistics at the precision the header holds: NDVI as 0.005 raw - 0.18,
// raw 0 and 250: -0.18 and 1.07, mean 0.445, deviation 0.625 (by hand),
// without the noise of -0.18 as a header real (-0.1799999999995816...).
// Every value is a multiple of 0.001 from -0.18: converting to that step
// rounds nothing, and the largest change is 0.
TEST_F(IdaInfoAnalysisTest, NumbersAtThePrecisionTheHeaderHolds) {
  testkit::TestImage s;
  s.image_type = 200;
  s.max_value = 250;
  s.missing_value = 255;
  s.slope = 0.005L;
  s.intercept = -0.18L;
  s.pixels = {0, 250};
  s.rows = 1;
  s.columns = 2;
  const Outcome r = Idainfo({"--stats", "--plan", "0.001", "-0.18", Image("ndvi.img", s)});
  EXPECT_EQ(r.status, 0) << r.err;
  ExpectLines(r.out, {"Intercept:    -0.18\n",
                      "Minimum:      -0.18\nMaximum:      1.07\nMean:         0.445\n"
                      "Std. dev.:    0.625\n",
                      "Kept:         1 (50.0 %)\nRounded:      0 (0.0 %)\n",
                      "Max. change:  0\n"});
}

TEST_F(IdaInfoAnalysisTest, StatsAndPlanAsJson) {
  // Slope 3: v = x / 3; 10 and 20 round to 3 and 7 (9 and 21), a change of
  // 1 each; 0 and 30 are kept. Range 0 .. 759.
  const Outcome r = Idainfo({"--json", "--stats", "--plan", "3", "0", Small()});
  EXPECT_EQ(r.status, 0);
  const json j = json::parse(r.out);
  json histogram = json::array();
  for (int b = 0; b < 256; ++b)
    histogram.push_back(b == 0 || b == 10 || b == 20 || b == 30 || b >= 254 ? 1 : 0);
  EXPECT_EQ(j["stats"], json({{"valid", 4},
                              {"missing", 2},
                              {"min", 0.0},
                              {"max", 30.0},
                              {"mean", 15.0},
                              {"stddev", std::sqrt(125.0)},
                              {"histogram", histogram}}));
  EXPECT_EQ(
      j["plan"],
      json::parse(R"({"slope": 3.0, "intercept": 0.0, "output_type": 200, "range": [0.0, 759.0],
      "step": 3.0, "kept": 2, "rounded": 2, "max_rounding_change": 1.0, "below": 0, "above": 0,
      "already_missing": 2})"));
  EXPECT_FALSE(j.contains("plan_error"));

  // Errors of the plan are the conversion's texts; the image stays valid.
  for (const auto& [slope, text] :
       {std::pair<std::string, std::string>{"0", "Floating point division by zero"},
        {"1e39", "Floating point overflow"},
        {"O.5", "'O.5' is not a valid floating point value"}}) {
    const Outcome e = Idainfo({"--json", "--plan", slope, "0", Small()});
    EXPECT_EQ(e.status, 0);
    const json f = json::parse(e.out);
    EXPECT_EQ(f["plan_error"], text);
    EXPECT_FALSE(f.contains("plan"));
    EXPECT_FALSE(f.contains("stats"));
  }
}

TEST_F(IdaInfoAnalysisTest, SeveralFilesAndImagesWithoutValues) {
  testkit::TestImage missing;
  missing.rows = 1;
  missing.columns = 2;
  missing.pixels = {254, 255};
  const auto all_missing = Image("missing.img", missing);
  testkit::TestImage refused;
  refused.projection = 1;
  const auto invalid = Image("refused.img", refused);
  testkit::TestImage cut = missing;
  cut.pixels = {7};
  const auto short_file = Image("short.img", cut);

  const Outcome r = Idainfo({"--json", "--stats", "--plan", "1", "0", all_missing, invalid});
  EXPECT_EQ(r.status, 3);
  const json j = JsonLines(r.out);
  ASSERT_TRUE(j.is_array());
  ASSERT_EQ(j.size(), 2u);
  EXPECT_EQ(j[0]["stats"]["valid"], 0);
  EXPECT_TRUE(j[0]["stats"]["min"].is_null());
  EXPECT_TRUE(j[0]["stats"]["stddev"].is_null());
  EXPECT_EQ(j[0]["plan"]["already_missing"], 2);
  EXPECT_TRUE(j[1]["stats"].is_null());
  const char* reason = "No valid image attached (projection 1 is not in the catalogue)";
  EXPECT_EQ(j[1]["stats_error"], reason);
  EXPECT_EQ(j[1]["plan_error"], reason);

  // A pixel area cut short is damage and cannot be counted: status 3, the
  // report stays.
  const Outcome text = Idainfo({"--stats", all_missing, short_file});
  EXPECT_EQ(text.status, 3);
  ExpectLines(text.out,
              {"File:         " + all_missing + "\n", "\n\nFile:         " + short_file + "\n",
               "Statistics:   unavailable (Read beyond end of file)\n"});
}

// The RGB pixels of a PNG file, row by row as 0xRRGGBB.
std::vector<std::uint32_t> ReadPng(const std::string& path, int& width, int& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) return {};
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  std::vector<std::uint32_t> pixels;
  for (std::size_t i = 0; i + 2 < bytes.size(); i += 3) {
    pixels.push_back(std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 |
                     bytes[i + 2]);
  }
  return pixels;
}

TEST_F(IdaInfoAnalysisTest, QuickLookPicture) {
  // Grey from 0 (black) to 30 (white): 10 is 85, 20 is 170. Missing pixels
  // blue; with slope 1/16 the pixels 20 and 30 would become missing: red.
  const std::string picture = dir.file("look.png");
  const std::uint32_t blue = 0x2850C8, red = 0xFF3C1E;
  ASSERT_EQ(Idainfo({"--png", picture, Small()}).status, 0);
  int width = 0, height = 0;
  EXPECT_EQ(ReadPng(picture, width, height),
            (std::vector<std::uint32_t>{0x000000, 0x555555, blue, 0xAAAAAA, 0xFFFFFF, blue}));
  EXPECT_EQ(width, 3);
  EXPECT_EQ(height, 2);

  ASSERT_EQ(Idainfo({"--png", picture, "--plan", "0.0625", "0", Small()}).status, 0);
  EXPECT_EQ(ReadPng(picture, width, height),
            (std::vector<std::uint32_t>{0x000000, 0x555555, blue, red, red, blue}));

  // At most 2 pixels a side: every second pixel of every second row, 0
  // and 254; a single value shown is mid grey.
  ASSERT_EQ(Idainfo({"--png", picture, "--png-side", "2", Small()}).status, 0);
  EXPECT_EQ(ReadPng(picture, width, height), (std::vector<std::uint32_t>{0x808080, blue}));

  // A folder that is not there: status 1, the path named, nothing left.
  const Outcome r = Idainfo({"--png", dir.file("no/look.png"), Small()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("idainfo: " + dir.file("no/look.png") + ": "), std::string::npos) << r.err;
}

TEST_F(IdaInfoAnalysisTest, TitlesAreWindows1252WithControlsEscapedInText) {
  testkit::TestImage s;
  s.rows = s.columns = 1;
  s.pixels = {1};
  // 0x81 is one of the five bytes Windows-1252 leaves unassigned: the
  // control character U+0081.
  s.title = "ok\x1b[2J\rFake: line\n\x7f\\\x81";
  const auto path = Image("crafted.img", s);
  const Outcome text = Idainfo({path});
  ExpectLines(text.out, {"Title:        ok\\x1b[2J\\rFake: line\\n\\x7f\\\\\\xc2\\x81\n"});
  EXPECT_EQ(text.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(text.out.find('\r'), std::string::npos);
  // JSON escapes them its own way.
  EXPECT_EQ(json::parse(Idainfo({"--json", path}).out)["header"]["Title"],
            "ok\x1b[2J\rFake: line\n\x7f\\\xc2\x81");

  // "Température € “ok”" as the header holds it, one byte a character.
  s.title = "Temp\xe9rature \x80 \x93ok\x94";
  const auto accents = Image("accents.img", s);
  const std::string utf8 = "Temp\xc3\xa9rature \xe2\x82\xac \xe2\x80\x9cok\xe2\x80\x9d";
  ExpectLines(Idainfo({accents}).out, {"Title:        " + utf8 + "\n"});
  EXPECT_EQ(json::parse(Idainfo({"--json", accents}).out)["header"]["Title"], utf8);
}

}  // namespace
