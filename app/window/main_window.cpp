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
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <iterator>

#include "pentrel/analysis/analysis.h"
#include "pentrel/conversion/conversion.h"
#include "app/settings/settings.h"
#include "app/window/analysis_panel.h"
#include "app/window/qt_messages.h"
#include "app/window/silent_messages.h"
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

// The current scaling line before any image gives it a text.
const QString kNoScaling = QStringLiteral("Slope");
// The plan line starts beside the slope and intercept boxes.
constexpr int kPlanLineLeft = 248;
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
      input_image_(messages_),
      output_image_(messages_),
      settings_path_(settings_path) {
  CreateWidgets();
  RestoreInputs(initial_input);
}

MainWindow::MainWindow(TMessages& messages, const std::string& settings_path,
                       std::optional<std::string> initial_input, QWidget* parent)
    : QWidget(parent),
      messages_(messages),
      input_image_(messages_),
      output_image_(messages_),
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
               {contact_, contact_->geometry(), Anchor::kRightEdge}};

  // Reading order: each line from left to right, top to bottom.
  QWidget* const tab_order[] = {input_path_,  input_browse_,  slope_,         intercept_,
                                output_path_, output_browse_, change_button_, panel_toggle_};
  for (std::size_t i = 1; i < std::size(tab_order); ++i)
    setTabOrder(tab_order[i - 1], tab_order[i]);

  connect(input_browse_, &QPushButton::clicked, this, &MainWindow::OnInputBrowseClicked);
  connect(output_browse_, &QPushButton::clicked, this, &MainWindow::OnOutputBrowseClicked);
  connect(change_button_, &QPushButton::clicked, this, &MainWindow::OnChangeClicked);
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

  if (FileExists(texts[0])) {
    if (const auto error = Attach(input_image_, texts[0])) {
      messages_.ShowError(*error);
    } else {
      ShowInputScaling(input_image_);
    }
    input_valid_ = input_image_.Status() == TImgStatus::imgValid;
  }
  AnalyseInput();
  UpdatePanelVisibility();

  connect(input_path_, &QLineEdit::textChanged, this, &MainWindow::OnInputPathEdited);
  connect(slope_, &QLineEdit::textChanged, this, &MainWindow::OnScalingEdited);
  connect(intercept_, &QLineEdit::textChanged, this, &MainWindow::OnScalingEdited);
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
  const bool attached = FileExists(path) && !Attach(image, path);
  if (attached) {
    ShowInputScaling(image);
  } else {
    current_scaling_->setText(kNoScaling);
    current_scaling_->adjustSize();
  }
  // An image whose extent cannot be derived is still an image to convert.
  input_valid_ = image.Status() == TImgStatus::imgValid;
  AnalyseInput();
  UpdatePanelVisibility();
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
void MainWindow::OnScalingEdited() { UpdatePlan(); }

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
        text = counted ? ToQString(PlanSummary(*plan)) : kCountingPixels;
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
  panel_->Show(analysis_, plan ? &*plan : nullptr);
}

void MainWindow::OnPanelToggled() { UpdatePanelVisibility(); }

// The panel takes the window's height below the controls; without it the
// window keeps its first height and only grows wider.
void MainWindow::UpdatePanelVisibility() {
  const bool visible = panel_toggle_->isChecked() && input_valid_;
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
    SaveWindowState(settings_path_, {panel_toggle_->isChecked(), width(),
                                     panel_visible_ ? height() : panel_height_});
  } catch (const std::exception& e) {
    messages_.ShowError(e.what());
  }
}

void MainWindow::OnInputBrowseClicked() {
  if (const auto path = Browse(*open_dialog_)) input_path_->setText(ToQString(*path));
}

void MainWindow::OnOutputBrowseClicked() {
  if (const auto path = Browse(*save_dialog_)) output_path_->setText(ToQString(*path));
}

// Each dialog opens on the first filter, whatever the user picked last time.
std::optional<std::string> MainWindow::Browse(QFileDialog& dialog) {
  dialog.selectNameFilter(kImageFilters.front());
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
    const auto result = RunConversion(input_image_, output_image_, request, messages_,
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
    messages_.ShowError(e.what());
  }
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
    return details + "Max. change: " + FloatToStr(plan.max_rounding_change);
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
  if (const QScreen* desktop = screen()) {
    const QRect area = desktop->geometry();
    const QSize outer = size() + frame;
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
