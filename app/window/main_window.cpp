#include "app/window/main_window.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <exception>

#include "pentrel/conversion/conversion.h"
#include "app/settings/settings.h"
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

const QString kContactLine = QStringLiteral("pentrel@x.test");
const QStringList kImageFilters = {QStringLiteral("IDA images (*.i*)"), QStringLiteral("All Files (*)")};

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
  dialog->setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  dialog->setNameFilters(kImageFilters);
  return dialog;
}

QString ToQString(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

MainWindow::MainWindow(const std::string& executable_path, QWidget* parent)
    : QWidget(parent),
      own_messages_(std::make_unique<QtMessages>(this)),
      messages_(*own_messages_),
      input_image_(messages_),
      output_image_(messages_),
      settings_path_(SettingsPath(executable_path)) {
  CreateWidgets();
  RestoreInputs();
}

MainWindow::MainWindow(TMessages& messages, const std::string& executable_path, QWidget* parent)
    : QWidget(parent),
      messages_(messages),
      input_image_(messages_),
      output_image_(messages_),
      settings_path_(SettingsPath(executable_path)) {
  CreateWidgets();
  RestoreInputs();
}

MainWindow::~MainWindow() = default;

void MainWindow::CreateWidgets() {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Pentrel for IDA images"));
  QFont form_font(QStringLiteral("Sans Serif"), kFontPoints);
  form_font.setStyleHint(QFont::SansSerif);
  setFont(form_font);
  resize(kOuterWidth, kOuterHeight);

  input_label_ = PlaceLabel(this, "Label1", QStringLiteral("IDA image name"), 16, 16);
  input_path_ = Place(new QLineEdit(this), "Edit1", 112, 12, 513, 21);
  input_browse_ = Place(new QPushButton(QStringLiteral("..."), this), "Button1", 640, 10, 41, 25);
  current_scaling_ = PlaceLabel(this, "Label4", QStringLiteral("Slope"), 16, 45);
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
  change_button_ = Place(new QPushButton(QStringLiteral("Change"), this), "BitBtn1", 16, 184, 75, 25);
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

  open_dialog_ = MakeFileDialog(this, "OpenDialog1", QFileDialog::AcceptOpen);
  save_dialog_ = MakeFileDialog(this, "SaveDialog1", QFileDialog::AcceptSave);

  // input_path_, slope_, intercept_, input_browse_, change_button_, output_path_, output_browse_.
  setTabOrder(input_path_, slope_);
  setTabOrder(slope_, intercept_);
  setTabOrder(intercept_, input_browse_);
  setTabOrder(input_browse_, change_button_);
  setTabOrder(change_button_, output_path_);
  setTabOrder(output_path_, output_browse_);

  connect(input_browse_, &QPushButton::clicked, this, &MainWindow::OnInputBrowseClicked);
  connect(output_browse_, &QPushButton::clicked, this, &MainWindow::OnOutputBrowseClicked);
  connect(change_button_, &QPushButton::clicked, this, &MainWindow::OnChangeClicked);
}

std::array<std::string, 4> MainWindow::BoxTexts() const {
  return {input_path_->text().toStdString(), slope_->text().toStdString(), intercept_->text().toStdString(),
          output_path_->text().toStdString()};
}

// The interactive start: the boxes of the last run, and the scaling of the
// input image if one is there.
void MainWindow::RestoreInputs() {
  const auto texts = LoadSettings(settings_path_);
  input_path_->setText(ToQString(texts[0]));
  slope_->setText(ToQString(texts[1]));
  intercept_->setText(ToQString(texts[2]));
  output_path_->setText(ToQString(texts[3]));

  if (!FileExists(texts[0])) return;
  try {
    input_image_.SetFileName(texts[0]);
  } catch (const std::exception& e) {
    messages_.ShowError(e.what());
    return;
  }
  // An image whose extent cannot be derived is reported like a file error.
  if (!input_image_.ExtentError().empty()) {
    messages_.ShowError(input_image_.ExtentError());
    return;
  }
  current_scaling_->setText(ToQString("Current Slope: " + FloatToStr(input_image_.GetSlope()) +
                            "     Current Intercept: " + FloatToStr(input_image_.GetIntercept())));
  current_scaling_->adjustSize();
}

// Saves the boxes; the window closes even when that fails.
void MainWindow::SaveInputs() {
  try {
    SaveSettings(settings_path_, BoxTexts());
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
  const TConversionRequest request{input_path_->text().toStdString(), output_path_->text().toStdString(),
                                   slope_->text().toStdString(), intercept_->text().toStdString()};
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
    if (result == TConversionResult::kCompleted)
      messages_.ShowInformation("Image " + request.output_path + " created");
  } catch (const std::exception& e) {
    messages_.ShowError(e.what());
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
  resize(kOuterWidth - frame.width(), kOuterHeight - frame.height());
  if (const QScreen* desktop = screen()) {
    const QRect area = desktop->geometry();
    move(area.x() + (area.width() - kOuterWidth) / 2, area.y() + (area.height() - kOuterHeight) / 2);
  }
}

void MainWindow::showEvent(QShowEvent* event) {
  if (!shown_) {
    shown_ = true;
    PlaceWindow();
  }
  QWidget::showEvent(event);
}

void MainWindow::moveEvent(QMoveEvent* event) {
  if (shown_ && !frame_counted_ && frameGeometry().size() != size()) {
    frame_counted_ = true;
    PlaceWindow();
  }
  QWidget::moveEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  SaveInputs();
  QWidget::closeEvent(event);
}

}  // namespace pentrel
