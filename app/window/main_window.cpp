#include "app/window/main_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QPalette>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <iterator>

#include "pentrel/platform/messages.h"
#include "app/presenter/window_layout.h"
#include "app/settings/settings.h"
#include "app/window/analysis_panel.h"
#include "app/window/qt_messages.h"

namespace pentrel {

namespace {

using namespace layout;

const QColor kErrorColour(192, 0, 0);
const QStringList kImageFilters = {QStringLiteral("IDA images (*.i*)"),
                                   QStringLiteral("All Files (*)")};

template <class Widget>
Widget* Placed(Widget* widget, const char* name, const layout::Place& place) {
  widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(place.left, place.top, place.width, place.height);
  return widget;
}

// A label takes the width (and height) of its text.
QLabel* PlaceLabel(QWidget* parent, const char* name, const QString& text,
                   const layout::Place& place) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->move(place.left, place.top);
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

}  // namespace

MainWindow::MainWindow(const std::string& settings_path, std::optional<std::string> initial_input,
                       QWidget* parent)
    : QWidget(parent),
      own_messages_(std::make_unique<QtMessages>(this)),
      messages_(*own_messages_),
      presenter_(*this, messages_, settings_path),
      analysis_(presenter_.reading()) {
  CreateWidgets();
  RestoreInputs(initial_input);
}

MainWindow::MainWindow(TMessages& messages, const std::string& settings_path,
                       std::optional<std::string> initial_input, QWidget* parent)
    : QWidget(parent),
      messages_(messages),
      presenter_(*this, messages_, settings_path),
      analysis_(presenter_.reading()) {
  CreateWidgets();
  RestoreInputs(initial_input);
}

MainWindow::~MainWindow() = default;

void MainWindow::CreateWidgets() {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QString::fromLatin1(kTitle));
  QFont form_font(QStringLiteral("Sans Serif"), kFontPoints);
  form_font.setStyleHint(QFont::SansSerif);
  setFont(form_font);
  first_size_ = QSize(kOuterWidth, kOuterHeight);
  SetSizeLimits();
  resize(first_size_);

  input_label_ = PlaceLabel(this, "Label1", QStringLiteral("IDA image name"), kLabel1);
  input_path_ = Placed(new QLineEdit(this), "Edit1", kEdit1);
  input_browse_ = Placed(new QPushButton(QStringLiteral("..."), this), "Button1", kButton1);
  current_scaling_ = PlaceLabel(this, "Label4", QString(), kLabel4);
  divider_ = Placed(new QFrame(this), "Bevel1", kBevel1);
  divider_->setFrameShape(QFrame::HLine);
  divider_->setFrameShadow(QFrame::Sunken);
  slope_label_ = PlaceLabel(this, "Label2", QStringLiteral("New Slope"), kLabel2);
  slope_ = Placed(new QLineEdit(this), "Edit2", kEdit2);
  intercept_label_ = PlaceLabel(this, "Label3", QStringLiteral("New Intercept"), kLabel3);
  intercept_ = Placed(new QLineEdit(this), "Edit3", kEdit3);
  output_label_ = PlaceLabel(this, "Label5", QStringLiteral("Output Image"), kLabel5);
  output_path_ = Placed(new QLineEdit(this), "Edit4", kEdit4);
  output_browse_ = Placed(new QPushButton(QStringLiteral("..."), this), "Button2", kButton2);
  change_button_ = Placed(new QPushButton(QStringLiteral("Change"), this), "BitBtn1", kBitBtn1);
  progress_ = Placed(new QProgressBar(this), "ProgressBar1", kProgressBar1);
  change_reason_ = Placed(new QLabel(this), "ChangeReason", kChangeReason);
  change_reason_->setTextFormat(Qt::PlainText);
  change_reason_->hide();
  fit_button_ = Placed(new QPushButton(QStringLiteral("Fit"), this), "FitButton", kFit);
  fit_button_->setToolTip(
      QStringLiteral("The scaling that holds every valid pixel of the input: type 200, a round "
                     "step, each value within half a step"));
  fit_button_->setEnabled(false);
  progress_->setRange(0, 100);
  progress_->setValue(0);
  progress_->setTextVisible(false);
  contact_ = new QLabel(QString::fromLatin1(kContactLine), this);
  QFont contact_font = form_font;
  contact_font.setPointSize(kContactFontPoints);
  contact_->setFont(contact_font);
  contact_->setObjectName(QStringLiteral("Label6"));
  contact_->move(kLabel6.left, kLabel6.top);
  contact_->adjustSize();

  plan_line_ = Placed(new QLabel(this), "PlanLine", kPlanLine);
  plan_line_->setWordWrap(true);
  plan_line_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  plan_line_->setTextFormat(Qt::PlainText);
  panel_toggle_ = new QCheckBox(QStringLiteral("Show analysis"), this);
  panel_toggle_->setObjectName(QStringLiteral("PanelToggle"));
  panel_toggle_->move(kPanelToggle.left, kPanelToggle.top);
  panel_toggle_->adjustSize();
  keep_title_ = new QCheckBox(QString::fromLatin1(kKeepTitleText), this);
  keep_title_->setObjectName(QStringLiteral("KeepTitle"));
  keep_title_->setToolTip(QString::fromLatin1(kKeepTitleTip));
  keep_title_->move(kKeepTitle.left, kKeepTitle.top);
  keep_title_->adjustSize();
  panel_ = new AnalysisPanel(this);
  panel_->hide();

  open_dialog_ = MakeFileDialog(this, "OpenDialog1", QFileDialog::AcceptOpen);
  save_dialog_ = MakeFileDialog(this, "SaveDialog1", QFileDialog::AcceptSave);

  for (const auto& [widget, place] : {std::pair<QWidget*, layout::Place>{input_path_, kEdit1},
                                      {input_browse_, kButton1},
                                      {divider_, kBevel1},
                                      {plan_line_, kPlanLine},
                                      {output_path_, kEdit4},
                                      {output_browse_, kButton2},
                                      {progress_, kProgressBar1},
                                      {change_reason_, kChangeReason},
                                      {contact_, kLabel6}})
    anchored_.push_back({widget, widget->geometry(), place.anchor});

  // Reading order: each line from left to right, top to bottom.
  QWidget* const tab_order[] = {input_path_,    input_browse_,  slope_,
                                intercept_,     fit_button_,    output_path_,
                                output_browse_, change_button_, panel_toggle_,
                                keep_title_};
  for (std::size_t i = 1; i < std::size(tab_order); ++i)
    setTabOrder(tab_order[i - 1], tab_order[i]);

  connect(input_browse_, &QPushButton::clicked, this,
          [this] { presenter_.Browse(FileDialog::kOpenInput); });
  connect(output_browse_, &QPushButton::clicked, this,
          [this] { presenter_.Browse(FileDialog::kSaveOutput); });
  connect(change_button_, &QPushButton::clicked, this, [this] { presenter_.Change(); });
  connect(fit_button_, &QPushButton::clicked, this, [this] { presenter_.Fit(); });
}

// The interactive start: the boxes of the last run, the scaling of the input
// image if one is there, and the window's size and panel as they were left.
void MainWindow::RestoreInputs(const std::optional<std::string>& initial_input) {
  const WindowState state = presenter_.Start(initial_input);
  panel_toggle_->setChecked(state.panel_shown);
  kept_width_ = state.width;
  panel_height_ = state.height;
  if (state.left && state.top) kept_position_ = QPoint(*state.left, *state.top);
  UpdatePanelVisibility();

  for (const Box box : {Box::kInput, Box::kSlope, Box::kIntercept, Box::kOutput}) {
    connect(BoxWidget(box), &QLineEdit::textChanged, this,
            [this, box](const QString& text) { presenter_.Edited(box, text.toStdString()); });
  }
  connect(panel_toggle_, &QCheckBox::toggled, this, &MainWindow::OnPanelToggled);
  connect(keep_title_, &QCheckBox::toggled, this,
          [this](bool keep) { presenter_.KeepTitleChanged(keep); });
}

QLineEdit* MainWindow::BoxWidget(Box box) const {
  switch (box) {
    case Box::kInput:
      return input_path_;
    case Box::kSlope:
      return slope_;
    case Box::kIntercept:
      return intercept_;
    case Box::kOutput:
      return output_path_;
  }
  return nullptr;
}

void MainWindow::SetBox(Box box, const std::string& text) {
  BoxWidget(box)->setText(ToQString(text));
}

void MainWindow::SetLine(Line line, const std::string& text, Tone tone) {
  QLabel* label = line == Line::kCurrentScaling ? current_scaling_ : plan_line_;
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, tone == Tone::kError
                                             ? kErrorColour
                                             : this->palette().color(QPalette::WindowText));
  label->setPalette(palette);
  label->setText(ToQString(text));
  // The scaling line takes the width of its text; the plan line wraps.
  if (line == Line::kCurrentScaling) label->adjustSize();
}

// The reason "Change" is disabled stands beside it, in place of the idle
// progress bar.
void MainWindow::SetChangeState(bool enabled, const std::string& reason) {
  change_button_->setEnabled(enabled);
  change_reason_->setText(ToQString(reason));
  QPalette palette = change_reason_->palette();
  palette.setColor(QPalette::WindowText, kErrorColour);
  change_reason_->setPalette(palette);
  change_reason_->setVisible(!reason.empty());
  progress_->setVisible(reason.empty());
}

void MainWindow::SetFitEnabled(bool enabled) { fit_button_->setEnabled(enabled); }

void MainWindow::ShowPanel(const PanelContent& content) { panel_->Show(content); }

// Only the progress bar is repainted while a conversion runs.
void MainWindow::SetProgress(int position) {
  if (progress_->value() == position) return;
  progress_->setValue(position);
  progress_->repaint();
}

// Each dialog opens on the first filter, whatever the user picked last time.
std::optional<std::string> MainWindow::AskForFile(FileDialog which, const std::string& folder) {
  QFileDialog& dialog = which == FileDialog::kOpenInput ? *open_dialog_ : *save_dialog_;
  dialog.selectNameFilter(kImageFilters.front());
  if (!folder.empty()) dialog.setDirectory(ToQString(folder));
  return ExecuteDialog(dialog);
}

// Yes or No, No the default: Return does not replace a file by accident.
bool MainWindow::ConfirmReplace(const std::string& path) {
  QMessageBox box(QMessageBox::Warning, QApplication::applicationDisplayName(),
                  ToQString(ReplaceQuestion(path)), QMessageBox::Yes | QMessageBox::No, this);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::No);
  return ExecuteQuestion(box) == QMessageBox::Yes;
}

int MainWindow::ExecuteQuestion(QMessageBox& box) { return box.exec(); }

void MainWindow::SetKeepTitle(bool keep) { keep_title_->setChecked(keep); }

// The input is read on Qt's thread pool. The conversion runs here from
// start to end without returning to the event loop, so the window answers
// no clicks or keys meanwhile; only the progress bar is repainted as it
// moves.
void MainWindow::RunWork(WorkKind kind, std::function<std::function<void()>()> work) {
  if (kind == WorkKind::kReading) {
    analysis_.Run(std::move(work));
    return;
  }
  work()();
}

void MainWindow::ReadingChanged(ReadingEvent event) { analysis_.Signal(event); }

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

// Saves the boxes and the window's state; the window closes even when that
// fails.
void MainWindow::SaveInputs() {
  WindowState state;
  state.panel_shown = panel_toggle_->isChecked();
  state.width = width();
  state.height = panel_visible_ ? height() : panel_height_;
  if (shown_) {
    state.left = frameGeometry().left();
    state.top = frameGeometry().top();
  }
  presenter_.Close(state);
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
