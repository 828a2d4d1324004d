// Many files in one run: outputs independent of the number of jobs, one
// bad input among good ones, the dry run, the --max-missing guard, JSON
// lines, output names, --no-clobber, and the progress bar on a terminal.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "pentrel/image/idaimg.h"
#include "processkit.h"
#include "testkit.h"

namespace {

namespace fs = std::filesystem;

// Writes small images into a temporary folder, runs the converter as a separate program on them
// and compares its exit status, output text and files with what is expected. A test builds its
// command line with Convert or Args, adds the inputs with With where needed, and hands it to Run
// or, for the progress bar, to RunProgramOnTerminal. Many checks compare the whole error output,
// so a changed word in a message or a changed order of lines fails them. The status expected is 1
// once a file fails or is refused, and 0 when files are merely skipped or lose pixels.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// GoogleTest builds a new fixture object for each test, so dir_ and the files in it are not shared
// between tests. Within one test they are: a later run meets the outputs of an earlier one.
class ManyFiles : public ::testing::Test {
 protected:
  // Type 200 with slope 1 and intercept 0 in the header (valid 0..253,
  // missing 254): a new scaling keeps the type, so a conversion says nothing.
  static testkit::TestImage Type200() {
    testkit::TestImage image;
    image.image_type = 200;
    image.slope = 1;
    return image;
  }
  // Makes the parent folder first, so a name may hold a folder, as in "a/x.img". The pixel
  // argument is a plain function pointer, which a lambda without captures converts to; one with
  // captures does not.
  std::string Image(const std::string& name, int rows, int columns, int (*pixel)(int, int)) {
    testkit::TestImage image = Type200();
    image.Raster(rows, columns, pixel);
    fs::create_directories(fs::path(dir_.file(name)).parent_path());
    return testkit::WriteImage(dir_.file(name), image);
  }
  // Six images of different sizes and contents, missing pixels among them.
  std::vector<std::string> Images() {
    std::vector<std::string> paths;
    for (int i = 0; i < 6; ++i) {
      testkit::TestImage image = Type200();
      // The sizes run from 40 x 50 to 75 x 65. The values take in 254 and 255, above the last
      // valid value 253. The lambda captures i, so Raster is called here directly and not through
      // Image.
      image.Raster(40 + 7 * i, 50 + 3 * i,
                   [i](int r, int c) { return (r * 31 + c * 17 + i * 5) % 256; });
      paths.push_back(testkit::WriteImage(dir_.file("img" + std::to_string(i) + ".img"), image));
    }
    return paths;
  }
  testkit::ProgramRun Run(std::vector<std::string> args) {
    return testkit::RunProgram(PENTREL_PROGRAM, args);
  }
  // A scaling that keeps every valid pixel of these images: (v + 1) / 2.
  std::vector<std::string> Convert(const std::vector<std::string>& more) {
    // Every valid value 0 .. 253 lies within what the new scaling can hold, 2 * 0 - 1 = -1 up to 2
    // * 253 - 1 = 505. A test that adds no other scaling can thus expect that no valid pixel
    // became missing.
    std::vector<std::string> args = {"--slope", "2", "--intercept", "-1"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  // Puts the inputs after the options, in the order given; the expected messages and JSON lines
  // follow that order.
  std::vector<std::string> With(std::vector<std::string> args,
                                const std::vector<std::string>& inputs) {
    args.insert(args.end(), inputs.begin(), inputs.end());
    return args;
  }
  // Only builds the path and does not make the folder, so tests can check that a run left "out"
  // unmade.
  std::string Out(const std::string& name) { return dir_.file("out/" + name); }

  testkit::TempDir dir_;
};

TEST_F(ManyFiles, OneJobAndFourJobsWriteTheSameBytes) {
  const auto inputs = Images();
  const auto one = Run(With(Convert({"-j", "1", "--output-dir", dir_.file("one")}), inputs));
  const auto four = Run(With(Convert({"-j", "4", "--output-dir", dir_.file("four")}), inputs));
  ASSERT_EQ(one.status, 0) << one.err;
  ASSERT_EQ(four.status, 0) << four.err;
  for (const auto& input : inputs) {
    const std::string name = fs::path(input).filename().string();
    const auto bytes = testkit::ReadBytes(dir_.file("one/" + name));
    // An output is a header of 512 bytes and one byte per pixel. Without this check two empty
    // reads would compare equal and the test would pass on nothing.
    EXPECT_GT(bytes.size(), 512u);
    EXPECT_EQ(bytes, testkit::ReadBytes(dir_.file("four/" + name))) << name;
  }
}

// An image whose projection the catalogue lacks is refused with the reason.
TEST_F(ManyFiles, AnUnknownProjectionIsRefusedWithTheReason) {
  std::vector<std::string> inputs;
  std::string expected;
  for (const int code : {1, 10}) {
    testkit::TestImage s;
    s.projection = code;
    // The image is otherwise sound, so the projection code is what it is refused for.
    s.Raster(2, 2, [](int, int) { return 7; });
    const std::string n = std::to_string(code);
    inputs.push_back(testkit::WriteImage(dir_.file("p" + n + ".img"), s));
    expected += "pentrel: " + inputs.back() + ": No valid image attached (projection " + n +
                " is not in the catalogue)\n";
  }
  const auto run = Run(With(Convert({"--output-dir", dir_.file("out")}), inputs));
  EXPECT_EQ(run.status, 1);
  // Compares only the start of the error output: both refusals, in the order of the inputs. What
  // follows them is left open.
  EXPECT_EQ(run.err.substr(0, expected.size()), expected) << run.err;
}

TEST_F(ManyFiles, ABadInputStopsOnlyItself) {
  auto inputs = Images();
  testkit::WriteBytes(dir_.file("bad.img"),
                      std::vector<std::uint8_t>(600, 2));  // type 2 is not catalogued
  // The second position counts the file just inserted: the order becomes img0, img1, bad, img2,
  // none, img3, img4, img5. The bad files stand among good ones, so a run that stopped at the
  // first error would leave outputs missing.
  inputs.insert(inputs.begin() + 2, dir_.file("bad.img"));
  inputs.insert(inputs.begin() + 4, dir_.file("none.img"));
  const auto run = Run(With(Convert({"-j", "3", "--output-dir", dir_.file("out")}), inputs));
  EXPECT_EQ(run.status, 1);
  // In the order of the inputs, each naming its file.
  EXPECT_EQ(run.err,
            "pentrel: " + dir_.file("bad.img") +
                ": No valid image attached (image type 2 is not in the catalogue)\n" +
                "pentrel: " + dir_.file("none.img") + ": File not found\n" +
                "pentrel: 8 files: 6 converted, 2 failed; no valid pixel became missing\n");
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(fs::exists(Out("img" + std::to_string(i) + ".img"))) << i;
  EXPECT_FALSE(fs::exists(Out("bad.img")));
  EXPECT_FALSE(fs::exists(Out("none.img")));
}

TEST_F(ManyFiles, AnUnreadableInputStopsOnlyItself) {
  if (!testkit::PermissionsApply()) GTEST_SKIP() << "file permissions do not apply to this user";
  auto inputs = Images();
  // Takes every permission away, the owner's too, so that opening the file fails although it
  // exists. That is a different message from the one for a missing file.
  std::filesystem::permissions(inputs[1], std::filesystem::perms::none);
  const auto run = Run(With(Convert({"-j", "2", "--output-dir", dir_.file("out")}), inputs));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "pentrel: " + inputs[1] + ": File access denied\n" +
                "pentrel: 6 files: 5 converted, 1 failed; no valid pixel became missing\n");
  EXPECT_FALSE(fs::exists(Out("img1.img")));
  for (int i : {0, 2, 3, 4, 5})
    EXPECT_TRUE(fs::exists(Out("img" + std::to_string(i) + ".img"))) << i;
}

// The first input in the order given keeps the output name; the second fails rather than overwrite
// it, and its message names both the shared output and the input that has it.
TEST_F(ManyFiles, TwoInputsOfOneNameInOneFolder) {
  const std::string a = Image("a/x.img", 2, 2, [](int, int) { return 4; });
  const std::string b = Image("b/x.img", 2, 2, [](int, int) { return 6; });
  const auto run = Run(Convert({"--output-dir", dir_.file("out"), a, b}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "pentrel: " + b + ": " + Out("x.img") + " is also the output of " + a + "\n" +
                "pentrel: 2 files: 1 converted, 1 failed; no valid pixel became missing\n");
  // The first one's output: (4 + 1) / 2, rounded half to even (the second's
  // would be 4).
  EXPECT_EQ(testkit::ReadBytes(Out("x.img")).back(), 2);
}

TEST_F(ManyFiles, DryRunWritesNothing) {
  const auto inputs = Images();
  const auto run = Run(With(Convert({"--dry-run", "--output-dir", dir_.file("out")}), inputs));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "pentrel: 6 files: 6 would convert; no valid pixel would become missing\n");
  // The folder did not exist before, so its absence shows that not even the folder was made.
  EXPECT_FALSE(fs::exists(dir_.file("out")));
  const auto lines = Lines(run.out);
  ASSERT_EQ(lines.size(), inputs.size()) << run.out;
  // Searching backwards from position 0 can match only at the start, so a result of 0 means that
  // the line begins with this text. The plan after the colon is not compared.
  for (std::size_t i = 0; i < inputs.size(); ++i)
    EXPECT_EQ(
        lines[i].rfind(inputs[i] + " -> " + Out(fs::path(inputs[i]).filename().string()) + ": ", 0),
        0u)
        << lines[i];
}

// Slope 1, intercept 100 gives the range 100 .. 353: "low" (values 100 ..
// 199) keeps every pixel, "half" (0 .. 199) loses the 100 below 100, half
// of its valid pixels.
class Guard : public ManyFiles {
 protected:
  void SetUp() override {
    // Stored values become v - 100 under the new scaling: the pixels 100 .. 199 turn into 0 .. 99,
    // all valid.
    low_ = Image("low.img", 1, 100, [](int, int c) { return 100 + c; });
    // Here the pixels 100 .. 199 turn into 0 .. 99, while 0 .. 99 would turn into -100 .. -1 and
    // cannot be stored.
    half_ = Image("half.img", 1, 200, [](int, int c) { return c; });
  }
  // The extra options go before the two inputs, and low_ always comes before half_. Tests rely on
  // that order when they index the JSON lines, and they append further inputs at the end.
  std::vector<std::string> Args(std::vector<std::string> more) {
    std::vector<std::string> args = {"--slope",       "1", "--intercept", "100", "--output-dir",
                                     dir_.file("out")};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(low_);
    args.push_back(half_);
    return args;
  }
  std::string low_, half_;
};

TEST_F(Guard, MaxMissingRefusesTheFileThatLosesMore) {
  const auto run = Run(Args({"--max-missing", "10"}));
  EXPECT_EQ(run.status, 1);
  // The summary speaks of no lost pixel because a refused file is not written, so the 100 pixels
  // it would lose are not counted.
  EXPECT_EQ(run.err,
            "pentrel: " + half_ +
                ": 50 % of the valid pixels would become missing, more than --max-missing 10\n"
                "pentrel: 2 files: 1 converted, 1 refused; no valid pixel became missing\n");
  EXPECT_TRUE(fs::exists(Out("low.img")));
  EXPECT_FALSE(fs::exists(Out("half.img")));

  // 50 % is not more than 50 %.
  const auto at_limit = Run(Args({"--max-missing", "50"}));
  EXPECT_EQ(at_limit.status, 0) << at_limit.err;
  EXPECT_TRUE(fs::exists(Out("half.img")));
}

TEST_F(Guard, DryRunWithTheGuardReportsTheRefusal) {
  // A refusal sets the status to 1 in a dry run as well, so a script can test a set of files
  // before it converts them.
  const auto run = Run(Args({"-n", "--max-missing", "10"}));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find(half_ + ": 50 % of the valid pixels"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(dir_.file("out")));
}

TEST_F(Guard, JsonLinesParse) {
  std::vector<std::string> args = Args({"--json"});
  // Added after low_ and half_, so its record is the third. A file that fails still gets a JSON
  // line.
  args.push_back(dir_.file("none.img"));
  const auto run = Run(args);
  EXPECT_EQ(run.status, 1);
  const auto lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 3u) << run.out;
  const auto low = nlohmann::json::parse(lines[0]);
  EXPECT_EQ(low["input"], low_);
  EXPECT_EQ(low["output"], Out("low.img"));
  EXPECT_EQ(low["status"], "converted");
  EXPECT_TRUE(low["error"].is_null());
  EXPECT_EQ(low["plan"]["output_type"], 200);
  // The lowest and highest value that the new scaling can hold: 0 + 100 and 253 + 100. The JSON
  // library compares numbers by value, so 353 and 353.0 are equal here.
  EXPECT_EQ(low["plan"]["range"], nlohmann::json::parse("[100, 353]"));
  EXPECT_EQ(low["plan"]["kept"], 100);
  EXPECT_EQ(low["plan"]["below"], 0);
  const auto half = nlohmann::json::parse(lines[1]);
  // Without --max-missing the loss of half the pixels is no reason to refuse: the file is
  // converted and the loss only reported.
  EXPECT_EQ(half["status"], "converted");
  // The three counts add up to the 200 valid pixels: 100 kept, 100 below and none above.
  EXPECT_EQ(half["plan"]["kept"], 100);
  EXPECT_EQ(half["plan"]["below"], 100);
  EXPECT_EQ(half["plan"]["above"], 0);
  const auto none = nlohmann::json::parse(lines[2]);
  EXPECT_EQ(none["status"], "failed");
  EXPECT_EQ(none["error"], "File not found");
}

// What the conversion itself counted, per file and at the end: "half"
// loses its 100 pixels 0 .. 99, below 100.
TEST_F(Guard, EachLossIsSaidAndCountedInTheSummary) {
  const auto run = Run(Args({"-j", "2"}));
  EXPECT_EQ(run.status, 0) << run.err;
  // "low" loses nothing and gets no line of its own. The line for "half" names the output, not the
  // input.
  EXPECT_EQ(run.err, "pentrel: " + Out("half.img") +
                         ": 100 of 200 valid pixels (50.0 %) became missing (100 below the new "
                         "range)\n"
                         "pentrel: 2 files: 2 converted; 100 valid pixels became missing in 1 "
                         "file\n");
  // --json: the counts beside the plan's.
  const auto json = Run(Args({"-q", "--json"}));
  EXPECT_EQ(json.status, 0) << json.err;
  const auto lines = Lines(json.out);
  ASSERT_EQ(lines.size(), 2u) << json.out;
  // Where no pixel was lost, of_valid is null rather than the number of valid pixels, so a reader
  // must not divide by it unseen.
  EXPECT_EQ(nlohmann::json::parse(lines[0])["became_missing"],
            nlohmann::json::parse(R"({"below": 0, "above": 0, "of_valid": null})"));
  EXPECT_EQ(nlohmann::json::parse(lines[1])["became_missing"],
            nlohmann::json::parse(R"({"below": 100, "above": 0, "of_valid": 200})"));
  // The classic form says it as well.
  const auto classic = Run({half_, dir_.file("one.img"), "1", "100"});
  EXPECT_EQ(classic.status, 0);
  // The whole error output is this one line: with the input, output, slope and intercept given by
  // position, no summary follows.
  EXPECT_EQ(classic.err, "pentrel: " + dir_.file("one.img") +
                             ": 100 of 200 valid pixels (50.0 %) became missing (100 below the "
                             "new range)\n");
}

// Every way a file can end, once each, in the summary: low converts, a
// type-10 image converts as type 200, half is refused, one output exists,
// one input does not.
TEST_F(Guard, TheSummaryCountsEveryOutcome) {
  // No type is set, so the image has type 10. Its value 150 is stored as 150 - 100 = 50 and passes
  // the --max-missing guard.
  testkit::TestImage type10;
  type10.Raster(1, 2, [](int, int) { return 150; });
  const std::string t10 = testkit::WriteImage(dir_.file("t10.img"), type10);
  fs::create_directories(dir_.file("out"));
  // This is the input; the next line puts a file of the same name into the output folder. The
  // value 150 would convert without loss, so the existing output is the only thing that stops it.
  const std::string kept = Image("kept.img", 1, 1, [](int, int) { return 150; });
  testkit::WriteBytes(Out("kept.img"), {'k'});
  auto args = Args({"--max-missing", "10", "--no-clobber"});
  for (const auto& more : {t10, kept, dir_.file("none.img")}) args.push_back(more);
  const auto run = Run(args);
  EXPECT_EQ(run.status, 1);
  // The lines for single files follow the order of the inputs, but the note on the type comes
  // after them although t10 stands before kept. The four outcomes add up to the 5 files, and the
  // one written as type 200 is among the 2 converted.
  EXPECT_EQ(run.err,
            "pentrel: " + half_ +
                ": 50 % of the valid pixels would become missing, more than --max-missing 10\n"
                "pentrel: " +
                Out("kept.img") + ": exists, skipped (--no-clobber)\n" + "pentrel: " +
                dir_.file("none.img") + ": File not found\n" + "pentrel: " + Out("t10.img") +
                " written as type 200: type 10 keeps a fixed scaling\n" +
                "pentrel: 5 files: 2 converted (1 as type 200), 1 skipped, 1 failed, 1 refused; "
                "no valid pixel became missing\n");
  // Quiet: the errors only.
  fs::remove_all(dir_.file("out"));
  args.insert(args.begin(), "-q");
  const auto quiet = Run(args);
  EXPECT_EQ(quiet.err.find("files:"), std::string::npos) << quiet.err;
  EXPECT_EQ(quiet.err.find("skipped"), std::string::npos) << quiet.err;
  EXPECT_NE(quiet.err.find("File not found"), std::string::npos) << quiet.err;
}

// A dry run fails where the real run fails, with the same line, and writes
// nothing; the real run then writes nothing either.
TEST_F(ManyFiles, ADryRunFailsWhereTheRunWould) {
  const std::string in = Image("in/a.img", 2, 2, [](int, int) { return 3; });
  testkit::WriteBytes(dir_.file("plain"), {1});
  testkit::TestImage negative = Type200();
  negative.Raster(1, 4, [](int, int) { return 3; });
  // Set after Raster, so that the header claims -1 rows while the four pixels are still there.
  negative.rows = -1;
  const std::string upside = testkit::WriteImage(dir_.file("in/neg.img"), negative);
  // Each case holds options, an input and the first error line expected after "pentrel: ". The
  // second needs two new folders, "no" and "no/out", and only the last one of a path is ever made.
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::string input, line;
  } cases[] = {
      {"folder is a file",
       {"--output-dir", dir_.file("plain")},
       in,
       dir_.file("plain/a.img") + ": Invalid filename (not a folder: " + dir_.file("plain") + ")"},
      {"folder under a missing one",
       {"--output-dir", dir_.file("no/out")},
       in,
       dir_.file("no/out/a.img") + ": Invalid filename (no folder " + dir_.file("no") + ")"},
      {"negative row count",
       {"--suffix", "_n"},
       upside,
       upside + ": damaged: rows -1"},
  };
  for (const auto& c : cases) {
    auto args = Convert(c.options);
    args.push_back(c.input);
    args.insert(args.begin(), "-n");
    const auto dry = Run(args);
    EXPECT_EQ(dry.status, 1) << c.name;
    // Takes the first line only, as a summary may follow. at() throws when there is no line, which
    // fails the test instead of reading past the end.
    EXPECT_EQ(Lines(dry.err).at(0), "pentrel: " + c.line) << c.name;
    EXPECT_EQ(dry.out, "") << c.name;
    // Removes the "-n" put in front above, so that the real run has the very same arguments
    // otherwise.
    args.erase(args.begin());
    const auto real = Run(args);
    EXPECT_EQ(real.status, 1) << c.name;
    EXPECT_EQ(Lines(real.err).at(0), "pentrel: " + c.line) << c.name;
  }
  EXPECT_FALSE(fs::exists(dir_.file("no")));
  EXPECT_FALSE(fs::exists(dir_.file("in/neg_n.img")));
}

// --output-dir makes its folder, one level, once a file is to be written
// into it; a dry run says the file would convert and makes nothing.
TEST_F(ManyFiles, TheOutputFolderIsMadeOnlyForAFileWritten) {
  const std::string in = Image("a.img", 2, 2, [](int, int) { return 3; });
  // The order of the three runs matters: the folder must still be missing after the first two, and
  // only the last one may make it.
  auto dry = Run(Convert({"-n", "--output-dir", dir_.file("new"), in}));
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_FALSE(fs::exists(dir_.file("new")));
  // Nothing to write: no folder.
  auto none = Run(Convert({"--output-dir", dir_.file("new"), dir_.file("none.img")}));
  EXPECT_EQ(none.status, 1);
  EXPECT_FALSE(fs::exists(dir_.file("new")));
  auto run = Run(Convert({"--output-dir", dir_.file("new"), in}));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::exists(dir_.file("new/a.img")));
}

TEST_F(ManyFiles, ADryRunFailsOnAFolderThatRefusesWriting) {
  if (!testkit::PermissionsApply()) GTEST_SKIP() << "file permissions do not apply to this user";
  const std::string in = Image("a.img", 2, 2, [](int, int) { return 3; });
  fs::create_directories(dir_.file("locked"));
  // Read and execute let the owner list and enter the folder, but without write permission no file
  // can be created in it.
  fs::permissions(dir_.file("locked"), fs::perms::owner_read | fs::perms::owner_exec);
  // The second folder does not exist and would have to be made inside "locked". Both messages
  // therefore name "locked" as the folder that is not writable.
  for (const auto& [folder, line] :
       {std::pair{dir_.file("locked"), dir_.file("locked/a.img") + ": File access denied (folder " +
                                           dir_.file("locked") + " is not writable)"},
        std::pair{dir_.file("locked/new"), dir_.file("locked/new/a.img") +
                                               ": File access denied (folder " +
                                               dir_.file("locked") + " is not writable)"}}) {
    for (const bool dry_run : {true, false}) {
      auto args = Convert({"--output-dir", folder, in});
      if (dry_run) args.insert(args.begin(), "-n");
      const auto run = Run(args);
      EXPECT_EQ(run.status, 1) << folder << dry_run;
      EXPECT_EQ(Lines(run.err).at(0), "pentrel: " + line) << dry_run;
    }
  }
  // Gives write permission back, because deleting anything inside a folder needs it.
  fs::permissions(dir_.file("locked"), fs::perms::owner_all);
}

TEST_F(ManyFiles, AChangeOfTypeIsSaidOncePerInputType) {
  testkit::TestImage type10;  // a fixed scaling of 1 and 0
  type10.Raster(2, 2, [](int, int) { return 8; });
  const std::string in = testkit::WriteImage(dir_.file("t10.img"), type10);
  const std::string note = Out("t10.img") + " written as type 200: type 10 keeps a fixed scaling";
  auto run = Run(Convert({"-q", "--json", "--output-dir", dir_.file("out"), in}));
  EXPECT_EQ(run.status, 0);
  // The note is printed even with -q, which silences the summary.
  EXPECT_EQ(run.err, "pentrel: " + note + "\n");
  // Parsing the whole output at once also shows that it holds a single record: a second one after
  // the first would be a parse error.
  const auto line = nlohmann::json::parse(run.out);
  EXPECT_EQ(line["note"], note);
  EXPECT_EQ(line["plan"]["output_type"], 200);
  // Byte 22 of the header holds the image type, so the file itself, and not only the report, says
  // 200.
  EXPECT_EQ(testkit::ReadBytes(Out("t10.img"))[22], 200);

  // Three of type 10 and one of type 200, whose type stays.
  const std::string copy1 = testkit::WriteImage(dir_.file("t10b.img"), type10);
  const std::string copy2 = testkit::WriteImage(dir_.file("t10c.img"), type10);
  run = Run(Convert({"--output-dir", dir_.file("out"), in, copy1,
                     Image("t200.img", 1, 1, [](int, int) { return 2; }), copy2}));
  EXPECT_EQ(run.status, 0);
  // With several such files the note gives their number instead of a name, and it stays one line
  // though a type 200 input stands between them.
  EXPECT_EQ(run.err,
            "pentrel: 3 outputs written as type 200: type 10 keeps a fixed scaling\n"
            "pentrel: 4 files: 4 converted (3 as type 200); no valid pixel became missing\n");
}

TEST_F(ManyFiles, JsonLinesStayCleanWhenAGridReachesBeyondItsProjection) {
  // Lambert azimuthal with 10000 km cells: attaching the image writes
  // "Error in lamaz_inverse" on standard output for the far corners.
  testkit::TestImage image = Type200();
  image.projection = 6;
  // In this projection the whole globe fits in a disc of radius about 12742 km, twice the radius
  // of the earth. A pixel one cell off in both directions is already about 14142 km from the
  // reference pixel, so it has no place on the globe.
  image.ref_column = 1;
  image.ref_row = 1;
  image.cell_width = 10000000;
  image.cell_height = 10000000;
  image.Raster(3, 3, [](int, int) { return 5; });
  const std::string in = testkit::WriteImage(dir_.file("far.img"), image);
  {
    // This block first proves that the library does write the stray text when this image is
    // attached; otherwise the runs below would pass without testing anything. The messages object
    // is declared first, so it outlives the image that uses it.
    pentrel::TStreamMessages messages(std::cerr, "");
    pentrel::TIdaImg attached(messages);
    ::testing::internal::CaptureStdout();
    attached.SetFileName(in);
    ASSERT_NE(::testing::internal::GetCapturedStdout().find("Error in lamaz_inverse"),
              std::string::npos);
  }
  for (const auto& extra :
       {std::vector<std::string>{"--json"}, std::vector<std::string>{"--json", "-n"}}) {
    auto args = Convert({"-q", "--output-dir", dir_.file("out"), in});
    args.insert(args.begin(), extra.begin(), extra.end());
    const auto run = Run(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const auto lines = Lines(run.out);
    // A stray library message on standard output would add a line and break a program that reads
    // one JSON record per line.
    ASSERT_EQ(lines.size(), 1u) << run.out;
    EXPECT_EQ(nlohmann::json::parse(lines[0])["input"], in);
  }
}

TEST_F(ManyFiles, OutputNames) {
  const auto pixel = [](int, int) { return 1; };
  const std::string a = Image("in/a.img", 1, 1, pixel);
  const std::string plain = Image("in/plain", 1, 1, pixel);
  const std::string dotted = Image("in/t.v1.img", 1, 1, pixel);
  // The suffix goes before the last extension only, so "t.v1.img" becomes "t.v1_new.img", and it
  // goes at the end of a name without one. The outputs land beside their inputs.
  auto run = Run(Convert({"--suffix", "_new", a, plain, dotted}));
  EXPECT_EQ(run.status, 0) << run.err;
  for (const char* name : {"in/a_new.img", "in/plain_new", "in/t.v1_new.img"})
    EXPECT_TRUE(fs::exists(dir_.file(name))) << name;
  run = Run(Convert({"--output-dir", dir_.file("o"), a, plain}));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::exists(dir_.file("o/a.img")));
  EXPECT_TRUE(fs::exists(dir_.file("o/plain")));
}

TEST_F(ManyFiles, NoClobberSkipsExistingOutputs) {
  const auto inputs = Images();
  fs::create_directories(dir_.file("out"));
  // Four bytes that no conversion could produce, so an output that was rewritten cannot pass for
  // the one kept.
  const std::vector<std::uint8_t> kept = {'k', 'e', 'e', 'p'};
  testkit::WriteBytes(Out("img1.img"), kept);
  const auto run =
      Run(With(Convert({"--no-clobber", "--json", "--output-dir", dir_.file("out")}), inputs));
  // A skipped file is not a failure, so the status stays 0.
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(testkit::ReadBytes(Out("img1.img")), kept);
  EXPECT_GT(testkit::ReadBytes(Out("img2.img")).size(), 512u);
  EXPECT_EQ(nlohmann::json::parse(Lines(run.out).at(1))["status"], "skipped");

  // Without it an existing output is replaced, as cp does.
  const auto again = Run(With(Convert({"--output-dir", dir_.file("out")}), inputs));
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(testkit::ReadBytes(Out("img1.img")).size(), 512u + 47 * 53);  // img1 is 47 x 53
}

// --- progress ---------------------------------------------------------------

TEST_F(ManyFiles, ATerminalShowsABarThatErrorLinesClear) {
  auto inputs = Images();
  inputs.insert(inputs.begin() + 1, dir_.file("none.img"));
  const auto run = testkit::RunProgramOnTerminal(
      PENTREL_PROGRAM, With(Convert({"-j", "2", "--output-dir", dir_.file("out")}), inputs));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("\r["), std::string::npos) << run.err;
  // The file that is not found counts as done too: the bar reaches 7 of 7 with six files
  // converted.
  EXPECT_NE(run.err.find("] 7/7 files"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(" MB/s "), std::string::npos) << run.err;
  // The error line starts on a cleared line and ends its own.
  const std::string error = "pentrel: " + dir_.file("none.img") + ": File not found\r\n";
  // The expected text ends in "\r\n" because the terminal turns each newline written into a
  // carriage return and a newline.
  const auto at = run.err.find(error);
  ASSERT_NE(at, std::string::npos) << run.err;
  // The four characters are a carriage return and the escape sequence that erases to the end of
  // the line. Without them the rest of a longer bar would stay visible behind the message.
  EXPECT_TRUE(at == 0 || run.err.compare(at - 4, 4, "\r\x1b[K") == 0) << run.err;
}

TEST_F(ManyFiles, TheClassicFormShowsTheBarToo) {
  const auto inputs = Images();
  const auto run =
      testkit::RunProgramOnTerminal(PENTREL_PROGRAM, {inputs[0], Out("x.img"), "0.5", "-1"});
  // The positional form does not make a missing output folder, unlike --output-dir.
  EXPECT_EQ(run.status, 1);  // no folder "out"
  fs::create_directories(dir_.file("out"));
  const auto ok =
      testkit::RunProgramOnTerminal(PENTREL_PROGRAM, {inputs[0], Out("x.img"), "0.5", "-1"});
  // A slope of 0.5 stores v as 2v + 2, so 125 becomes 252, while 126 would become 254 and is lost.
  // Such losses leave the status at 0.
  EXPECT_EQ(ok.status, 0);
  EXPECT_NE(ok.err.find("] 1/1 files"), std::string::npos) << ok.err;
}

TEST_F(ManyFiles, APipeShowsNoBarAndQuietNoSummary) {
  auto inputs = Images();
  inputs.push_back(dir_.file("none.img"));
  const std::string error = "pentrel: " + dir_.file("none.img") + ": File not found";
  const auto piped = Run(With(Convert({"--output-dir", dir_.file("out")}), inputs));
  // Comparing the whole text shows that no piece of a bar got into it.
  EXPECT_EQ(piped.err,
            error + "\npentrel: 7 files: 6 converted, 1 failed; no valid pixel became missing\n");
  const auto quiet = testkit::RunProgramOnTerminal(
      PENTREL_PROGRAM, With(Convert({"-q", "--output-dir", dir_.file("out")}), inputs));
  // On a terminal, where a bar would otherwise appear, -q leaves the error line alone: neither bar
  // nor summary, and no erasing sequence before it.
  EXPECT_EQ(quiet.err, error + "\r\n");
}

}  // namespace
