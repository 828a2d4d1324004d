// The main window under the offscreen platform: the interactive start, the browse
// buttons, closing, the "Change" button, and the window's layout.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "pentrel/conversion/conversion.h"
#include "pentrel/platform/text.h"
#include "processkit.h"
#include "app/settings/settings.h"
#include "app/settings/inifile.h"
#include "app/window/analysis_panel.h"
#include "app/window/main_window.h"
#include "app/window/qt_messages.h"
#include "testkit.h"
#include "detailed_recording.h"
#include "recording_messages.h"

// Readable failure messages for Qt's strings.
static void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace {

using pentrel::TCursor;
using pentrel::TRecordingMessages;
using Entry = TRecordingMessages::Entry;

// A window whose file dialogs are not shown: each answers with `answer` and
// tells what the user would have seen.
class ScriptedForm : public pentrel::MainWindow {
 public:
  using MainWindow::MainWindow;

  struct Seen {
    QString dialog;
    QFileDialog::AcceptMode mode;
    QStringList filters;
    QString selected_filter;
    bool confirms_overwrite;
    QString directory;
  };
  std::optional<std::string> answer;
  std::vector<Seen> seen;

  // The questions asked, and the button that answers them.
  struct Question {
    QString text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton default_button;
  };
  std::vector<Question> questions;
  QMessageBox::StandardButton reply = QMessageBox::No;

 protected:
  int ExecuteQuestion(QMessageBox& box) override {
    questions.push_back({box.text(), box.standardButtons(), box.standardButton(box.defaultButton())});
    return reply;
  }

  std::optional<std::string> ExecuteDialog(QFileDialog& dialog) override {
    seen.push_back({dialog.objectName(), dialog.acceptMode(), dialog.nameFilters(),
                    dialog.selectedNameFilter(),
                    !dialog.testOption(QFileDialog::DontConfirmOverwrite),
                    dialog.directory().absolutePath()});
    return answer;
  }
};

std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }
std::string Text(const QLabel* label) { return label->text().toStdString(); }

class WindowTest : public ::testing::Test {
 protected:
  testkit::TempDir dir;
  std::string ini = dir.file("pentrel.ini");
  TRecordingMessages messages;

  void WriteSettings(const std::string& edit1, const std::string& edit2, const std::string& edit3,
                     const std::string& edit4) {
    std::ofstream(ini) << "[files]\nedit1=" << edit1 << "\nedit2=" << edit2 << "\nedit3=" << edit3
                       << "\nedit4=" << edit4 << "\n";
  }
  std::unique_ptr<ScriptedForm> Start() { return std::make_unique<ScriptedForm>(messages, ini); }
};

// --- the interactive start ---------------------------------------------------

TEST_F(WindowTest, StartWithoutSettingsFileLeavesEverythingEmpty) {
  auto form = Start();
  for (const QLineEdit* edit :
       {form->input_path(), form->slope(), form->intercept(), form->output_path()})
    EXPECT_EQ(Text(edit), "");
  EXPECT_EQ(Text(form->current_scaling()), "");
  EXPECT_EQ(form->input_image().Status(), pentrel::TImgStatus::imgNone);
  EXPECT_TRUE(messages.entries.empty());
  EXPECT_FALSE(std::filesystem::exists(ini));
  // The panel says what is missing; nothing to fit, nothing to change.
  EXPECT_TRUE(form->PanelShown());
  EXPECT_EQ(Text(form->panel()->problem()),
            "No input image: type its path above, or choose it with \"...\"");
  EXPECT_FALSE(form->fit_button()->isEnabled());
  EXPECT_FALSE(form->change_button()->isEnabled());
  EXPECT_EQ(Text(form->change_reason()), "Type the new slope and intercept");
}

enum class InputKind { kImage, kFolder, kNothing };

struct StartCase {
  const char* name;
  InputKind kind;
  testkit::TestImage image;
  const char* label4;
  bool valid;  // the input box names a valid image: the panel shows
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

testkit::TestImage Scaled(int type, long double slope, long double intercept) {
  testkit::TestImage fixture;
  fixture.image_type = type;
  fixture.slope = slope;
  fixture.intercept = intercept;
  return fixture.Raster(2, 3, [](int r, int c) { return r * 3 + c; });
}

// The texts are the general 15-digit format of the values the component
// holds: the type defaults where the type has them (2 and -256 for type 100;
// 0.01 as Real48 is 0.0100000000000051), the header's scaling for type 200
// (2^-15 = 3.0517578125E-5, 2^-13 = 0.0001220703125, 2^50 = 1125899906842624
// rounded to 15 digits), and nothing for a file that is no image.
const StartCase kStartCases[] = {
    {"Type100", InputKind::kImage, Scaled(100, 5, 7),
     "Current Slope: 2     Current Intercept: -256", true},
    {"Type200Scientific", InputKind::kImage,
     Scaled(200, std::ldexp(1.0L, -15), std::ldexp(1.0L, 50)),
     "Current Slope: 3.0517578125E-5     Current Intercept: 1.12589990684262E15", true},
    {"Type200Plain", InputKind::kImage, Scaled(200, std::ldexp(1.0L, -13), -0.5L),
     "Current Slope: 0.0001220703125     Current Intercept: -0.5", true},
    {"Type6", InputKind::kImage, Scaled(6, 1, 1),
     "Current Slope: 0.0100000000000051     Current Intercept: -1", true},
    {"NotAnImage", InputKind::kImage, Scaled(99, 1, 1), "", false},
    {"Folder", InputKind::kFolder, {}, "", false},
    {"NoSuchFile", InputKind::kNothing, {}, "", false},
};

class StartTest : public WindowTest, public ::testing::WithParamInterface<StartCase> {
 protected:
  std::string input = dir.file("input.img");
  void MakeInput() {
    const StartCase& c = GetParam();
    if (c.kind == InputKind::kImage) testkit::WriteImage(input, c.image);
    if (c.kind == InputKind::kFolder) std::filesystem::create_directory(input);
  }
};

TEST_P(StartTest, RestoresTheBoxesAndShowsTheInputScaling) {
  const StartCase& c = GetParam();
  MakeInput();
  WriteSettings(input, "not a number", "-3,5", dir.file("output.img"));

  auto form = Start();
  EXPECT_EQ(Text(form->input_path()), input);
  EXPECT_EQ(Text(form->slope()), "not a number");
  EXPECT_EQ(Text(form->intercept()), "-3,5");
  EXPECT_EQ(Text(form->output_path()), dir.file("output.img"));
  EXPECT_EQ(Text(form->current_scaling()), c.label4);
  EXPECT_TRUE(messages.entries.empty());
  // The label grows with its text instead of cutting it.
  const QLabel* label4 = form->current_scaling();
  EXPECT_GE(label4->width(), label4->fontMetrics().horizontalAdvance(label4->text()));
  // The panel keeps its place; for no valid image it says why.
  EXPECT_TRUE(form->PanelShown());
  EXPECT_EQ(form->panel()->problem()->isHidden(), c.valid);
  EXPECT_EQ(form->fit_button()->isEnabled(), c.valid);
}

// After the start, the current scaling line shows what the start would have
// shown for the path now in the input box, whether typed or browsed, and
// says nothing in a message box.
TEST_P(StartTest, CurrentScalingFollowsTheInputBox) {
  const StartCase& c = GetParam();
  MakeInput();
  const std::string first = testkit::WriteImage(dir.file("first.img"), Scaled(200, 3, 4));
  WriteSettings(first, "", "", "");
  auto form = Start();
  ASSERT_EQ(Text(form->current_scaling()), "Current Slope: 3     Current Intercept: 4");

  form->input_path()->clear();
  QTest::keyClicks(form->input_path(), QString::fromStdString(input));
  EXPECT_EQ(Text(form->current_scaling()), c.label4);
  EXPECT_TRUE(form->PanelShown());
  EXPECT_EQ(form->fit_button()->isEnabled(), c.valid);

  form->answer = first;
  form->input_browse()->click();
  EXPECT_EQ(Text(form->current_scaling()), "Current Slope: 3     Current Intercept: 4");
  form->answer = input;
  form->input_browse()->click();
  EXPECT_EQ(Text(form->current_scaling()), c.label4);
  EXPECT_TRUE(messages.entries.empty());
}

INSTANTIATE_TEST_SUITE_P(Window, StartTest, ::testing::ValuesIn(kStartCases),
                         [](const auto& c) { return std::string(c.param.name); });

TEST_F(WindowTest, StartReportsAnImageWhoseExtentCannotBeDerived) {
  // A geographic grid whose cells are 1e38 degrees wide: the longitude of
  // the last column is beyond the largest Real48.
  testkit::TestImage fixture = Scaled(10, 1, 0);
  fixture.projection = 3;
  fixture.cell_width = 1e38L;
  fixture.cell_height = 1;
  const std::string input = testkit::WriteImage(dir.file("wide.img"), fixture);
  WriteSettings(input, "", "", "");

  auto form = Start();
  EXPECT_EQ(messages.entries,
            (std::vector<Entry>{{Entry::kError, input + ": Floating point overflow"}}));
  // The header's scaling is the image's all the same.
  EXPECT_EQ(Text(form->current_scaling()), "Current Slope: 1     Current Intercept: 0");
  EXPECT_EQ(form->input_image().Status(), pentrel::TImgStatus::imgValid);
  // It is an image all the same: the panel shows it.
  EXPECT_TRUE(form->PanelShown());

  // Typed again later, the same without a message.
  messages.entries.clear();
  form->input_path()->clear();
  QTest::keyClicks(form->input_path(), QString::fromStdString(input));
  EXPECT_EQ(Text(form->current_scaling()), "Current Slope: 1     Current Intercept: 0");
  EXPECT_TRUE(form->PanelShown());
  EXPECT_TRUE(messages.entries.empty());
}

TEST_F(WindowTest, StartReportsAnInputThatCannotBeRead) {
  if (!testkit::PermissionsApply()) GTEST_SKIP() << "file permissions do not apply to this user";
  const std::string input = testkit::WriteImage(dir.file("locked.img"), Scaled(100, 1, 0));
  std::filesystem::permissions(input, std::filesystem::perms::none);
  WriteSettings(input, "", "", "");

  auto form = Start();
  EXPECT_EQ(messages.entries,
            (std::vector<Entry>{{Entry::kError, input + ": File access denied"}}));
  EXPECT_EQ(Text(form->current_scaling()), "");
  EXPECT_EQ(Text(form->panel()->problem()), input + ": File access denied");
  EXPECT_EQ(form->input_image().GetFileName(), input);

  // Typed again later, it is not reported.
  messages.entries.clear();
  form->input_path()->clear();
  QTest::keyClicks(form->input_path(), QString::fromStdString(input));
  EXPECT_EQ(Text(form->current_scaling()), "");
  EXPECT_TRUE(messages.entries.empty());
}

// --- browsing ---------------------------------------------------------------

TEST_F(WindowTest, BrowsingFillsOnlyItsBoxAndCancellingChangesNothing) {
  testkit::WriteImage(dir.file("first.img"), Scaled(100, 1, 0));
  WriteSettings(dir.file("first.img"), "1", "2", dir.file("out.img"));
  auto form = Start();
  const QString label4 = form->current_scaling()->text();

  // The user had picked "All Files" last time; the dialog opens on the first
  // filter again.
  form->open_dialog()->selectNameFilter(QStringLiteral("All Files (*)"));
  form->answer = std::nullopt;
  form->input_browse()->click();
  form->output_browse()->click();
  EXPECT_EQ(Text(form->input_path()), dir.file("first.img"));
  EXPECT_EQ(Text(form->output_path()), dir.file("out.img"));

  EXPECT_EQ(form->current_scaling()->text(), label4);

  form->answer = dir.file("second.img");
  form->input_browse()->click();
  EXPECT_EQ(Text(form->input_path()), dir.file("second.img"));
  EXPECT_EQ(Text(form->output_path()), dir.file("out.img"));
  // No image there: the label no longer shows first.img's scaling.
  EXPECT_EQ(Text(form->current_scaling()), "");
  EXPECT_EQ(form->input_image().GetFileName(), dir.file("first.img"));

  form->answer = dir.file("new.img");
  form->output_browse()->click();
  EXPECT_EQ(Text(form->output_path()), dir.file("new.img"));
  EXPECT_EQ(Text(form->input_path()), dir.file("second.img"));

  const QStringList filters = {QStringLiteral("IDA images (*.i*)"),
                               QStringLiteral("All Files (*)")};
  ASSERT_EQ(form->seen.size(), 4u);
  for (const auto& seen : form->seen) {
    EXPECT_EQ(seen.filters, filters);
    EXPECT_EQ(seen.selected_filter, filters.front());
  }
  EXPECT_EQ(form->seen[0].dialog, "OpenDialog1");
  EXPECT_EQ(form->seen[0].mode, QFileDialog::AcceptOpen);
  EXPECT_EQ(form->seen[1].dialog, "SaveDialog1");
  EXPECT_EQ(form->seen[1].mode, QFileDialog::AcceptSave);
  EXPECT_TRUE(form->seen[1].confirms_overwrite);
  EXPECT_TRUE(messages.entries.empty());
}

// --- closing ----------------------------------------------------------------

TEST_F(WindowTest, ClosingSavesTheBoxesForTheNextStart) {
  WriteSettings("old1", "old2", "old3", "old4");
  {
    auto form = Start();
    form->show();
    form->input_path()->setText(QStringLiteral("/no/such/input.img"));
    form->slope()->setText(QStringLiteral("slope?"));
    form->intercept()->setText(QString());
    form->output_path()->setText(QStringLiteral("out put.img"));
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(form->isVisible());
  }
  EXPECT_EQ(pentrel::LoadSettings(ini),
            (std::array<std::string, 4>{"/no/such/input.img", "slope?", "", "out put.img"}));

  auto again = Start();
  EXPECT_EQ(Text(again->input_path()), "/no/such/input.img");
  EXPECT_EQ(Text(again->slope()), "slope?");
  EXPECT_EQ(Text(again->intercept()), "");
  EXPECT_EQ(Text(again->output_path()), "out put.img");
  EXPECT_TRUE(messages.entries.empty());
}

TEST_F(WindowTest, ClosingStillClosesWhenTheSettingsCannotBeWritten) {
  // A folder where the settings file should be: no user can write it.
  std::filesystem::create_directory(ini);
  auto form = Start();
  form->show();
  form->slope()->setText(QStringLiteral("2"));
  EXPECT_TRUE(form->close());
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(messages.entries, (std::vector<Entry>{{Entry::kError, "Unable to write to " + ini}}));
}

// --- the "Change" button ------------------------------------------------------

class ChangeTest : public WindowTest {
 protected:
  // Type 100 (slope 2, intercept -256, range 0 to 255), 200 rows of 3
  // columns holding every byte value.
  std::string input = testkit::WriteImage(
      dir.file("input.img"),
      Scaled(100, 0, 0).Raster(200, 3, [](int r, int c) { return (r * 3 + c) % 256; }));
  std::string output = dir.file("output.img");

  std::unique_ptr<ScriptedForm> StartWith(const std::string& edit1, const std::string& slope,
                                          const std::string& intercept, const std::string& edit4) {
    auto form = Start();
    form->input_path()->setText(QString::fromStdString(edit1));
    form->slope()->setText(QString::fromStdString(slope));
    form->intercept()->setText(QString::fromStdString(intercept));
    form->output_path()->setText(QString::fromStdString(edit4));
    return form;
  }
};

TEST_F(ChangeTest, ConvertsWithProgressAndReportsTheNewImage) {
  const auto before = testkit::ReadBytes(input);
  auto form = StartWith(input, "4", "-256", output);
  std::vector<int> progress;
  QObject::connect(form->progress(), &QProgressBar::valueChanged,
                   [&](int value) { progress.push_back(value); });

  form->change_button()->click();

  EXPECT_EQ(messages.entries,
            (std::vector<Entry>{{Entry::kInformation, "Image " + output + " created"}}));
  ASSERT_FALSE(messages.cursor_changes.empty());
  EXPECT_EQ(messages.cursor_changes.front(), TCursor::crHourGlass);
  EXPECT_EQ(messages.cursor, TCursor::crDefault);
  // 200 rows: the bar moves through 1 .. 99, (row × 100) div 200, and goes
  // back to 0 at the end.
  std::vector<int> expected_progress;
  for (int p = 1; p <= 99; ++p) expected_progress.push_back(p);
  expected_progress.push_back(0);
  EXPECT_EQ(progress, expected_progress);
  // Saved before the conversion.
  EXPECT_EQ(pentrel::LoadSettings(ini), (std::array<std::string, 4>{input, "4", "-256", output}));

  // raw b is 2b - 256 under the input's scaling and becomes
  // round((2b - 256 + 256) / 4) = round(b / 2), halves to even.
  EXPECT_EQ(testkit::ReadBytes(input), before);
  const auto bytes = testkit::ReadBytes(output);
  ASSERT_EQ(bytes.size(), 512u + 200u * 3u);
  for (std::size_t i = 0; i < 600; ++i) {
    const int b = before[512 + i];
    const int half = b / 2 + ((b % 4) == 3 ? 1 : 0);
    ASSERT_EQ(bytes[512 + i], half) << "pixel " << i << " raw " << b;
  }
}

TEST_F(ChangeTest, AnErrorIsShownWithItsFileAndTheWindowStaysUsable) {
  const std::string nowhere = dir.file("no/such/folder/out.img");
  auto form = StartWith(input, "2", "0", nowhere);
  form->change_button()->click();
  EXPECT_EQ(messages.entries,
            (std::vector<Entry>{{Entry::kError, nowhere + ": Invalid filename (no folder " +
                                                    dir.file("no") + ")"}}));
  EXPECT_EQ(messages.cursor, TCursor::crDefault);
  EXPECT_EQ(form->progress()->value(), 0);
  EXPECT_EQ(pentrel::LoadSettings(ini)[3], nowhere);

  messages.entries.clear();
  form->output_path()->setText(QString::fromStdString(output));
  form->change_button()->click();
  EXPECT_EQ(messages.entries,
            (std::vector<Entry>{{Entry::kInformation, "Image " + output + " created"}}));
  EXPECT_EQ(testkit::ReadBytes(output).size(), 512u + 600u);
}

TEST_F(ChangeTest, AnInputThatIsNoImageEndsWithItsReportAlone) {
  testkit::WriteBytes(input, std::vector<std::uint8_t>(100, 7));
  auto form = StartWith(input, "4", "-256", output);
  form->change_button()->click();
  EXPECT_EQ(messages.entries,
            (std::vector<Entry>{{Entry::kError, input + ": No valid image attached (shorter than a "
                                                        "header (100 of 512 bytes))"}}));
  EXPECT_EQ(messages.cursor, TCursor::crDefault);
  EXPECT_FALSE(std::filesystem::exists(output));
}

TEST_F(ChangeTest, SettingsThatCannotBeWrittenStopBeforeAnyImageIsTouched) {
  std::filesystem::create_directory(ini);
  auto form = StartWith(input, "4", "-256", output);
  form->change_button()->click();
  EXPECT_EQ(messages.entries, (std::vector<Entry>{{Entry::kError, "Unable to write to " + ini}}));
  EXPECT_EQ(messages.cursor, TCursor::crDefault);
  EXPECT_FALSE(std::filesystem::exists(output));
  EXPECT_EQ(form->input_image().Status(), pentrel::TImgStatus::imgNone);
}

struct SameFileCase {
  const char* name;
  const char* edit1;  // "@" stands for the test folder
  const char* edit4;
  const char* reason;
};

void PrintTo(const SameFileCase& c, std::ostream* os) { *os << c.name; }

const char* const kNoInputPath =
    "The IDA image name box is empty: type the image's path, or choose it with \"...\"";
const char* const kNoOutputPath =
    "The Output Image box is empty: type the new image's path, or choose it with \"...\"";

// Equal texts and two spellings of one existing file; an empty box is
// named instead.
const SameFileCase kSameFileCases[] = {
    {"BothEmpty", "", "", kNoInputPath},
    {"OutputEmpty", "@/input.img", "", kNoOutputPath},
    {"EqualTexts", "@/input.img", "@/input.img", pentrel::kSameFileMessage},
    {"EqualTextsNoFile", "@/missing.img", "@/missing.img", pentrel::kSameFileMessage},
    {"TwoSpellingsOfOneFile", "@/input.img", "@/./sub/../input.img", pentrel::kSameFileMessage},
};

class SameFileTest : public ChangeTest, public ::testing::WithParamInterface<SameFileCase> {
 protected:
  std::string Expand(const char* text) {
    std::string s = text;
    if (!s.empty() && s[0] == '@') s = dir.path().string() + s.substr(1);
    return s;
  }
};

TEST_P(SameFileTest, RefusesAndDoesNothingElse) {
  std::filesystem::create_directory(dir.path() / "sub");
  const auto before = testkit::ReadBytes(input);
  auto form = StartWith(Expand(GetParam().edit1), "4", "-256", Expand(GetParam().edit4));
  // Said beside "Change" as soon as it is typed; the button does nothing.
  EXPECT_FALSE(form->change_button()->isEnabled());
  EXPECT_EQ(Text(form->change_reason()), GetParam().reason);
  form->change_button()->click();
  EXPECT_TRUE(messages.entries.empty());
  EXPECT_TRUE(messages.cursor_changes.empty());
  EXPECT_FALSE(std::filesystem::exists(ini));
  EXPECT_EQ(testkit::ReadBytes(input), before);
  EXPECT_EQ(form->input_image().Status(), pentrel::TImgStatus::imgNone);
}

INSTANTIATE_TEST_SUITE_P(Window, SameFileTest, ::testing::ValuesIn(kSameFileCases),
                         [](const auto& c) { return std::string(c.param.name); });

// --- layout -----------------------------------------------------------------

struct Placement {
  const char* name;
  int left, top, width, height;
};

// Positions and sizes in the client area, from the window's description.
const Placement kPlacements[] = {
    {"Edit1", 112, 12, 513, 21},         {"Button1", 640, 10, 41, 25},
    {"Bevel1", 16, 72, 665, 4},          {"Edit2", 112, 94, 121, 21},
    {"Edit3", 112, 124, 121, 21},        {"Edit4", 112, 156, 513, 21},
    {"Button2", 640, 154, 41, 25},       {"BitBtn1", 16, 184, 75, 25},
    {"ProgressBar1", 112, 188, 513, 16},
};

struct LabelPlacement {
  const char* name;
  int left, top;
  const char* text;
  int points;
};

const LabelPlacement kLabels[] = {
    {"Label1", 16, 16, "IDA image name", 8}, {"Label4", 16, 45, "", 8},
    {"Label2", 16, 98, "New Slope", 8},      {"Label3", 16, 128, "New Intercept", 8},
    {"Label5", 16, 160, "Output Image", 8},  {"Label6", 584, 216, nullptr, 9},
};

TEST_F(WindowTest, ControlsSitWhereTheDescriptionPutsThem) {
  auto form = Start();
  EXPECT_EQ(form->objectName(), "Form1");
  EXPECT_EQ(form->windowTitle(), "Pentrel for IDA images");
  for (const auto& p : kPlacements) {
    const QWidget* w = form->findChild<QWidget*>(QString::fromLatin1(p.name));
    ASSERT_NE(w, nullptr) << p.name;
    EXPECT_EQ(w->geometry(), QRect(p.left, p.top, p.width, p.height)) << p.name;
  }
  // With the panel below them, shown at the first width, they stand where
  // they stood.
  auto with_panel = Start();
  with_panel->input_path()->setText(
      QString::fromStdString(testkit::WriteImage(dir.file("input.img"), Scaled(100, 0, 0))));
  with_panel->show();
  ASSERT_TRUE(with_panel->PanelShown());
  for (const auto& p : kPlacements)
    EXPECT_EQ(with_panel->findChild<QWidget*>(QString::fromLatin1(p.name))->geometry(),
              QRect(p.left, p.top, p.width, p.height))
        << p.name << " with the panel";
  for (const auto& l : kLabels) {
    const QLabel* label = form->findChild<QLabel*>(QString::fromLatin1(l.name));
    ASSERT_NE(label, nullptr) << l.name;
    EXPECT_EQ(label->pos(), QPoint(l.left, l.top)) << l.name;
    if (l.text != nullptr) {
      EXPECT_EQ(Text(label), l.text);
    }
    // Only the current scaling line is empty without an input image.
    EXPECT_EQ(label->text().isEmpty(), std::string(l.name) == "Label4") << l.name;
    EXPECT_EQ(label->font().pointSize(), l.points) << l.name;
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << l.name;
    // Every label stays inside the window.
    EXPECT_LE(label->geometry().right(), 703) << l.name;
  }
  EXPECT_EQ(form->font().styleHint(), QFont::SansSerif);
  EXPECT_EQ(Text(form->input_label()), "IDA image name");
  EXPECT_EQ(form->input_browse()->text(), "...");
  EXPECT_EQ(form->output_browse()->text(), "...");
  EXPECT_EQ(form->change_button()->text(), "Change");
  EXPECT_EQ(form->progress()->minimum(), 0);
  EXPECT_EQ(form->progress()->maximum(), 100);
  EXPECT_EQ(form->progress()->value(), 0);
  EXPECT_FALSE(form->progress()->isTextVisible());
}

TEST_F(WindowTest, TabRunsOverTheFocusableControlsInOrder) {
  auto form = Start();
  std::vector<QString> order;
  QWidget* w = form->input_path();
  do {
    if (w->focusPolicy() & Qt::TabFocus) order.push_back(w->objectName());
    w = w->nextInFocusChain();
  } while (w != form->input_path());
  // Reading order: the input line, the slope, the intercept, the output
  // line, then "Change", and the check boxes below it.
  EXPECT_EQ(order, (std::vector<QString>{"Edit1", "Button1", "Edit2", "Edit3", "FitButton", "Edit4",
                                         "Button2", "BitBtn1", "PanelToggle", "KeepTitle"}));
}

TEST_F(WindowTest, FirstShowIsCentredAtTheOuterSize) {
  auto form = Start();
  form->show();
  // The offscreen platform draws no frame, so the client area is the whole
  // outer size: the controls and the panel below them, which says that no
  // input image is named yet.
  EXPECT_EQ(form->frameGeometry().width(), 703);
  EXPECT_TRUE(form->PanelShown());
  EXPECT_GE(form->frameGeometry().height(), 556);
  const QRect desk = form->screen()->geometry();
  EXPECT_EQ(form->frameGeometry().center(), desk.center())
      << "desktop " << desk.width() << "x" << desk.height();
}

// --- resizing and the window's own settings ----------------------------------

// What moves when the window grows wider: the boxes and the progress bar
// stretch, the "..." buttons and the contact line keep to the right edge.
struct Anchoring {
  const char* name;
  bool stretches;
};
const Anchoring kAnchorings[] = {{"Edit1", true},  {"Button1", false}, {"Bevel1", true},
                                 {"Edit4", true},  {"Button2", false}, {"ProgressBar1", true},
                                 {"Label6", false}};

TEST_F(WindowTest, ResizingStretchesTheBoxesAndKeepsTheControlsInOrder) {
  const std::string input = testkit::WriteImage(dir.file("input.img"), Scaled(100, 0, 0));
  WriteSettings(input, "", "", "");
  auto form = Start();
  form->show();
  ASSERT_TRUE(form->PanelShown());
  std::map<QString, QRect> first;
  for (QWidget* w : form->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    first[w->objectName()] = w->geometry();

  const int first_width = form->width();
  form->resize(first_width + 200, 700);
  ASSERT_EQ(form->size(), QSize(first_width + 200, 700));
  for (const auto& a : kAnchorings) {
    const QWidget* w = form->findChild<QWidget*>(QString::fromLatin1(a.name));
    ASSERT_NE(w, nullptr) << a.name;
    const QRect was = first.at(w->objectName());
    const QRect expected = a.stretches ? was.adjusted(0, 0, 200, 0) : was.translated(200, 0);
    EXPECT_EQ(w->geometry(), expected) << a.name;
  }
  // The labels, the slope and intercept boxes and "Change" stay put.
  for (const char* name :
       {"Label1", "Label2", "Label3", "Label4", "Label5", "Edit2", "Edit3", "BitBtn1"})
    EXPECT_EQ(form->findChild<QWidget*>(QString::fromLatin1(name))->pos(), first.at(name).topLeft())
        << name;
  // Each line still reads label, box, button, without overlap.
  EXPECT_LT(form->input_label()->geometry().right(), form->input_path()->x());
  EXPECT_LT(form->input_path()->geometry().right(), form->input_browse()->x());
  EXPECT_LT(form->output_path()->geometry().right(), form->output_browse()->x());
  EXPECT_LT(form->change_button()->geometry().right(), form->progress()->x());
  EXPECT_EQ(form->output_browse()->geometry().right(), form->width() - 1 - (first_width - 681));
  // The panel takes the rest, below the controls.
  EXPECT_EQ(form->panel()->geometry().top(), 236);
  EXPECT_GT(form->panel()->geometry().top(), form->panel_toggle()->geometry().bottom());
  EXPECT_EQ(form->panel()->width(), first_width + 200 - 32);
  EXPECT_GT(form->panel()->height(), 400);

  // Smaller than at first it does not go.
  form->resize(300, 100);
  EXPECT_EQ(form->width(), first_width);
  EXPECT_EQ(form->input_path()->geometry(), first.at("Edit1"));
}

// Grown for the panel, the window moves up rather than below the screen.
TEST_F(WindowTest, TheWindowGrownForThePanelStaysOnTheScreen) {
  auto form = Start();
  form->show();
  form->panel_toggle()->click();
  ASSERT_FALSE(form->PanelShown());
  const QRect area = form->screen()->availableGeometry();
  form->move(form->x(), area.bottom() - 300);
  const int top = form->frameGeometry().top();
  form->panel_toggle()->click();
  ASSERT_TRUE(form->PanelShown());
  ASSERT_GT(top + form->frameGeometry().height() - 1, area.bottom())
      << "where it stood it would stick out";
  EXPECT_TRUE(area.contains(form->frameGeometry()));
  EXPECT_EQ(form->frameGeometry().bottom(), area.bottom());
}

TEST_F(WindowTest, WithoutThePanelTheWindowKeepsItsFirstHeight) {
  auto form = Start();
  form->show();
  form->panel_toggle()->click();
  EXPECT_FALSE(form->PanelShown());
  EXPECT_FALSE(form->panel()->isVisible());
  form->resize(900, 700);
  EXPECT_EQ(form->width(), 900);
  EXPECT_EQ(form->frameGeometry().height(), 261);
}

// The panel's state and the window's size go to their own section; the
// user's other lines stay as they were, in their order.
TEST_F(WindowTest, PanelStateAndSizeAreKeptInTheirOwnSection) {
  const std::string input = testkit::WriteImage(dir.file("input.img"), Scaled(100, 0, 0));
  const std::string original =
      "; kept\n[files]\nedit1=" + input + "\nedit2=2\nedit3=x\nedit4=\n[other]\nkey=value\n";
  std::ofstream(ini) << original;
  {
    auto form = Start();
    form->show();
    ASSERT_TRUE(form->PanelShown());
    form->resize(800, 600);
    EXPECT_TRUE(form->close());
  }
  const auto bytes = testkit::ReadBytes(ini);
  const std::string saved(bytes.begin(), bytes.end());
  // The boxes' section gains the "Keep title" box, unticked.
  const std::string with_keep_title =
      "; kept\n[files]\nedit1=" + input +
      "\nedit2=2\nedit3=x\nedit4=\nkeep_title=0\n[other]\nkey=value\n";
  EXPECT_EQ(saved.substr(0, with_keep_title.size()), with_keep_title);
  const auto kept = pentrel::LoadWindowState(ini);
  EXPECT_EQ((std::tuple{kept.panel_shown, kept.width, kept.height}), (std::tuple{true, 800, 600}));
  EXPECT_EQ(pentrel::TIniFile(ini).ReadString("other", "key", ""), "value");

  {
    auto form = Start();
    form->show();
    EXPECT_TRUE(form->PanelShown());
    EXPECT_EQ(form->size(), QSize(800, 600));
    // Hiding the panel gives the window its first height back; the height
    // with the panel is kept for the next time it shows.
    form->panel_toggle()->click();
    EXPECT_FALSE(form->PanelShown());
    EXPECT_EQ(form->width(), 800);
    EXPECT_EQ(form->frameGeometry().height(), 261);
    EXPECT_TRUE(form->close());
  }
  const auto hidden = pentrel::LoadWindowState(ini);
  EXPECT_EQ((std::tuple{hidden.panel_shown, hidden.width, hidden.height}),
            (std::tuple{false, 800, 600}));

  auto form = Start();
  form->show();
  EXPECT_FALSE(form->PanelShown());
  EXPECT_EQ(form->width(), 800);
  EXPECT_EQ(form->frameGeometry().height(), 261);
  form->panel_toggle()->click();
  EXPECT_TRUE(form->PanelShown());
  EXPECT_EQ(form->size(), QSize(800, 600));
  EXPECT_TRUE(messages.entries.empty());
}

// --- the line beside the slope and intercept boxes ----------------------------

struct PlanLineCase {
  const char* name;
  const char* slope;
  const char* intercept;
  const char* text;
  bool error;
};

void PrintTo(const PlanLineCase& c, std::ostream* os) { *os << c.name; }

// The first text that is not a number, slope before intercept, as the
// conversion would report it.
const PlanLineCase kPlanLineCases[] = {
    {"NothingTyped", "", "", "", false},
    {"SlopeNotANumber", "abc", "0", "'abc' is not a valid floating point value", true},
    {"BothNotNumbers", "2x", "y", "'2x' is not a valid floating point value", true},
    {"InterceptNotANumber", "2", "1e", "'1e' is not a valid floating point value", true},
    {"InterceptEmpty", "2", "", "'' is not a valid floating point value", true},
    {"Numbers", " 2.5 ", "-1E3", "", false},
};

class PlanLineTest : public WindowTest, public ::testing::WithParamInterface<PlanLineCase> {};

TEST_P(PlanLineTest, SaysAsTheUserTypesWhetherTheTextsAreNumbers) {
  const PlanLineCase& c = GetParam();
  auto form = Start();
  const QColor normal = form->plan_line()->palette().color(QPalette::WindowText);
  QTest::keyClicks(form->slope(), QString::fromLatin1(c.slope));
  QTest::keyClicks(form->intercept(), QString::fromLatin1(c.intercept));
  EXPECT_EQ(Text(form->plan_line()), c.text);
  const QColor colour = form->plan_line()->palette().color(QPalette::WindowText);
  if (c.error) {
    EXPECT_NE(colour, normal);
    EXPECT_GT(colour.red(), 2 * colour.green());
  } else {
    EXPECT_EQ(colour, normal);
  }
  EXPECT_TRUE(messages.entries.empty());
}

INSTANTIATE_TEST_SUITE_P(Window, PlanLineTest, ::testing::ValuesIn(kPlanLineCases),
                         [](const auto& c) { return std::string(c.param.name); });

// --- the analysis panel and the plan line -------------------------------------

using pentrel::InputAnalysis;

// Waits until the window has read all it reads of its input image.
::testing::AssertionResult Settled(const pentrel::MainWindow& form) {
  if (!form.analysis().Busy()) return ::testing::AssertionSuccess();
  QSignalSpy settled(&form.analysis(), &InputAnalysis::Settled);
  if (!settled.wait(20000)) return ::testing::AssertionFailure() << "the analysis did not settle";
  return ::testing::AssertionSuccess();
}

// Pixels of the quick-look in `argb`.
int CountColour(const QImage& image, std::uint32_t argb) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == argb ? 1 : 0;
  return n;
}

// 10 rows of 20 columns holding 1 .. 199, with the missing value 254 in
// the first pixel.
testkit::TestImage Ramp(int type, long double slope, long double intercept) {
  return Scaled(type, slope, intercept).Raster(10, 20, [](int r, int c) {
    return r == 0 && c == 0 ? 254 : r * 20 + c;
  });
}

struct PlanCase {
  const char* name;
  int type;
  const char* slope;
  const char* intercept;
  int become_missing;  // pixels marked in the quick-look
  const char* line;    // a part of the plan line
  bool error;
};

void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

// Type 200 with slope 1 and intercept 0: the values 1 .. 199 are valid, 254
// is missing. Slope 1 and intercept 100 keep the physical values 100 .. 353:
// 1 .. 99 fall below (99 of 199, 49.7 %). Intercept -100 keeps -100 .. 153:
// 154 .. 199 fall above (46, 23.1 %). Type 100 (slope 2, intercept -256,
// every raw value valid) holds -254 .. 142 and 252; type 200 with slope 1
// and intercept 0 keeps 0 .. 253, so raw 1 .. 127 fall below (127 of 200,
// 63.5 %), and the type changes.
const PlanCase kPlanCases[] = {
    {"Below", 200, "1", "100", 99, "99 of 199 valid pixels (49.7\u00a0%) become missing", false},
    {"Above", 200, "1", "-100", 46, "46 of 199 valid pixels (23.1\u00a0%) become missing", false},
    {"NoneLost", 200, "1", "0", 0, "0 of 199 valid pixels (0.0\u00a0%) become missing", false},
    {"TypeChanges", 100, "1", "0", 127, "127 of 200 valid pixels (63.5\u00a0%) become missing",
     false},
    {"ZeroSlope", 200, "0", "0", 0, "Floating point division by zero", true},
    {"NotANumber", 200, "1", "1,5.", 0, "'1,5.' is not a valid floating point value", true},
};

class PlanTest : public WindowTest, public ::testing::WithParamInterface<PlanCase> {};

TEST_P(PlanTest, TypingAScalingUpdatesTheLineAndMarksTheQuickLook) {
  const PlanCase& c = GetParam();
  const std::string input = testkit::WriteImage(dir.file("input.img"), Ramp(c.type, 1, 0));
  WriteSettings(input, "", "", "");
  auto form = Start();
  ASSERT_TRUE(Settled(*form));
  const QImage before = form->panel()->quick_look()->image();
  ASSERT_EQ(before.size(), QSize(20, 10));
  EXPECT_EQ(CountColour(before, pentrel::kBecomeMissingColour), 0);

  QTest::keyClicks(form->slope(), QString::fromLatin1(c.slope));
  QTest::keyClicks(form->intercept(), QString::fromLatin1(c.intercept));
  const QImage after = form->panel()->quick_look()->image();
  EXPECT_EQ(CountColour(after, pentrel::kBecomeMissingColour), c.become_missing);
  // The pixel that is missing keeps its own colour (type 100 has none).
  EXPECT_EQ(CountColour(after, pentrel::kMissingColour), c.type == 200 ? 1 : 0);
  EXPECT_THAT(Text(form->plan_line()), ::testing::HasSubstr(c.line));
  EXPECT_EQ(Text(form->plan_line()).find("written as type 200") != std::string::npos,
            c.type == 100);
  EXPECT_EQ(form->plan_line()->palette().color(QPalette::WindowText).red() > 150, c.error);
  // The histogram draws the bars of those values in the same colour.
  form->show();
  const QImage histogram = form->panel()->histogram()->grab().toImage();
  EXPECT_EQ(CountColour(histogram, pentrel::kBecomeMissingColour) > 0, c.become_missing > 0);
  EXPECT_GT(CountColour(histogram, QColor(110, 110, 110).rgb()), 0)
      << "the grey bars of the values kept";
  EXPECT_TRUE(messages.entries.empty());
}

INSTANTIATE_TEST_SUITE_P(Window, PlanTest, ::testing::ValuesIn(kPlanCases),
                         [](const auto& c) { return std::string(c.param.name); });

// The quick-look's pixels mark the same values before every pixel is
// counted: the marks are there at once and the line waits for the counts.
TEST_F(WindowTest, MarksComeFromTheQuickLookUntilEveryPixelIsCounted) {
  const std::string input = testkit::WriteImage(dir.file("input.img"), Ramp(200, 1, 0));
  WriteSettings(input, "1", "100", "");
  auto form = Start();
  QSignalSpy looked(&form->analysis(), &InputAnalysis::LookReady);
  QSignalSpy counted(&form->analysis(), &InputAnalysis::CountsReady);
  ASSERT_TRUE(looked.wait(20000));
  // The counting starts once the quick-look is in, and its result comes
  // through the event loop, which has not run since.
  ASSERT_TRUE(counted.isEmpty());
  EXPECT_EQ(Text(form->plan_line()), "Counting the pixels of the input ...");
  EXPECT_EQ(CountColour(form->panel()->quick_look()->image(), pentrel::kBecomeMissingColour), 99);
  ASSERT_TRUE(Settled(*form));
  EXPECT_THAT(Text(form->plan_line()), ::testing::HasSubstr("99 of 199 valid pixels"));
  EXPECT_EQ(CountColour(form->panel()->quick_look()->image(), pentrel::kBecomeMissingColour), 99);
}

// A newer input replaces an older one: only the newer one's results arrive.
TEST_F(WindowTest, ANewerInputReplacesAnOlderOne) {
  const std::string wide = testkit::WriteImage(dir.file("wide.img"), Ramp(200, 1, 0));
  const std::string tall = testkit::WriteImage(
      dir.file("tall.img"), Scaled(200, 1, 0).Raster(30, 4, [](int, int) { return 7; }));
  auto form = Start();
  QSignalSpy looked(&form->analysis(), &InputAnalysis::LookReady);
  form->input_path()->setText(QString::fromStdString(wide));
  form->input_path()->setText(QString::fromStdString(tall));
  ASSERT_TRUE(Settled(*form));
  EXPECT_EQ(looked.count(), 1);
  EXPECT_EQ(form->panel()->quick_look()->image().size(), QSize(4, 30));
  EXPECT_THAT(Text(form->panel()->summary()), ::testing::HasSubstr("120 valid pixels, 0 missing"));

  // No valid image: the panel stays and says so, and nothing more arrives.
  form->input_path()->setText(QString::fromStdString(dir.file("none.img")));
  EXPECT_FALSE(form->analysis().Busy());
  EXPECT_TRUE(form->PanelShown());
  EXPECT_EQ(Text(form->panel()->problem()), dir.file("none.img") + ": File not found");
}

// --- the window on bad input ----------------------------------------------------

// Whatever the input box holds, the window keeps its size and layout and
// the panel says in its own area what is wrong; the scaling line shows
// nothing that is not the input's.
TEST_F(WindowTest, BadInputKeepsTheWindowWholeAndSaysWhatIsWrong) {
  const std::string good = testkit::WriteImage(dir.file("good.img"), Ramp(200, 1, 0));
  const std::string text = dir.file("notes.txt");
  std::ofstream(text) << "just some words, not an image\n";
  testkit::TestImage cut = Ramp(200, 1, 0);
  cut.pixels.resize(50);  // 200 pixels promised
  const std::string truncated = testkit::WriteImage(dir.file("cut.img"), cut);
  const std::string missing = dir.file("missing.img");
  testkit::TestImage unknown = Ramp(200, 1, 0);
  unknown.projection = 1;
  const std::string projection1 = testkit::WriteImage(dir.file("p1.img"), unknown);
  unknown.projection = 10;
  const std::string projection10 = testkit::WriteImage(dir.file("p10.img"), unknown);
  WriteSettings(good, "", "", "");
  auto form = Start();
  form->show();
  ASSERT_TRUE(Settled(*form));
  const QSize size = form->frameGeometry().size();
  const QRect change = form->change_button()->geometry();

  const std::pair<std::string, std::string> cases[] = {
      {missing, missing + ": File not found"},
      {text, text + ": No valid image attached (shorter than a header (30 of 512 bytes))"},
      {projection1, projection1 + ": No valid image attached (projection 1 is not in the catalogue)"},
      {projection10,
       projection10 + ": No valid image attached (projection 10 is not in the catalogue)"},
      {truncated, truncated + ": Read beyond end of file"},
      {dir.path().string(), dir.path().string() + ": is a folder, not an image"},
      {"", "No input image: type its path above, or choose it with \"...\""},
  };
  for (const auto& [path, problem] : cases) {
    form->input_path()->clear();
    // Typed key by key, through every bad path on the way.
    for (const QChar c : QString::fromStdString(path)) {
      QTest::keyClick(form->input_path(), c.toLatin1());
      ASSERT_EQ(form->frameGeometry().size(), size) << "typing " << path;
    }
    ASSERT_TRUE(Settled(*form));
    EXPECT_EQ(form->frameGeometry().size(), size) << path;
    EXPECT_EQ(form->change_button()->geometry(), change) << path;
    EXPECT_TRUE(form->panel()->isVisible()) << path;
    EXPECT_TRUE(form->panel()->problem()->isVisible()) << path;
    EXPECT_EQ(Text(form->panel()->problem()), problem);
    // A truncated file has a valid header: its scaling is the header's.
    EXPECT_EQ(Text(form->current_scaling()),
              path == truncated ? "Current Slope: 1     Current Intercept: 0" : "")
        << path;
  }
  EXPECT_TRUE(messages.entries.empty());
}

struct ChangeStateCase {
  const char* name;
  const char* slope;
  const char* intercept;
  bool output_is_input;
  const char* reason;  // empty: enabled
};

void PrintTo(const ChangeStateCase& c, std::ostream* os) { *os << c.name; }

const ChangeStateCase kChangeStates[] = {
    {"Numbers", "0.5", "-1", false, ""},
    {"NothingTyped", "", "", false, "Type the new slope and intercept"},
    {"SlopeNotANumber", "0.5x", "-1", false, "'0.5x' is not a valid floating point value"},
    {"InterceptEmpty", "0.5", "", false, "'' is not a valid floating point value"},
    {"ZeroSlope", "0", "1", false, "Floating point division by zero"},
    // 1e-40 is below the smallest Real48 and is held as 0.
    {"SlopeHeldAsZero", "1e-40", "1", false, "Floating point division by zero"},
    {"SlopeTooLarge", "1e39", "1", false, "Floating point overflow"},
    {"OutputIsInput", "0.5", "-1", true, "Ouput file and input file should be different"},
};

class ChangeStateTest : public ChangeTest, public ::testing::WithParamInterface<ChangeStateCase> {};

TEST_P(ChangeStateTest, ChangeIsEnabledOnlyForNumbersAndAnotherOutput) {
  const ChangeStateCase& c = GetParam();
  auto form = StartWith(input, "", "", c.output_is_input ? input : output);
  QTest::keyClicks(form->slope(), QString::fromLatin1(c.slope));
  QTest::keyClicks(form->intercept(), QString::fromLatin1(c.intercept));
  EXPECT_EQ(form->change_button()->isEnabled(), std::string(c.reason).empty());
  EXPECT_EQ(Text(form->change_reason()), c.reason);
  // The reason stands beside "Change" in place of the idle progress bar.
  form->show();
  EXPECT_EQ(form->change_reason()->isVisible(), !std::string(c.reason).empty());
  EXPECT_EQ(form->progress()->isVisible(), std::string(c.reason).empty());
  EXPECT_GT(form->change_reason()->x(), form->change_button()->geometry().right());
  form->change_button()->click();
  EXPECT_EQ(std::filesystem::exists(output), std::string(c.reason).empty());
}

INSTANTIATE_TEST_SUITE_P(Window, ChangeStateTest, ::testing::ValuesIn(kChangeStates),
                         [](const auto& c) { return std::string(c.param.name); });

// "Fit" fills the boxes with the scaling that pentrel --fit and idainfo
// --fit choose for the same image, and the line then shows nothing lost.
TEST_F(WindowTest, FitGivesTheCommandLinesScaling) {
  // Type 100 (2 b - 256), raw 1 .. 199 and one missing pixel: -254 .. 142,
  // 396 wide; finest step 1.565, round step 2 from -254 (-127 steps).
  const std::string input = testkit::WriteImage(dir.file("ramp.img"), Ramp(100, 1, 0));
  WriteSettings(input, "", "", dir.file("out.img"));
  auto form = Start();
  ASSERT_TRUE(Settled(*form));
  ASSERT_TRUE(form->fit_button()->isEnabled());
  form->fit_button()->click();
  EXPECT_EQ(Text(form->slope()), "2");
  EXPECT_EQ(Text(form->intercept()), "-254");
  EXPECT_THAT(Text(form->plan_line()),
              ::testing::HasSubstr("0 of 200 valid pixels (0.0\u00a0%) become missing"));
  EXPECT_TRUE(form->change_button()->isEnabled());

  const auto run =
      testkit::RunProgram(PENTREL_PROGRAM, {"--fit", "--output-dir", dir.file("fitted"), input});
  ASSERT_EQ(run.status, 0) << run.err;
  pentrel::TRecordingMessages silent;
  pentrel::TIdaImg fitted(silent);
  fitted.SetFileName(dir.file("fitted/ramp.img"));
  EXPECT_EQ(pentrel::StrToFloat(Text(form->slope()), '.'), fitted.Current().Slope.Value());
  EXPECT_EQ(pentrel::StrToFloat(Text(form->intercept()), '.'), fitted.Current().Intercept.Value());
  EXPECT_TRUE(messages.entries.empty());
}

TEST_F(WindowTest, DialogsStartInTheFolderOfTheirBox) {
  std::filesystem::create_directories(dir.path() / "in");
  std::filesystem::create_directories(dir.path() / "out");
  const std::string input = testkit::WriteImage(dir.file("in/a.img"), Scaled(100, 0, 0));
  WriteSettings(input, "", "", dir.file("out/b.img"));
  auto form = Start();
  form->input_browse()->click();
  form->output_browse()->click();
  // An output box naming no existing folder: the input's folder.
  form->output_path()->setText(QStringLiteral("/no/such/folder/c.img"));
  form->output_browse()->click();
  ASSERT_EQ(form->seen.size(), 3u);
  EXPECT_EQ(form->seen[0].directory.toStdString(), dir.file("in"));
  EXPECT_EQ(form->seen[1].directory.toStdString(), dir.file("out"));
  EXPECT_EQ(form->seen[2].directory.toStdString(), dir.file("in"));
}

TEST_F(WindowTest, ThePositionIsKept) {
  {
    auto form = Start();
    form->show();
    form->move(37, 41);
    ASSERT_EQ(form->frameGeometry().topLeft(), QPoint(37, 41));
    EXPECT_TRUE(form->close());
  }
  const auto state = pentrel::LoadWindowState(ini);
  EXPECT_EQ(state.left, 37);
  EXPECT_EQ(state.top, 41);
  auto form = Start();
  form->show();
  EXPECT_EQ(form->frameGeometry().topLeft(), QPoint(37, 41));
}

// Neighbouring bars meet: no background column between them at any width
// (a 1-pixel gap showed at raw 128 at some widths).
TEST_F(WindowTest, HistogramBarsLeaveNoGap) {
  // Every valid raw value equally often: one flat run of bars. Type 200
  // (slope 1) is valid from byte 0, type 13 (slope 1/256) from byte 2.
  const struct {
    const char* name;
    testkit::TestImage image;
  } cases[] = {
      {"from byte 0", Scaled(200, 1, 0).Raster(2, 254, [](int, int c) { return c; })},
      {"from byte 2", Scaled(13, 0, 0).Raster(2, 252, [](int, int c) { return c + 2; })},
  };
  for (const auto& c : cases) {
    const std::string input = testkit::WriteImage(dir.file("flat.img"), c.image);
    WriteSettings(input, "", "", "");
    auto form = Start();
    form->show();
    ASSERT_TRUE(Settled(*form)) << c.name;
    const QRgb bar = QColor(110, 110, 110).rgb();
    for (int width = 703; width <= 1003; width += 13) {
      form->resize(width, form->height());
      const QImage image = form->panel()->histogram()->grab().toImage();
      // The row just above the axis line: the bars' lowest row.
      int row = -1;
      for (int y = image.height() - 1; y >= 0 && row < 0; --y)
        for (int x = 0; x < image.width(); ++x)
          if (image.pixel(x, y) == bar) {
            row = y;
            break;
          }
      ASSERT_GE(row, 0) << c.name << ": no bar at width " << width;
      int first = -1, last = -1;
      for (int x = 0; x < image.width(); ++x) {
        if (image.pixel(x, row) != bar) continue;
        if (first < 0) first = x;
        last = x;
      }
      int gaps = 0;
      for (int x = first; x <= last; ++x) gaps += image.pixel(x, row) != bar ? 1 : 0;
      EXPECT_EQ(gaps, 0) << c.name << ", width " << width;
      // The bars start at the plot's margin of 8 columns, less half a bar
      // (at most 2 columns at these widths), and end as far from the right.
      EXPECT_GE(first, 6) << c.name << ", width " << width;
      EXPECT_LE(last, image.width() - 7) << c.name << ", width " << width;
    }
  }
}

using pentrel::DetailedRecording;

TEST_F(ChangeTest, TheCompletionBoxAddsTheOutcomeCounts) {
  DetailedRecording detailed;
  auto form = std::make_unique<ScriptedForm>(detailed, ini);
  form->input_path()->setText(QString::fromStdString(input));
  form->slope()->setText(QStringLiteral("4"));
  form->intercept()->setText(QStringLiteral("-256"));
  form->output_path()->setText(QString::fromStdString(output));
  form->change_button()->click();
  EXPECT_EQ(detailed.entries,
            (std::vector<Entry>{{Entry::kInformation, "Image " + output + " created"}}));
  // Type 100 keeps 2 and -256, so the output becomes type 200, said first.
  // The 600 pixels hold 0 .. 87 three times and 88 .. 255 twice. The
  // physical value 2b - 256 becomes 4 round(b / 2) - 256: even raw values
  // (44 × 3 + 84 × 2 = 300) are kept, odd ones change by 2.
  EXPECT_EQ(
      detailed.details,
      (std::vector<std::string>{output + " written as type 200: type 100 keeps a fixed scaling\n"
                                         "Kept: 300\nRounded: 300\nBelow range: 0\nAbove range: 0\n"
                                         "Was missing: 0\nMax. change: 2"}));
}

// Slope 1 and intercept 0 give the range 0 .. 253. The physical value
// 2b - 256 lies below it for b < 128 (0 .. 87 three times, 88 .. 127 twice:
// 344 pixels) and above it for b = 255 (254, twice): 346 of the 600 valid
// pixels, 57.7 %.
TEST_F(ChangeTest, AConversionThatLosesPixelsEndsWithAWarning) {
  DetailedRecording detailed;
  auto form = std::make_unique<ScriptedForm>(detailed, ini);
  form->input_path()->setText(QString::fromStdString(input));
  form->slope()->setText(QStringLiteral("1"));
  form->intercept()->setText(QStringLiteral("0"));
  form->output_path()->setText(QString::fromStdString(output));
  form->change_button()->click();
  EXPECT_TRUE(detailed.entries.empty());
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

// Change over a file that exists asks first, naming it, Yes or No with
// No the default; No leaves the file and everything else as it was.
TEST_F(ChangeTest, ReplacingAFileAsksFirst) {
  const std::vector<std::uint8_t> unrelated(1000, 42);
  testkit::WriteBytes(output, unrelated);
  auto form = StartWith(input, "4", "-256", output);
  form->change_button()->click();
  ASSERT_EQ(form->questions.size(), 1u);
  EXPECT_EQ(form->questions[0].text.toStdString(),
            output + " already exists.\nDo you want to replace it?");
  EXPECT_EQ(form->questions[0].buttons, QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(form->questions[0].default_button, QMessageBox::No);
  EXPECT_EQ(testkit::ReadBytes(output), unrelated);
  EXPECT_TRUE(messages.entries.empty());
  EXPECT_FALSE(std::filesystem::exists(ini));

  form->reply = QMessageBox::Yes;
  form->change_button()->click();
  EXPECT_EQ(messages.entries,
            (std::vector<Entry>{{Entry::kInformation, "Image " + output + " created"}}));
  EXPECT_EQ(testkit::ReadBytes(output).size(), 512u + 600u);
}

// "Keep title" sits beside "Show analysis", as wide as its text, and its
// state is kept with the boxes.
TEST_F(WindowTest, KeepTitleIsACheckBoxKeptInTheSettings) {
  {
    auto form = Start();
    const QCheckBox* box = form->keep_title();
    EXPECT_EQ(box->text(), "Keep title");
    EXPECT_EQ(box->pos(), QPoint(136, 214));
    EXPECT_GT(box->x(), form->panel_toggle()->geometry().right());
    EXPECT_GE(box->width(), box->fontMetrics().horizontalAdvance(box->text()));
    EXPECT_FALSE(box->isChecked());
    form->keep_title()->click();
    EXPECT_TRUE(form->close());
  }
  EXPECT_TRUE(pentrel::LoadKeepTitle(ini));
  auto form = Start();
  EXPECT_TRUE(form->keep_title()->isChecked());
}

// The longest plan line, with the change of type, wraps within its place
// at the window's first width: no text is cut at the right or the bottom.
TEST_F(WindowTest, ThePlanLineWrapsWithinItsPlace) {
  testkit::TestImage hundredths = Scaled(6, 0, 0);
  hundredths.Raster(1, 254, [](int, int c) { return c + 2; });
  WriteSettings(testkit::WriteImage(dir.file("t6.img"), hundredths), "0.004", "-0.2", "");
  auto form = Start();
  form->show();
  ASSERT_TRUE(Settled(*form));
  const QLabel* line = form->plan_line();
  EXPECT_THAT(Text(line), ::testing::HasSubstr("written as type 200 (type 6 keeps a fixed scaling)"));
  EXPECT_THAT(Text(line), ::testing::HasSubstr("largest rounding change 0.002;"));
  EXPECT_TRUE(line->wordWrap());
  EXPECT_GT(line->fontMetrics().horizontalAdvance(line->text()), line->width())
      << "a line this long needs more than one row";
  EXPECT_LE(line->heightForWidth(line->width()), line->height());
  EXPECT_LE(line->geometry().right(), form->width());
}

}  // namespace
