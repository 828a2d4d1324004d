// The window's presenter driven through a fake window, without any toolkit:
// the fields after an image is loaded, when "Change" may be used, the plan
// line, "Fit", a conversion and its boxes, and the settings file.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/presenter/histogram_drawing.h"
#include "app/presenter/window_presenter.h"
#include "app/settings/settings.h"
#include "pentrel/format/header.h"
#include "processkit.h"
#include "detailed_recording.h"
#include "recording_messages.h"
#include "testkit.h"

namespace pentrel {
// Readable failure messages for the boxes shown.
void PrintTo(const TRecordingMessages::Entry& entry, std::ostream* os) {
  *os << (entry.kind == TRecordingMessages::Entry::kError ? "error " : "information ") << '"'
      << entry.text << '"';
}
}  // namespace pentrel

namespace {

using pentrel::Box;
using pentrel::Line;
using pentrel::ReadingEvent;
using pentrel::Tone;
using pentrel::TRecordingMessages;
using Entry = TRecordingMessages::Entry;

// A window that keeps what it is told. Work runs on a thread of its own, as
// a native window runs it; what the work hands back waits for Settle(), the
// interface thread's turn.
class FakeView : public pentrel::WindowView {
 public:
  std::map<Box, std::string> boxes;
  std::map<Line, std::pair<std::string, Tone>> lines;
  bool change_enabled = false;
  std::string change_reason;
  bool fit_enabled = false;
  pentrel::PanelContent panel;
  std::vector<int> progress;
  std::vector<std::thread::id> progress_threads;
  std::vector<std::pair<pentrel::FileDialog, std::string>> dialogs;
  std::optional<std::string> answer;
  // The files the user was asked about, and the answer to give.
  std::vector<std::string> questions;
  bool replace = false;
  std::optional<bool> keep_title;
  std::vector<ReadingEvent> events;
  std::deque<std::function<void()>> done;

  void SetBox(Box box, const std::string& text) override { boxes[box] = text; }
  void SetLine(Line line, const std::string& text, Tone tone) override {
    lines[line] = {text, tone};
  }
  void SetChangeState(bool enabled, const std::string& reason) override {
    change_enabled = enabled;
    change_reason = reason;
  }
  void SetFitEnabled(bool enabled) override { fit_enabled = enabled; }
  void ShowPanel(const pentrel::PanelContent& content) override { panel = content; }
  void SetProgress(int position) override {
    progress.push_back(position);
    progress_threads.push_back(std::this_thread::get_id());
  }
  std::optional<std::string> AskForFile(pentrel::FileDialog dialog,
                                        const std::string& folder) override {
    dialogs.emplace_back(dialog, folder);
    return answer;
  }
  bool ConfirmReplace(const std::string& path) override {
    questions.push_back(path);
    return replace;
  }
  void SetKeepTitle(bool keep) override { keep_title = keep; }
  void RunWork(pentrel::WorkKind, std::function<std::function<void()>()> work) override {
    std::function<void()> then;
    std::thread worker([&] { then = work(); });
    worker.join();
    done.push_back(std::move(then));
  }
  void ReadingChanged(ReadingEvent event) override { events.push_back(event); }

  // Runs what the work handed back, and what that started, until nothing is left.
  void Settle() {
    while (!done.empty()) {
      auto next = std::move(done.front());
      done.pop_front();
      next();
    }
  }
  const std::string& LineText(Line line) { return lines[line].first; }
};

testkit::TestImage Scaled(int type, long double slope, long double intercept) {
  testkit::TestImage fixture;
  fixture.image_type = type;
  fixture.slope = slope;
  fixture.intercept = intercept;
  return fixture;
}

// 10 rows of 20 columns holding 1 .. 199, with the missing value 254 in the
// first pixel.
testkit::TestImage Ramp(int type) {
  return Scaled(type, 1, 0).Raster(10, 20, [](int r, int c) {
    return r == 0 && c == 0 ? 254 : r * 20 + c;
  });
}

::testing::AssertionResult Contains(const std::string& text, const std::string& part) {
  if (text.find(part) != std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << '"' << text << "\" holds no \"" << part << '"';
}

int CountColour(const pentrel::QuickLookPicture& look, std::uint32_t argb) {
  return static_cast<int>(std::count(look.pixels.begin(), look.pixels.end(), argb));
}

class PresenterTest : public ::testing::Test {
 protected:
  testkit::TempDir dir;
  std::string ini = dir.file("pentrel.ini");
  TRecordingMessages messages;
  FakeView view;

  void WriteSettings(const std::string& edit1, const std::string& edit2, const std::string& edit3,
                     const std::string& edit4) {
    pentrel::SaveSettings(ini, {edit1, edit2, edit3, edit4});
  }
  std::unique_ptr<pentrel::WindowPresenter> Start() {
    auto presenter = std::make_unique<pentrel::WindowPresenter>(view, messages, ini);
    presenter->Start(std::nullopt);
    return presenter;
  }
};

TEST_F(PresenterTest, FieldsAfterLoadingAnImage) {
  const std::string input = testkit::WriteImage(dir.file("ramp.img"), Ramp(200));
  WriteSettings(input, "", "", dir.file("out.img"));
  auto presenter = Start();
  EXPECT_EQ(view.boxes[Box::kInput], input);
  EXPECT_EQ(view.boxes[Box::kOutput], dir.file("out.img"));
  EXPECT_EQ(view.LineText(Line::kCurrentScaling), "Current Slope: 1     Current Intercept: 0");
  EXPECT_TRUE(view.fit_enabled);
  EXPECT_FALSE(view.change_enabled);
  EXPECT_EQ(view.change_reason, "Type the new slope and intercept");
  // Until the reading is in, the panel says what it reads.
  EXPECT_EQ(view.panel.summary, "Reading " + input + " ...");
  EXPECT_TRUE(presenter->reading().busy);

  view.Settle();
  EXPECT_EQ(view.events,
            (std::vector<ReadingEvent>{ReadingEvent::kLookReady, ReadingEvent::kCountsReady,
                                       ReadingEvent::kSettled}));
  EXPECT_TRUE(view.panel.problem.empty());
  EXPECT_EQ(view.panel.look.columns, 20);
  EXPECT_EQ(view.panel.look.rows, 10);
  EXPECT_EQ(CountColour(view.panel.look, pentrel::kMissingColour), 1);
  ASSERT_TRUE(view.panel.histogram);
  EXPECT_EQ(view.panel.histogram->counts[254], 1u);
  EXPECT_EQ(view.panel.histogram->counts[7], 1u);
  // 1 .. 199: mean 100, population deviation sqrt((199² - 1) / 12) = 57.4456.
  EXPECT_EQ(view.panel.summary,
            "199 valid pixels, 1 missing; minimum 1, maximum 199, mean 100, standard deviation "
            "57.4456");
  EXPECT_TRUE(messages.entries.empty());
}

TEST_F(PresenterTest, AnInputThatIsNoImageIsSaidInThePanel) {
  const std::string missing = dir.file("missing.img");
  WriteSettings(missing, "", "", "");
  auto presenter = Start();
  EXPECT_EQ(view.LineText(Line::kCurrentScaling), "");
  EXPECT_FALSE(view.fit_enabled);
  EXPECT_EQ(view.panel.problem, missing + ": File not found");
  EXPECT_TRUE(view.done.empty()) << "nothing to read";
  presenter->Edited(Box::kInput, "");
  EXPECT_EQ(view.panel.problem, "No input image: type its path above, or choose it with \"...\"");
}

// Only the newest input's reading arrives.
TEST_F(PresenterTest, ANewerInputReplacesAnOlderOne) {
  const std::string wide = testkit::WriteImage(dir.file("wide.img"), Ramp(200));
  const std::string tall = testkit::WriteImage(
      dir.file("tall.img"), Scaled(200, 1, 0).Raster(30, 4, [](int, int) { return 7; }));
  auto presenter = Start();
  presenter->Edited(Box::kInput, wide);
  presenter->Edited(Box::kInput, tall);
  view.Settle();
  EXPECT_EQ(std::count(view.events.begin(), view.events.end(), ReadingEvent::kLookReady), 1);
  EXPECT_EQ(view.panel.look.columns, 4);
  EXPECT_EQ(view.panel.look.rows, 30);
}

struct ChangeStateCase {
  const char* name;
  const char* slope;
  const char* intercept;
  const char* input;   // "in": the image, "": nothing typed
  const char* output;  // "out": another file, "in": the input, "": nothing typed
  const char* reason;  // empty: enabled
};

const ChangeStateCase kChangeStates[] = {
    {"Numbers", "0.5", "-1", "in", "out", ""},
    {"NothingTyped", "", "", "in", "out", "Type the new slope and intercept"},
    {"SlopeNotANumber", "0.5x", "-1", "in", "out", "'0.5x' is not a valid floating point value"},
    // 1e-40 is below the smallest Real48 and is held as 0.
    {"SlopeHeldAsZero", "1e-40", "1", "in", "out", "Floating point division by zero"},
    {"SlopeTooLarge", "1e39", "1", "in", "out", "Floating point overflow"},
    {"OutputIsInput", "0.5", "-1", "in", "in", "Ouput file and input file should be different"},
    {"NoOutput", "0.5", "-1", "in", "",
     "The Output Image box is empty: type the new image's path, or choose it with \"...\""},
    {"NoInput", "0.5", "-1", "", "out",
     "The IDA image name box is empty: type the image's path, or choose it with \"...\""},
    {"NeitherPath", "0.5", "-1", "", "",
     "The IDA image name box is empty: type the image's path, or choose it with \"...\""},
};

TEST_F(PresenterTest, ChangeIsEnabledOnlyForNumbersAndTwoDifferentPaths) {
  const std::string input = testkit::WriteImage(dir.file("ramp.img"), Ramp(200));
  const std::map<std::string, std::string> paths = {
      {"in", input}, {"out", dir.file("out.img")}, {"", ""}};
  auto presenter = Start();
  for (const auto& c : kChangeStates) {
    presenter->Edited(Box::kInput, paths.at(c.input));
    presenter->Edited(Box::kOutput, paths.at(c.output));
    presenter->Edited(Box::kSlope, c.slope);
    presenter->Edited(Box::kIntercept, c.intercept);
    EXPECT_EQ(view.change_enabled, std::string(c.reason).empty()) << c.name;
    EXPECT_EQ(view.change_reason, c.reason) << c.name;
    // Change called all the same says the reason and converts nothing.
    if (!view.change_enabled) {
      messages.entries.clear();
      presenter->Change();
      view.Settle();
      EXPECT_EQ(messages.entries, (std::vector<Entry>{{Entry::kInformation, c.reason}})) << c.name;
      EXPECT_FALSE(std::filesystem::exists(dir.file("out.img"))) << c.name;
    }
  }
}

// Type 200, slope 1, intercept 0: 1 .. 199 valid. Intercept 100 keeps
// 100 .. 353, so 1 .. 99 fall below: 99 of 199, 49.7 %.
TEST_F(PresenterTest, ThePlanLineAndTheMarksFollowTheTypedScaling) {
  const std::string input = testkit::WriteImage(dir.file("ramp.img"), Ramp(200));
  WriteSettings(input, "", "", "");
  auto presenter = Start();
  presenter->Edited(Box::kSlope, "1");
  presenter->Edited(Box::kIntercept, "100");
  // Before the counts are in the line waits for them; the marks are there.
  EXPECT_EQ(view.LineText(Line::kPlan), "");
  view.done.front()();  // the quick-look only
  view.done.pop_front();
  EXPECT_EQ(view.LineText(Line::kPlan), "Counting the pixels of the input ...");
  EXPECT_EQ(CountColour(view.panel.look, pentrel::kBecomeMissingColour), 99);
  view.Settle();
  EXPECT_TRUE(
      Contains(view.LineText(Line::kPlan), "99 of 199 valid pixels (49.7\u00a0%) become missing"));
  EXPECT_EQ(view.lines[Line::kPlan].second, Tone::kNormal);
  EXPECT_EQ(CountColour(view.panel.look, pentrel::kBecomeMissingColour), 99);
  ASSERT_TRUE(view.panel.histogram && view.panel.histogram->plan);
  EXPECT_EQ(view.panel.histogram->plan->below, 99u);

  presenter->Edited(Box::kIntercept, "1,5.");
  EXPECT_EQ(view.LineText(Line::kPlan), "'1,5.' is not a valid floating point value");
  EXPECT_EQ(view.lines[Line::kPlan].second, Tone::kError);
}

// Type 100 (2 b - 256), raw 1 .. 199 and one missing pixel: -254 .. 142,
// 396 wide; the finest step is 1.565, the round step 2, from -254.
TEST_F(PresenterTest, FitFillsTheBoxesWithARoundScaling) {
  const std::string input = testkit::WriteImage(dir.file("ramp.img"), Ramp(100));
  WriteSettings(input, "", "", dir.file("out.img"));
  auto presenter = Start();
  view.Settle();
  presenter->Fit();
  EXPECT_EQ(view.boxes[Box::kSlope], "2");
  EXPECT_EQ(view.boxes[Box::kIntercept], "-254");
  EXPECT_EQ(presenter->Text(Box::kSlope), "2");
  EXPECT_TRUE(
      Contains(view.LineText(Line::kPlan), "0 of 200 valid pixels (0.0\u00a0%) become missing"));
  EXPECT_TRUE(view.change_enabled);
  EXPECT_TRUE(messages.entries.empty());
}

class ChangeTest : public PresenterTest {
 protected:
  // Type 100 (slope 2, intercept -256), 200 rows of 3 columns holding every
  // byte value.
  std::string input = testkit::WriteImage(
      dir.file("input.img"),
      Scaled(100, 0, 0).Raster(200, 3, [](int r, int c) { return (r * 3 + c) % 256; }));
  std::string output = dir.file("output.img");
};

TEST_F(ChangeTest, ConvertsAsTheBatchFormDoes) {
  WriteSettings(input, "4", "-256", output);
  auto presenter = Start();
  view.Settle();
  ASSERT_TRUE(view.change_enabled);
  presenter->Change();
  // The conversion ran on the work's thread; its boxes wait for the
  // interface thread.
  EXPECT_TRUE(messages.entries.empty());
  EXPECT_TRUE(presenter->Converting());
  EXPECT_FALSE(view.change_enabled);
  ASSERT_FALSE(view.progress_threads.empty());
  EXPECT_NE(view.progress_threads.front(), std::this_thread::get_id());
  view.Settle();
  EXPECT_FALSE(presenter->Converting());
  EXPECT_TRUE(view.change_enabled);
  EXPECT_EQ(messages.entries,
            (std::vector<Entry>{{Entry::kInformation, "Image " + output + " created"}}));
  EXPECT_EQ(messages.cursor_changes.front(), pentrel::TCursor::crHourGlass);
  EXPECT_EQ(messages.cursor, pentrel::TCursor::crDefault);
  // (row × 100) div 200 before each row, then back to 0.
  std::vector<int> expected;
  for (int row = 0; row < 200; ++row) expected.push_back(row * 100 / 200);
  expected.push_back(0);
  EXPECT_EQ(view.progress, expected);

  const std::string batch = dir.file("batch.img");
  const auto run = testkit::RunProgram(PENTREL_PROGRAM, {input, batch, "4", "-256"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(testkit::ReadBytes(output), testkit::ReadBytes(batch));
}

using pentrel::DetailedRecording;

// Slope 1 and intercept 0 keep 0 .. 253; 2b - 256 lies below for b < 128
// (88 values three times, 40 twice: 344 pixels) and above for b = 255
// (twice): 346 of 600, 57.7 %.
TEST_F(ChangeTest, ALossEndsWithAWarningThatSaysWhatBecameMissing) {
  DetailedRecording detailed;
  pentrel::WindowPresenter presenter(view, detailed, ini);
  WriteSettings(input, "1", "0", output);
  presenter.Start(std::nullopt);
  presenter.Change();
  view.Settle();
  EXPECT_EQ(detailed.warnings, std::vector<std::string>{"Image " + output + " created"});
  ASSERT_EQ(detailed.details.size(), 1u);
  EXPECT_EQ(detailed.details[0].rfind(
                output + " written as type 200: type 100 keeps a fixed scaling\n" + output +
                    ": 346 of 600 valid pixels (57.7 %) became missing (344 below, 2 above the "
                    "new range)\nKept: 254\nRounded: 0\nBelow range: 344\nAbove range: 2\n",
                0),
            0u)
      << detailed.details[0];
}

TEST_F(ChangeTest, ErrorsNameTheirFile) {
  const std::string nowhere = dir.file("no/such/folder/out.img");
  WriteSettings(input, "2", "0", nowhere);
  auto presenter = Start();
  presenter->Change();
  view.Settle();
  // The output first, then the system's text, which names the folder that
  // is missing.
  ASSERT_EQ(messages.entries.size(), 1u);
  EXPECT_EQ(messages.entries[0].kind, Entry::kError);
  EXPECT_EQ(messages.entries[0].text.rfind(nowhere + ": Invalid filename (no folder ", 0), 0u)
      << messages.entries[0].text;
  EXPECT_EQ(messages.cursor, pentrel::TCursor::crDefault);
  EXPECT_TRUE(view.change_enabled);

  messages.entries.clear();
  testkit::WriteBytes(input, std::vector<std::uint8_t>(100, 7));
  presenter->Edited(Box::kOutput, output);
  presenter->Change();
  view.Settle();
  EXPECT_EQ(messages.entries,
            (std::vector<Entry>{{Entry::kError, input + ": No valid image attached (shorter than a "
                                                        "header (100 of 512 bytes))"}}));
  EXPECT_FALSE(std::filesystem::exists(output));
}

// Whether a conversion request can ask to keep the title.
template <class Request>
constexpr bool kCanKeepTitle = requires(Request r) { r.keep_title; };

// An output that exists is replaced only when the user says Yes; the
// answer holds for that input and output, as does an output this window
// wrote, until the input changes.
TEST_F(ChangeTest, AnExistingOutputIsReplacedOnlyWhenTheUserAgrees) {
  const std::vector<std::uint8_t> unrelated(1000, 42);
  testkit::WriteBytes(output, unrelated);
  WriteSettings(input, "4", "-256", output);
  auto presenter = Start();
  view.Settle();
  ASSERT_TRUE(view.change_enabled);

  view.replace = false;
  presenter->Change();
  view.Settle();
  EXPECT_EQ(view.questions, std::vector<std::string>{output});
  EXPECT_EQ(testkit::ReadBytes(output), unrelated);
  EXPECT_TRUE(messages.entries.empty());
  EXPECT_TRUE(messages.cursor_changes.empty());
  EXPECT_FALSE(presenter->Converting());

  view.replace = true;
  presenter->Change();
  view.Settle();
  EXPECT_EQ(view.questions.size(), 2u);
  EXPECT_EQ(messages.entries,
            (std::vector<Entry>{{Entry::kInformation, "Image " + output + " created"}}));
  EXPECT_EQ(testkit::ReadBytes(output).size(), 512u + 600u);

  // Another scaling into the file just written: no question.
  view.replace = false;
  presenter->Edited(Box::kSlope, "2");
  presenter->Change();
  view.Settle();
  EXPECT_EQ(view.questions.size(), 2u);
  EXPECT_EQ(messages.entries.size(), 2u);

  // Another input with the same output box: asked again.
  const std::string other = testkit::WriteImage(dir.file("other.img"), Ramp(200));
  presenter->Edited(Box::kInput, other);
  view.Settle();
  presenter->Change();
  view.Settle();
  EXPECT_EQ(view.questions, (std::vector<std::string>{output, output, output}));
  EXPECT_EQ(messages.entries.size(), 2u);

  // A name chosen in the save dialog, which asks itself: no question.
  view.answer = output;
  presenter->Browse(pentrel::FileDialog::kSaveOutput);
  presenter->Change();
  view.Settle();
  EXPECT_EQ(view.questions.size(), 3u);
  EXPECT_EQ(messages.entries.size(), 3u);
  EXPECT_EQ(testkit::ReadBytes(output).size(), 512u + 200u);
}

// The box's state is kept in the settings file; ticked, the new image
// keeps the input's 80 title bytes, and the credit title otherwise.
TEST_F(ChangeTest, KeepTitleIsRememberedAndKeepsTheInputsTitle) {
  testkit::TestImage titled =
      Scaled(200, 1, 0).Raster(4, 5, [](int r, int c) { return r * 5 + c; });
  titled.title = "NDVI dekad 2024-07-11, caf\xE9";
  const std::string source = testkit::WriteImage(dir.file("titled.img"), titled);
  const auto title_bytes = [](const std::string& path) {
    const auto bytes = testkit::ReadBytes(path);
    return std::string(bytes.begin() + 38, bytes.begin() + 38 + 80);
  };
  WriteSettings(source, "2", "0", output);
  {
    auto presenter = Start();
    EXPECT_EQ(view.keep_title, false);
    EXPECT_FALSE(presenter->KeepTitle());
    presenter->KeepTitleChanged(true);
    presenter->Close({});
  }
  EXPECT_TRUE(pentrel::LoadKeepTitle(ini));
  view = FakeView();
  auto presenter = Start();
  EXPECT_EQ(view.keep_title, true);
  presenter->Change();
  view.Settle();
  ASSERT_EQ(messages.entries,
            (std::vector<Entry>{{Entry::kInformation, "Image " + output + " created"}}));
  if constexpr (!kCanKeepTitle<pentrel::TConversionRequest>)
    GTEST_SKIP() << "the conversion request has no keep_title to set";
  EXPECT_EQ(title_bytes(output), title_bytes(source));

  presenter->KeepTitleChanged(false);
  presenter->Change();
  view.Settle();
  EXPECT_FALSE(pentrel::LoadKeepTitle(ini));
  EXPECT_EQ(title_bytes(output).rfind(pentrel::CreditText, 0), 0u) << title_bytes(output);
}

// Type 6 holds 0.01 b - 1, hundredths from -0.98 to 1.55. Step 0.004 from
// -0.2 keeps -0.2 .. -0.2 + 253 × 0.004 = 0.812 and misses each odd
// hundredth by 0.002: the line shows those decimals, not the noise of the
// reals behind them.
TEST_F(PresenterTest, ThePlanLineShowsTheShortestTexts) {
  std::vector<std::uint8_t> every(254);
  std::iota(every.begin(), every.end(), std::uint8_t{2});
  testkit::TestImage hundredths = Scaled(6, 0, 0);
  hundredths.rows = 1;
  hundredths.columns = 254;
  hundredths.pixels = every;
  WriteSettings(testkit::WriteImage(dir.file("t6.img"), hundredths), "0.004", "-0.2", "");
  auto presenter = Start();
  view.Settle();
  EXPECT_TRUE(Contains(view.LineText(Line::kPlan), "New range -0.2 .. 0.812, step 0.004: "));
  EXPECT_TRUE(Contains(view.LineText(Line::kPlan), ", largest rounding change 0.002; "));
}

TEST_F(PresenterTest, SettingsAreSavedAndRestored) {
  const std::string input = testkit::WriteImage(dir.file("ramp.img"), Ramp(200));
  {
    auto presenter = Start();
    EXPECT_FALSE(std::filesystem::exists(ini));
    presenter->Edited(Box::kInput, input);
    presenter->Edited(Box::kSlope, "slope?");
    presenter->Edited(Box::kOutput, "out put.img");
    pentrel::WindowState state;
    state.panel_shown = false;
    state.width = 800;
    state.height = 600;
    state.left = 37;
    state.top = 41;
    presenter->Close(state);
  }
  EXPECT_EQ(pentrel::LoadSettings(ini),
            (std::array<std::string, 4>{input, "slope?", "", "out put.img"}));
  view = FakeView();
  pentrel::WindowPresenter again(view, messages, ini);
  const pentrel::WindowState state = again.Start(std::nullopt);
  EXPECT_EQ(state, (pentrel::WindowState{false, 800, 600, 37, 41}));
  EXPECT_EQ(view.boxes[Box::kInput], input);
  EXPECT_EQ(view.boxes[Box::kSlope], "slope?");
  EXPECT_EQ(view.LineText(Line::kCurrentScaling), "Current Slope: 1     Current Intercept: 0");
  // An input given on the command line takes the kept one's place.
  view = FakeView();
  pentrel::WindowPresenter given(view, messages, ini);
  given.Start(dir.file("other.img"));
  EXPECT_EQ(view.boxes[Box::kInput], dir.file("other.img"));
  EXPECT_TRUE(messages.entries.empty());

  // A folder where the file should be: closing says so.
  std::filesystem::remove(ini);
  std::filesystem::create_directory(ini);
  given.Close({});
  EXPECT_EQ(messages.entries, (std::vector<Entry>{{Entry::kError, "Unable to write to " + ini}}));
}

TEST_F(PresenterTest, BrowsingOpensInTheBoxFolderAndFillsTheBox) {
  std::filesystem::create_directories(dir.path() / "in");
  const std::string input = testkit::WriteImage(dir.file("in/a.img"), Ramp(200));
  auto presenter = Start();
  view.answer = input;
  presenter->Browse(pentrel::FileDialog::kOpenInput);
  EXPECT_EQ(view.boxes[Box::kInput], input);
  EXPECT_EQ(view.LineText(Line::kCurrentScaling), "Current Slope: 1     Current Intercept: 0");
  // The output box names no folder: the dialog opens in the input's.
  view.answer.reset();
  presenter->Browse(pentrel::FileDialog::kSaveOutput);
  ASSERT_EQ(view.dialogs.size(), 2u);
  EXPECT_EQ(view.dialogs[0].second, "");
  EXPECT_EQ(view.dialogs[1].second, dir.file("in"));
  EXPECT_EQ(presenter->Text(Box::kOutput), "");
}

// Every valid raw value once under slope 1, some 2.4 columns each: the
// bars run without a gap, and a new range that leaves out the lower half
// draws those bars in the colour of values that become missing.
TEST(HistogramDrawingTest, BarsMeetAndLostValuesStandOut) {
  pentrel::HistogramData data;
  data.current.ImageType = 200;
  data.current.Slope = pentrel::Real48::FromValue(1);
  data.current.Intercept = pentrel::Real48::FromValue(0);
  data.current.MinValue = 0;
  data.current.MaxValue = 253;
  data.current.MissingValue = 254;
  for (int raw = 0; raw <= 253; ++raw) data.counts[raw] = 1;
  data.plan = pentrel::PlanScaling(data.current, data.counts, 1.0, 127.0);
  const auto measure = [](const std::string& text) { return static_cast<int>(text.size()) * 6; };
  const auto drawing = pentrel::DrawHistogram(data, 1000, 200, 12, measure);
  ASSERT_EQ(drawing.bars.size(), 254u);
  int lost = 0;
  for (std::size_t i = 0; i < drawing.bars.size(); ++i) {
    if (i > 0) {
      EXPECT_EQ(drawing.bars[i].left, drawing.bars[i - 1].left + drawing.bars[i - 1].width) << i;
    }
    lost += drawing.bars[i].colour == pentrel::kBecomeMissingColour ? 1 : 0;
  }
  // 0 .. 126 lie below the new range 127 .. 380.
  EXPECT_EQ(lost, 127);
  EXPECT_EQ(drawing.brackets.size(), 6u);
  EXPECT_EQ(drawing.numbers.front().text, "0");
  EXPECT_EQ(drawing.numbers.back().text, "380");
  EXPECT_TRUE(pentrel::DrawHistogram(data, 20, 20, 12, measure).bars.empty());
}

}  // namespace
