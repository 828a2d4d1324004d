#include "app/window/main_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QPalette>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <iterator>

#include "pentrel/platform/messages.h"
#include "pentrel/analysis/analysis.h"
#include "pentrel/analysis/fit.h"
#include "pentrel/format/real48.h"
#include "pentrel/platform/errors.h"
#include "pentrel/conversion/conversion.h"
#include "app/settings/settings.h"
#include "app/window/analysis_panel.h"
#include "app/window/qt_messages.h"
#include "pentrel/platform/file.h"
#include "pentrel/platform/text.h"

namespace pentrel {

namespace {

// The outer size of the window, its frame included.
constexpr int kOuterWidth = 703;
constexpr int kOuterHeight = 261;

// A sans-serif font stands in for the 8-point MS Sans Serif of the design;
// the contact line is a point larger.
constexpr int kFontPoints = 8;
constexpr int kContactFontPoints = 9;

// The current scaling line while the input box names no valid image: empty,
// since any number there would not be the input's.
const QString kNoScaling;
// The "Fit" button stands beside the slope and intercept boxes, the plan
// line beside it.
constexpr int kFitLeft = 248;
constexpr int kPlanLineLeft = 296;
const QString kNoInput =
    QStringLiteral("No input image: type its path above, or choose it with \"...\"");
const QString kNoScalingTyped = QStringLiteral("Type the new slope and intercept");
const QColor kErrorColour(192, 0, 0);
const QString kCountingPixels = QStringLiteral("Counting the pixels of the input ...");
// The analysis panel lies below the controls: its top, and the heights it
// has at least and at first.
constexpr int kPanelTop = 236;
constexpr int kPanelMinHeight = 160;
constexpr int kPanelDefaultHeight = 320;

const QString kContactLine = QStringLiteral("pentrel@x.test");
const QStringList kImageFilters = {QStringLiteral("IDA images (*.i*)"),
                                   QStringLiteral("All Files (*)")};

template <class Widget>
Widget* Place(Widget* widget, const char* name, int left, int top, int width, int height) {
  widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(left, top, width, height);
  return widget;
}

// A label takes the width (and height) of its text.
QLabel* PlaceLabel(QWidget* parent, const char* name, const QString& text, int left, int top) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->move(left, top);
  label->adjustSize();
  return label;
}

QFileDialog* MakeFileDialog(QWidget* parent, const char* name, QFileDialog::AcceptMode mode) {
  auto* dialog = new QFileDialog(parent);
  dialog->setObjectName(QString::fromLatin1(name));
  dialog->setAcceptMode(mode);
  dialog->setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                      : QFileDialog::AnyFile);
  dialog->setNameFilters(kImageFilters);
  return dialog;
}

QString ToQString(const std::string& text) { return QString::fromStdString(text); }

// The plan line wraps only between words: a percentage stays whole.
QString PlanLineText(const std::string& summary) {
  QString text = ToQString(summary);
  text.replace(QStringLiteral(" %"), QStringLiteral("\u00a0%"));
  return text;
}

}  // namespace

// Messages that name a file before each error while one is set: the
// conversion and its image components report an input that is no image
// through their messages.
class MainWindow::FileNamingMessages : public TMessages, public DetailedInformation {
 public:
  explicit FileNamingMessages(TMessages& inner) : inner_(inner) {}
  void SetFile(std::string file) { file_ = std::move(file); }
  void ShowError(const std::string& text) override {
    inner_.ShowError(file_.empty() ? text : file_ + ": " + text);
  }
  void ShowInformation(const std::string& text) override { inner_.ShowInformation(text); }
  void ShowInformation(const std::string& text, const std::string& details) override {
    if (auto* detailed = dynamic_cast<DetailedInformation*>(&inner_))
      detailed->ShowInformation(text, details);
    else
      inner_.ShowInformation(text);
  }
  void ShowWarning(const std::string& text, const std::string& details) override {
    if (auto* detailed = dynamic_cast<DetailedInformation*>(&inner_))
      detailed->ShowWarning(text, details);
    else
      inner_.ShowInformation(text);
  }
  TCursor Cursor() const override { return inner_.Cursor(); }
  void SetCursor(TCursor cursor) override { inner_.SetCursor(cursor); }
  void ConsoleLine(const std::string& text) override { inner_.ConsoleLine(text); }

 private:
  TMessages& inner_;
  std::string file_;
};

namespace {

// Why the slope and intercept texts cannot be converted with, checked as
// the conversion checks them: the slope text, its Real48, the intercept
// text, its Real48, then a slope that Real48 holds as 0.
std::optional<std::string> NumberProblem(const std::string& slope, const std::string& intercept) {
  if (slope.empty() && intercept.empty()) return kNoScalingTyped.toStdString();
  try {
    const Real48 held = Real48::FromValue(StrToFloat(slope));
    Real48::FromValue(StrToFloat(intercept));
    if (held.Value() == 0) throw EZeroDivide();
  } catch (const std::exception& e) {
    return e.what();
  }
  return std::nullopt;
}

// Attaches `image` to the file at `path`; the error that stopped it, or why
// the extent of the image could not be derived, or nothing.
std::optional<std::string> Attach(TIdaImg& image, const std::string& path) {
  try {
    image.SetFileName(path);
  } catch (const std::exception& e) {
    return e.what();
  }
  if (!image.ExtentError().empty()) return image.ExtentError();
  return std::nullopt;
}

}  // namespace

MainWindow::MainWindow(const std::string& settings_path, std::optional<std::string> initial_input,
                       QWidget* parent)
    : QWidget(parent),
      own_messages_(std::make_unique<QtMessages>(this)),
      messages_(*own_messages_),
      image_messages_(std::make_unique<FileNamingMessages>(messages_)),
      input_image_(*image_messages_),
      output_image_(*image_messages_),
      settings_path_(settings_path) {
  CreateWidgets();
  RestoreInputs(initial_input);
}

MainWindow::MainWindow(TMessages& messages, const std::string& settings_path,
                       std::optional<std::string> initial_input, QWidget* parent)
    : QWidget(parent),
      messages_(messages),
      image_messages_(std::make_unique<FileNamingMessages>(messages_)),
      input_image_(*image_messages_),
      output_image_(*image_messages_),
      settings_path_(settings_path) {
  CreateWidgets();
  RestoreInputs(initial_input);
}

MainWindow::~MainWindow() = default;

void MainWindow::CreateWidgets() {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Pentrel for IDA images"));
  QFont form_font(QStringLiteral("Sans Serif"), kFontPoints);
  form_font.setStyleHint(QFont::SansSerif);
  setFont(form_font);
  first_size_ = QSize(kOuterWidth, kOuterHeight);
  SetSizeLimits();
  resize(first_size_);

  input_label_ = PlaceLabel(this, "Label1", QStringLiteral("IDA image name"), 16, 16);
  input_path_ = Place(new QLineEdit(this), "Edit1", 112, 12, 513, 21);
  input_browse_ = Place(new QPushButton(QStringLiteral("..."), this), "Button1", 640, 10, 41, 25);
  current_scaling_ = PlaceLabel(this, "Label4", kNoScaling, 16, 45);
  divider_ = Place(new QFrame(this), "Bevel1", 16, 72, 665, 4);
  divider_->setFrameShape(QFrame::HLine);
  divider_->setFrameShadow(QFrame::Sunken);
  slope_label_ = PlaceLabel(this, "Label2", QStringLiteral("New Slope"), 16, 98);
  slope_ = Place(new QLineEdit(this), "Edit2", 112, 94, 121, 21);
  intercept_label_ = PlaceLabel(this, "Label3", QStringLiteral("New Intercept"), 16, 128);
  intercept_ = Place(new QLineEdit(this), "Edit3", 112, 124, 121, 21);
  output_label_ = PlaceLabel(this, "Label5", QStringLiteral("Output Image"), 16, 160);
  output_path_ = Place(new QLineEdit(this), "Edit4", 112, 156, 513, 21);
  output_browse_ = Place(new QPushButton(QStringLiteral("..."), this), "Button2", 640, 154, 41, 25);
  change_button_ =
      Place(new QPushButton(QStringLiteral("Change"), this), "BitBtn1", 16, 184, 75, 25);
  progress_ = Place(new QProgressBar(this), "ProgressBar1", 112, 188, 513, 16);
  change_reason_ = Place(new QLabel(this), "ChangeReason", 112, 186, 513, 20);
  change_reason_->setTextFormat(Qt::PlainText);
  change_reason_->hide();
  fit_button_ =
      Place(new QPushButton(QStringLiteral("Fit"), this), "FitButton", kFitLeft, 107, 41, 25);
  fit_button_->setToolTip(
      QStringLiteral("The scaling that holds every valid pixel of the input: type 200, a round "
                     "step, each value within half a step"));
  fit_button_->setEnabled(false);
  progress_->setRange(0, 100);
  progress_->setValue(0);
  progress_->setTextVisible(false);
  contact_ = new QLabel(kContactLine, this);
  QFont contact_font = form_font;
  contact_font.setPointSize(kContactFontPoints);
  contact_->setFont(contact_font);
  contact_->setObjectName(QStringLiteral("Label6"));
  contact_->move(584, 216);
  contact_->adjustSize();

  // The line beside the slope and intercept boxes, up to the right edge;
  // a long text wraps within the height of the two boxes.
  plan_line_ = Place(new QLabel(this), "PlanLine", kPlanLineLeft, 94, 681 - kPlanLineLeft, 51);
  plan_line_->setWordWrap(true);
  plan_line_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  plan_line_->setTextFormat(Qt::PlainText);
  panel_toggle_ = new QCheckBox(QStringLiteral("Show analysis"), this);
  panel_toggle_->setObjectName(QStringLiteral("PanelToggle"));
  panel_toggle_->move(16, 214);
  panel_toggle_->adjustSize();
  panel_ = new AnalysisPanel(this);
  panel_->hide();

  open_dialog_ = MakeFileDialog(this, "OpenDialog1", QFileDialog::AcceptOpen);
  save_dialog_ = MakeFileDialog(this, "SaveDialog1", QFileDialog::AcceptSave);

  anchored_ = {{input_path_, input_path_->geometry(), Anchor::kStretch},
               {input_browse_, input_browse_->geometry(), Anchor::kRightEdge},
               {divider_, divider_->geometry(), Anchor::kStretch},
               {plan_line_, plan_line_->geometry(), Anchor::kStretch},
               {output_path_, output_path_->geometry(), Anchor::kStretch},
               {output_browse_, output_browse_->geometry(), Anchor::kRightEdge},
               {progress_, progress_->geometry(), Anchor::kStretch},
               {change_reason_, change_reason_->geometry(), Anchor::kStretch},
               {contact_, contact_->geometry(), Anchor::kRightEdge}};

  // Reading order: each line from left to right, top to bottom.
  QWidget* const tab_order[] = {input_path_,    input_browse_,  slope_,
                                intercept_,     fit_button_,    output_path_,
                                output_browse_, change_button_, panel_toggle_};
  for (std::size_t i = 1; i < std::size(tab_order); ++i)
    setTabOrder(tab_order[i - 1], tab_order[i]);

  connect(input_browse_, &QPushButton::clicked, this, &MainWindow::OnInputBrowseClicked);
  connect(output_browse_, &QPushButton::clicked, this, &MainWindow::OnOutputBrowseClicked);
  connect(change_button_, &QPushButton::clicked, this, &MainWindow::OnChangeClicked);
  connect(fit_button_, &QPushButton::clicked, this, &MainWindow::OnFitClicked);
}

// The interactive start: the boxes of the last run, the scaling of the input
// image if one is there, and the window's size and panel as they were left.
void MainWindow::RestoreInputs(const std::optional<std::string>& initial_input) {
  auto texts = LoadSettings(settings_path_);
  if (initial_input) texts[0] = *initial_input;
  input_path_->setText(ToQString(texts[0]));
  slope_->setText(ToQString(texts[1]));
  intercept_->setText(ToQString(texts[2]));
  output_path_->setText(ToQString(texts[3]));

  const WindowState state = LoadWindowState(settings_path_);
  panel_toggle_->setChecked(state.panel_shown);
  kept_width_ = state.width;
  panel_height_ = state.height;
  if (state.left && state.top) kept_position_ = QPoint(*state.left, *state.top);

  std::optional<std::string> attach_error;
  if (FileExists(texts[0])) {
    attach_error = Attach(input_image_, texts[0]);
    // The box names the file the message is about.
    if (attach_error) messages_.ShowError(texts[0] + ": " + *attach_error);
    input_valid_ = input_image_.Status() == TImgStatus::imgValid;
    if (input_valid_) ShowInputScaling(input_image_);
  }
  UpdateInputProblem(input_valid_ ? std::nullopt : attach_error);
  AnalyseInput();
  UpdatePanelVisibility();
  UpdateChangeState();

  connect(input_path_, &QLineEdit::textChanged, this, &MainWindow::OnInputPathEdited);
  connect(slope_, &QLineEdit::textChanged, this, &MainWindow::OnScalingEdited);
  connect(intercept_, &QLineEdit::textChanged, this, &MainWindow::OnScalingEdited);
  connect(output_path_, &QLineEdit::textChanged, this, &MainWindow::UpdateChangeState);
  connect(panel_toggle_, &QCheckBox::toggled, this, &MainWindow::OnPanelToggled);
  connect(&analysis_, &InputAnalysis::LookReady, this, &MainWindow::UpdatePlan);
  connect(&analysis_, &InputAnalysis::CountsReady, this, &MainWindow::UpdatePlan);
}

void MainWindow::ShowInputScaling(const TIdaImg& image) {
  current_scaling_->setText(
      ToQString("Current Slope: " + FloatToStr(image.GetSlope()) +
                "     Current Intercept: " + FloatToStr(image.GetIntercept())));
  current_scaling_->adjustSize();
}

// The current scaling line follows the input box: it shows what attaching
// the named file gives, as at the start, but a file that cannot be attached
// is not reported while the user types.
void MainWindow::OnInputPathEdited() {
  SilentMessages silent;
  TIdaImg image(silent);
  const std::string path = input_path_->text().toStdString();
  const std::optional<std::string> error =
      FileExists(path) ? Attach(image, path) : std::optional<std::string>();
  // An image whose extent cannot be derived is still an image to convert,
  // and its scaling is the header's.
  input_valid_ = image.Status() == TImgStatus::imgValid;
  if (input_valid_) {
    ShowInputScaling(image);
  } else {
    current_scaling_->setText(kNoScaling);
    current_scaling_->adjustSize();
  }
  UpdateInputProblem(input_valid_ ? std::nullopt : error);
  AnalyseInput();
  UpdatePanelVisibility();
  UpdateChangeState();
}

// What the panel says in place of the image when the input box names none:
// the path and the system's text for it.
void MainWindow::UpdateInputProblem(const std::optional<std::string>& attach_error) {
  fit_button_->setEnabled(input_valid_);
  input_problem_.clear();
  if (input_valid_) return;
  const std::string path = input_path_->text().toStdString();
  if (path.empty()) {
    input_problem_ = kNoInput;
    return;
  }
  std::error_code ec;
  std::string text;
  if (attach_error)
    text = *attach_error;
  else if (std::filesystem::is_directory(path, ec))
    text = "is a folder, not an image";
  else if (!FileExists(path))
    text = InOutErrorText(io_code::kFileNotFound);
  else
    text = "No valid image attached";
  input_problem_ = ToQString(path + ": " + text);
}

// A valid input image is read for the panel and the plan line; anything
// else leaves them empty.
void MainWindow::AnalyseInput() {
  if (input_valid_)
    analysis_.Request(input_path_->text().toStdString());
  else
    analysis_.Clear();
  UpdatePlan();
}

// The line beside the boxes says, as the user types, what converting with
// the typed texts would do to the input image, or why they cannot be used;
// the panel marks the pixels that would become missing. Until every pixel
// is counted the plan is made from the quick-look's pixels, which marks the
// same values, and the line waits for the exact counts.
void MainWindow::OnScalingEdited() {
  UpdatePlan();
  UpdateChangeState();
}

// "Change" converts only texts that are numbers, into another file than
// the input; otherwise it is disabled and the reason stands beside it, in
// place of the idle progress bar.
void MainWindow::UpdateChangeState() {
  std::optional<std::string> problem =
      NumberProblem(slope_->text().toStdString(), intercept_->text().toStdString());
  if (!problem && SameFile(input_path_->text().toStdString(), output_path_->text().toStdString()))
    problem = kSameFileMessage;
  change_button_->setEnabled(!problem);
  change_reason_->setText(problem ? ToQString(*problem) : QString());
  QPalette palette = change_reason_->palette();
  palette.setColor(QPalette::WindowText, kErrorColour);
  change_reason_->setPalette(palette);
  change_reason_->setVisible(problem.has_value());
  progress_->setVisible(!problem);
}

// The scaling that holds every valid pixel of the input, from the counts of
// the panel when they are in, otherwise counted now.
void MainWindow::OnFitClicked() {
  const std::string path = input_path_->text().toStdString();
  try {
    const auto& look = analysis_.look();
    const auto& counts = analysis_.counts();
    TIdaHeader current;
    TRawHistogram histogram{};
    if (analysis_.path() == path && look && look->error.empty() && counts &&
        counts->error.empty()) {
      current = look->current;
      histogram = counts->histogram;
    } else {
      SilentMessages silent;
      TIdaImg image(silent);
      image.SetFileName(path);
      if (image.Status() != TImgStatus::imgValid) throw Exception("No valid image attached");
      current = image.Current();
      histogram = ReadHistogram(image);
    }
    const auto range = ValidValueRange(current, histogram);
    if (!range) throw Exception("no valid pixel to fit");
    const FittedScaling fit = FitScaling(*range, FitStep::kRound);
    slope_->setText(ToQString(FitText(fit.slope)));
    intercept_->setText(ToQString(FitText(fit.intercept)));
  } catch (const std::exception& e) {
    messages_.ShowError(path + ": " + e.what());
  }
}

void MainWindow::UpdatePlan() {
  const std::string slope = slope_->text().toStdString();
  const std::string intercept = intercept_->text().toStdString();
  const auto& look = analysis_.look();
  const auto& counts = analysis_.counts();
  const bool read = look && look->error.empty();
  const bool counted = read && counts && counts->error.empty();
  std::optional<TScalingPlan> plan;
  QString text;
  bool error = false;
  if (!slope.empty() || !intercept.empty()) {
    try {
      if (read) {
        plan = PlanScaling(look->current, counted ? counts->histogram : SampleHistogram(look->look),
                           slope, intercept);
        text = counted ? PlanLineText(PlanSummary(*plan)) : kCountingPixels;
      } else {
        StrToFloat(slope);
        StrToFloat(intercept);
      }
    } catch (const std::exception& e) {
      text = ToQString(e.what());
      error = true;
    }
  }
  QPalette palette = plan_line_->palette();
  palette.setColor(QPalette::WindowText,
                   error ? kErrorColour : this->palette().color(QPalette::WindowText));
  plan_line_->setPalette(palette);
  plan_line_->setText(text);
  if (!input_valid_)
    panel_->ShowProblem(input_problem_);
  else
    panel_->Show(analysis_, plan ? &*plan : nullptr);
}

void MainWindow::OnPanelToggled() { UpdatePanelVisibility(); }

// The panel takes the window's height below the controls; without it the
// window keeps its first height and only grows wider.
void MainWindow::UpdatePanelVisibility() {
  const bool visible = panel_toggle_->isChecked();
  if (visible == panel_visible_) return;
  panel_visible_ = visible;
  if (!visible) panel_height_ = height();
  SetSizeLimits();
  resize(width(), visible ? PanelWindowHeight() : first_size_.height());
  panel_->setVisible(visible);
  LayOut();
  if (visible) KeepOnScreen();
}

// A window that grew below the bottom of the screen moves up, as far as the
// screen's top.
void MainWindow::KeepOnScreen() {
  const QScreen* desktop = screen();
  if (!shown_ || desktop == nullptr) return;
  const QRect area = desktop->availableGeometry();
  const QRect outer = frameGeometry();
  if (outer.bottom() <= area.bottom()) return;
  move(x(),
       std::max(area.top(), area.bottom() + 1 - outer.height()));  // a window moves by its frame
}

// The window is never smaller than at first; without the panel it keeps its
// first height.
void MainWindow::SetSizeLimits() {
  setMinimumSize(first_size_.width(),
                 panel_visible_ ? kPanelTop + kPanelMinHeight : first_size_.height());
  setMaximumHeight(panel_visible_ ? QWIDGETSIZE_MAX : first_size_.height());
}

// The height with the panel: as the user left it, or the first panel height.
int MainWindow::PanelWindowHeight() const {
  return panel_height_ >= kPanelTop + kPanelMinHeight ? panel_height_
                                                      : kPanelTop + kPanelDefaultHeight;
}

void MainWindow::LayOut() {
  const int extra = width() - first_size_.width();
  for (const Anchored& a : anchored_) {
    QRect r = a.first;
    if (a.anchor == Anchor::kStretch)
      r.setWidth(a.first.width() + extra);
    else
      r.moveLeft(a.first.left() + extra);
    a.widget->setGeometry(r);
  }
  panel_->setGeometry(16, kPanelTop, width() - 32, std::max(0, height() - kPanelTop - 8));
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  LayOut();
  QWidget::resizeEvent(event);
}

std::array<std::string, 4> MainWindow::BoxTexts() const {
  return {input_path_->text().toStdString(), slope_->text().toStdString(),
          intercept_->text().toStdString(), output_path_->text().toStdString()};
}

// Saves the boxes and the window's state; the window closes even when that
// fails.
void MainWindow::SaveInputs() {
  try {
    SaveSettings(settings_path_, BoxTexts());
    WindowState state;
    state.panel_shown = panel_toggle_->isChecked();
    state.width = width();
    state.height = panel_visible_ ? height() : panel_height_;
    if (shown_) {
      state.left = frameGeometry().left();
      state.top = frameGeometry().top();
    }
    SaveWindowState(settings_path_, state);
  } catch (const std::exception& e) {
    messages_.ShowError(e.what());
  }
}

void MainWindow::OnInputBrowseClicked() {
  if (const auto path = Browse(*open_dialog_, *input_path_)) input_path_->setText(ToQString(*path));
}

void MainWindow::OnOutputBrowseClicked() {
  if (const auto path = Browse(*save_dialog_, *output_path_))
    output_path_->setText(ToQString(*path));
}

// Each dialog opens on the first filter, whatever the user picked last time,
// in the folder of the path in its box, else in the input image's folder.
std::optional<std::string> MainWindow::Browse(QFileDialog& dialog, const QLineEdit& box) {
  dialog.selectNameFilter(kImageFilters.front());
  const auto folder_of = [](const QString& text) -> std::optional<std::filesystem::path> {
    if (text.isEmpty()) return std::nullopt;
    std::error_code ec;
    const std::filesystem::path path = std::filesystem::absolute(text.toStdString(), ec);
    if (ec) return std::nullopt;
    if (std::filesystem::is_directory(path, ec)) return path;
    if (std::filesystem::is_directory(path.parent_path(), ec)) return path.parent_path();
    return std::nullopt;
  };
  auto folder = folder_of(box.text());
  if (!folder) folder = folder_of(input_path_->text());
  if (folder) dialog.setDirectory(QString::fromStdString(folder->string()));
  return ExecuteDialog(dialog);
}

// The conversion runs here from start to end without returning to the event
// loop, so the window answers no clicks or keys meanwhile; only the progress
// bar is repainted as it moves.
void MainWindow::OnChangeClicked() {
  const TConversionRequest request{input_path_->text().toStdString(),
                                   output_path_->text().toStdString(), slope_->text().toStdString(),
                                   intercept_->text().toStdString()};
  if (SameFile(request.input_path, request.output_path)) {
    messages_.ShowInformation(kSameFileMessage);
    return;
  }
  messages_.SetCursor(TCursor::crHourGlass);
  try {
    SaveSettings(settings_path_, BoxTexts());
  } catch (const std::exception& e) {
    messages_.SetCursor(TCursor::crDefault);
    messages_.ShowError(e.what());
    return;
  }
  try {
    image_messages_->SetFile(request.input_path);
    struct Forget {
      FileNamingMessages& messages;
      ~Forget() { messages.SetFile({}); }
    } forget{*image_messages_};
    const auto result = RunConversion(input_image_, output_image_, request, *image_messages_,
                                      [this](int position) { SetProgress(position); });
    if (result == TConversionResult::kCompleted) {
      const std::string text = "Image " + request.output_path + " created";
      auto* detailed = dynamic_cast<DetailedInformation*>(&messages_);
      std::string details = detailed != nullptr ? OutcomeDetails(request) : std::string();
      // Below the unchanged text: the change of type first, then the valid
      // pixels the conversion turned missing, then the counts. A loss makes
      // the box a warning.
      const std::string lost = LostPixelsNote(result, request.output_path);
      for (const std::string& note : {lost, TypeChangeNote(result, request.output_path)}) {
        if (detailed != nullptr && !note.empty())
          details = note + (details.empty() ? "" : "\n" + details);
      }
      if (details.empty())
        messages_.ShowInformation(text);
      else if (!lost.empty())
        detailed->ShowWarning(text, details);
      else
        detailed->ShowInformation(text, details);
    }
  } catch (const std::exception& e) {
    messages_.ShowError(ErrorWithFile(e, request));
  }
}

// An error of the conversion with the file it concerns before it: none for
// the numbers or a text that names its file already; the input when it
// could not be attached or read; the output otherwise.
std::string MainWindow::ErrorWithFile(const std::exception& error,
                                      const TConversionRequest& request) const {
  const std::string text = error.what();
  if (dynamic_cast<const EConvertError*>(&error) != nullptr ||
      dynamic_cast<const EMathError*>(&error) != nullptr ||
      text.starts_with(request.input_path + ": ") || text.starts_with(request.output_path + ": ") ||
      text == kSameFileMessage)
    return text;
  const bool input = input_image_.Status() != TImgStatus::imgValid ||
                     text == InOutErrorText(io_code::kReadBeyondEof) ||
                     // Opening the input for pixel access asks for write access.
                     (text == InOutErrorText(io_code::kAccessDenied) &&
                      ::access(request.input_path.c_str(), W_OK) != 0);
  return (input ? request.input_path : request.output_path) + ": " + text;
}

// What the conversion did to the pixels, counted from the input as it is
// now; nothing when the input cannot be read again.
std::string MainWindow::OutcomeDetails(const TConversionRequest& request) {
  try {
    const TScalingPlan plan = PlanScaling(input_image_.Current(), ReadHistogram(input_image_),
                                          request.slope_text, request.intercept_text);
    std::string details;
    const std::pair<const char*, std::uint64_t> counts[] = {{"Kept", plan.kept},
                                                            {"Rounded", plan.rounded},
                                                            {"Below range", plan.below},
                                                            {"Above range", plan.above},
                                                            {"Was missing", plan.already_missing}};
    for (const auto& [name, count] : counts)
      details += std::string(name) + ": " + std::to_string(count) + "\n";
    return details + "Max. change: " + FloatToStr(ShownRoundingChange(plan));
  } catch (const std::exception&) {
    return {};
  }
}

void MainWindow::SetProgress(int position) {
  if (progress_->value() == position) return;
  progress_->setValue(position);
  progress_->repaint();
}

std::optional<std::string> MainWindow::ExecuteDialog(QFileDialog& dialog) {
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return files.front().toStdString();
}

// The outer size counts the frame, which the window manager adds and makes
// known only once the window is mapped: the window is placed when it is first
// shown and placed again when its frame becomes known.
void MainWindow::PlaceWindow() {
  const QSize frame = frameGeometry().size() - size();
  first_size_ = QSize(kOuterWidth, kOuterHeight) - frame;
  SetSizeLimits();
  resize(std::max(kept_width_, first_size_.width()),
         panel_visible_ ? PanelWindowHeight() : first_size_.height());
  const QSize outer = size() + frame;
  // Where the user left it, as long as the title bar is on a screen now.
  if (kept_position_) {
    const QRect title(*kept_position_, QSize(outer.width(), std::max(frame.height(), 8)));
    for (const QScreen* desktop : QGuiApplication::screens()) {
      if (desktop->availableGeometry().intersects(title)) {
        move(*kept_position_);
        return;
      }
    }
  }
  if (const QScreen* desktop = screen()) {
    const QRect area = desktop->geometry();
    move(area.x() + (area.width() - outer.width()) / 2,
         area.y() + (area.height() - outer.height()) / 2);
  }
}

// Some window managers make the frame known only after the window has
// moved into it, with no event of its own: the window looks again a few
// times during its first second.
void MainWindow::showEvent(QShowEvent* event) {
  if (!shown_) {
    shown_ = true;
    PlaceWindow();
    for (const int ms : {50, 200, 1000}) QTimer::singleShot(ms, this, &MainWindow::CountFrame);
  }
  QWidget::showEvent(event);
}

void MainWindow::moveEvent(QMoveEvent* event) {
  CountFrame();
  QWidget::moveEvent(event);
}

void MainWindow::CountFrame() {
  if (shown_ && !frame_counted_ && frameGeometry().size() != size()) {
    frame_counted_ = true;
    PlaceWindow();
  }
}

void MainWindow::closeEvent(QCloseEvent* event) {
  SaveInputs();
  QWidget::closeEvent(event);
}

}  // namespace pentrel
