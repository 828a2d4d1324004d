// A series on the command line: pentrel --fit --no-clobber adding files to
// outputs that exist extends them with their scaling or writes nothing and
// names what stands in the way; --keep-title keeps the input's title in
// both forms.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "pentrel/image/idaimg.h"
#include "processkit.h"
#include "recording_messages.h"
#include "testkit.h"

namespace {

namespace fs = std::filesystem;

struct Scaling {
  int type;
  double slope, intercept;
};

Scaling ReadScaling(const std::string& path) {
  pentrel::TRecordingMessages messages;
  pentrel::TIdaImg img(messages);
  img.SetFileName(path);
  return {img.Current().ImageType, img.Current().Slope.Value(), img.Current().Intercept.Value()};
}

class Series : public ::testing::Test {
 protected:
  // A type-200 dekad of slope 0.01, intercept 0: one row of the raw values
  // `from` .. `to`, the values from / 100 .. to / 100.
  std::string Dekad(const std::string& name, int from, int to) {
    testkit::TestImage image;
    image.image_type = 200;
    image.slope = 0.01;
    image.title = "NDVI dekad " + name;
    image.Raster(1, to - from + 1, [from](int, int c) { return from + c; });
    return testkit::WriteImage(folder + "/" + name + ".img", image);
  }
  // The outputs that exist: `inputs` converted into out/ with a scaling.
  void Convert(const std::vector<std::string>& inputs, const char* slope, const char* intercept) {
    std::vector<std::string> args = {"-q", "--slope", slope, "--intercept", intercept,
                                     "--output-dir", folder + "/out"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    const auto run = testkit::RunProgram(PENTREL_PROGRAM, args);
    ASSERT_EQ(run.status, 0) << run.err;
  }
  testkit::ProgramRun AddDekads(const std::vector<std::string>& options,
                                const std::vector<std::string>& inputs) {
    std::vector<std::string> args = {"-q", "--fit", "--no-clobber", "--output-dir",
                                     folder + "/out"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), inputs.begin(), inputs.end());
    return testkit::RunProgram(PENTREL_PROGRAM, args);
  }
  std::string Out(const std::string& name) { return folder + "/out/" + name + ".img"; }
  testkit::TempDir dir;
  std::string folder = dir.path().string();  // where the dekads and out/ lie
};

// Two dekads kept with slope 0.005, intercept -0.2 (values -0.2 ..
// 1.065); a third of 0.2 .. 0.9 fits in. A fresh fit of all three
// (0 .. 1) would be slope 0.004, intercept 0.
TEST_F(Series, AddingADekadKeepsTheSeriesScaling) {
  const std::vector<std::string> inputs = {Dekad("d1", 0, 100), Dekad("d2", 10, 90),
                                           Dekad("d3", 20, 90)};
  Convert({inputs[0], inputs[1]}, "0.005", "-0.2");

  const auto dry = AddDekads({"--dry-run"}, inputs);
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dry.out.substr(0, dry.out.find('\n')),
            "Series scaling: slope 0.005, intercept -0.2, raw 0 .. 253 of 2 existing outputs; it "
            "holds every valid pixel of the 1 new input");
  EXPECT_FALSE(fs::exists(Out("d3")));

  const auto json = AddDekads({"--json"}, inputs);
  ASSERT_EQ(json.status, 0) << json.err;
  std::istringstream lines(json.out);
  std::vector<nlohmann::json> objects;
  for (std::string line; std::getline(lines, line);) objects.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(objects.size(), 3u);
  EXPECT_EQ(objects[0]["status"], "skipped");
  EXPECT_EQ(objects[2]["status"], "converted");
  EXPECT_EQ(objects[2]["series"]["extends"], true);
  EXPECT_EQ(objects[2]["series"]["outputs"], 2);
  EXPECT_NEAR(objects[2]["series"]["slope"].get<double>(), 0.005, 1e-12);
  EXPECT_NEAR(objects[2]["series"]["intercept"].get<double>(), -0.2, 1e-12);
  EXPECT_EQ(objects[2]["became_missing"]["above"], 0);

  const Scaling written = ReadScaling(Out("d3"));
  EXPECT_EQ(written.type, 200);
  EXPECT_NEAR(written.slope, 0.005, 1e-12);
  EXPECT_NEAR(written.intercept, -0.2, 1e-12);
  // 0.2 .. 0.9 under 0.005 / -0.2: raw 80 .. 220, each value on a step.
  const auto bytes = testkit::ReadBytes(Out("d3"));
  ASSERT_EQ(bytes.size(), 512u + 71u);
  for (int c = 0; c <= 70; ++c) EXPECT_EQ(bytes[512 + c], 80 + 2 * c) << c;
}

struct Refusal {
  const char* name;
  // The outputs kept: each input's scaling (slope, intercept).
  std::vector<std::pair<const char*, const char*>> kept;
  int new_to;  // the new dekad's top raw value (values to new_to / 100)
  std::vector<std::string> lines;  // standard error, {dir} for the case's folder
  std::vector<std::string> differing, losing;  // in the JSON's series
};

std::string Placed(std::string text, const std::string& dir) {
  for (std::size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, dir);
  return text;
}

TEST_F(Series, AMixedSeriesWritesNothingAndNamesTheFiles) {
  // The whole series fitted: 0 .. 1 gives slope 0.004 from 0; 0 .. 2 gives
  // slope 0.01 from 0 (0.005 reaches 1.265 only).
  const Refusal cases[] = {
      {"one kept output of another scaling",
       {{"0.005", "-0.2"}, {"0.005", "-0.2"}, {"0.01", "0"}},
       90,
       {"pentrel: {dir}/out/k3.img: slope 0.01, intercept 0, raw 0 .. 253, not the series' slope "
        "0.005, intercept -0.2, raw 0 .. 253 of 2 existing outputs",
        "pentrel: nothing written: the series would mix scalings; slope 0.004, intercept 0 (round "
        "step; valid range 0 .. 1 of 4 files) holds every input: convert them all with it, "
        "without --no-clobber"},
       {"{dir}/out/k3.img"},
       {}},
      // 1.07 .. 2 lie above 1.0675, half a step over the top of -0.2 +
      // 253 x 0.005: raw 107 .. 200, 94 of 201 pixels.
      {"a new dekad beyond the series' range",
       {{"0.005", "-0.2"}, {"0.005", "-0.2"}},
       200,
       {"pentrel: {dir}/new.img: 94 of 201 valid pixels would become missing under the series' "
        "slope 0.005, intercept -0.2, raw 0 .. 253 of 2 existing outputs",
        "pentrel: nothing written: the series would mix scalings; slope 0.01, intercept 0 (round "
        "step; valid range 0 .. 2 of 3 files) holds every input: convert them all with it, "
        "without --no-clobber"},
       {},
       {"{dir}/new.img"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    folder = dir.file("case" + std::to_string(++n));
    fs::create_directory(folder);
    std::vector<std::string> inputs;
    for (std::size_t i = 0; i < c.kept.size(); ++i) {
      inputs.push_back(Dekad("k" + std::to_string(i + 1), 0, 100));
      Convert({inputs.back()}, c.kept[i].first, c.kept[i].second);
    }
    inputs.push_back(Dekad("new", 0, c.new_to));
    const auto before = testkit::ReadBytes(Out("k1"));

    const auto run = AddDekads({}, inputs);
    EXPECT_EQ(run.status, 1);
    std::string expected;
    for (const auto& line : c.lines) expected += Placed(line, folder) + "\n";
    EXPECT_EQ(run.err, expected);
    EXPECT_FALSE(fs::exists(Out("new")));
    EXPECT_EQ(testkit::ReadBytes(Out("k1")), before);

    const auto json = AddDekads({"--json", "--dry-run"}, inputs);
    EXPECT_EQ(json.status, 1);
    std::istringstream lines(json.out);
    std::vector<nlohmann::json> objects;
    for (std::string line; std::getline(lines, line);)
      objects.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(objects.size(), inputs.size());
    EXPECT_EQ(objects.front()["status"], "skipped");
    EXPECT_EQ(objects.back()["status"], "refused");
    const auto& series = objects.back()["series"];
    EXPECT_EQ(series["extends"], false);
    std::vector<std::string> differing, losing;
    for (const auto& d : series["differing"]) differing.push_back(d["output"]);
    for (const auto& l : series["losing"]) losing.push_back(l["input"]);
    std::vector<std::string> expected_differing, expected_losing;
    for (const auto& d : c.differing) expected_differing.push_back(Placed(d, folder));
    for (const auto& l : c.losing) expected_losing.push_back(Placed(l, folder));
    EXPECT_EQ(differing, expected_differing);
    EXPECT_EQ(losing, expected_losing);
    EXPECT_GT(series["whole_fit"]["slope"].get<double>(), 0);
    EXPECT_FALSE(fs::exists(Out("new")));
  }
}

// A kept output that is no valid image (its projection byte damaged to 1)
// cannot be said to carry the series' scaling: it is named with the reason.
TEST_F(Series, AKeptOutputThatIsNoImageIsNamedWithTheReason) {
  const std::vector<std::string> inputs = {Dekad("k1", 0, 100), Dekad("k2", 0, 100),
                                           Dekad("new", 0, 90)};
  Convert({inputs[0], inputs[1]}, "0.005", "-0.2");
  auto bytes = testkit::ReadBytes(Out("k2"));
  bytes[23] = 1;
  testkit::WriteBytes(Out("k2"), bytes);

  const auto run = AddDekads({}, inputs);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.substr(0, run.err.find('\n')),
            "pentrel: " + Out("k2") +
                ": its scaling cannot be read: No valid image attached (projection 1 is not in "
                "the catalogue)");
  EXPECT_FALSE(fs::exists(Out("new")));
}

// Title bytes 38 .. 117 of a file.
std::string TitleBytes(const std::string& path) {
  const auto bytes = testkit::ReadBytes(path);
  return std::string(bytes.begin() + 38, bytes.begin() + 118);
}

TEST_F(Series, KeepTitleInBothForms) {
  // Windows-1252 bytes (0xE9 e acute, 0x80 the euro sign) pass unchanged.
  testkit::TestImage image;
  image.image_type = 200;
  image.slope = 0.01;
  image.title = "NDVI 2024-07 dekad 2 \xE9t\xE9 \x80";
  image.Raster(2, 3, [](int r, int c) { return r * 3 + c; });
  const std::string input = testkit::WriteImage(dir.file("in.img"), image);
  const std::string kept = TitleBytes(input);
  ASSERT_EQ(kept.substr(0, 20), "NDVI 2024-07 dekad 2");

  const struct {
    std::vector<std::string> args;
    const char* output;
    bool keeps;
  } runs[] = {
      {{"--keep-title", input, dir.file("classic.img"), "0.02", "0"}, "classic.img", true},
      {{input, dir.file("classic_default.img"), "0.02", "0"}, "classic_default.img", false},
      {{"--keep-title", "--fit", "--suffix", "_fit", input}, "in_fit.img", true},
      {{"--slope", "0.02", "--intercept", "0", "--suffix", "_default", input}, "in_default.img",
       false},
  };
  for (const auto& run : runs) {
    const auto result = testkit::RunProgram(PENTREL_PROGRAM, run.args);
    ASSERT_EQ(result.status, 0) << run.output << ": " << result.err;
    const std::string title = TitleBytes(dir.file(run.output));
    if (run.keeps) {
      EXPECT_EQ(title, kept) << run.output;
    } else {
      EXPECT_EQ(title.substr(0, 19), "Qev/Marlavent 1994-") << run.output;
    }
  }

  const auto window = testkit::RunProgram(PENTREL_PROGRAM, {"--keep-title", input});
  EXPECT_EQ(window.status, 2);
  EXPECT_EQ(window.err.substr(0, window.err.find('\n')),
            "pentrel: --keep-title applies to conversions only");
}

}  // namespace
