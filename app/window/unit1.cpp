#include "app/window/unit1.h"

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
#include "app/window/qtmessages.h"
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

TForm1::TForm1(const std::string& settings_path, QWidget* parent)
    : QWidget(parent),
      own_messages_(std::make_unique<TQtMessages>(this)),
      messages_(*own_messages_),
      IdaImg1(messages_),
      IdaImg2(messages_),
      settings_path_(settings_path) {
  CreateComponents();
  FormCreate();
}

TForm1::TForm1(TMessages& messages, const std::string& settings_path, QWidget* parent)
    : QWidget(parent),
      messages_(messages),
      IdaImg1(messages_),
      IdaImg2(messages_),
      settings_path_(settings_path) {
  CreateComponents();
  FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::CreateComponents() {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Pentrel for IDA images"));
  QFont form_font(QStringLiteral("Sans Serif"), kFontPoints);
  form_font.setStyleHint(QFont::SansSerif);
  setFont(form_font);
  resize(kOuterWidth, kOuterHeight);

  Label1 = PlaceLabel(this, "Label1", QStringLiteral("IDA image name"), 16, 16);
  Edit1 = Place(new QLineEdit(this), "Edit1", 112, 12, 513, 21);
  Button1 = Place(new QPushButton(QStringLiteral("..."), this), "Button1", 640, 10, 41, 25);
  Label4 = PlaceLabel(this, "Label4", QStringLiteral("Slope"), 16, 45);
  Bevel1 = Place(new QFrame(this), "Bevel1", 16, 72, 665, 4);
  Bevel1->setFrameShape(QFrame::HLine);
  Bevel1->setFrameShadow(QFrame::Sunken);
  Label2 = PlaceLabel(this, "Label2", QStringLiteral("New Slope"), 16, 98);
  Edit2 = Place(new QLineEdit(this), "Edit2", 112, 94, 121, 21);
  Label3 = PlaceLabel(this, "Label3", QStringLiteral("New Intercept"), 16, 128);
  Edit3 = Place(new QLineEdit(this), "Edit3", 112, 124, 121, 21);
  Label5 = PlaceLabel(this, "Label5", QStringLiteral("Output Image"), 16, 160);
  Edit4 = Place(new QLineEdit(this), "Edit4", 112, 156, 513, 21);
  Button2 = Place(new QPushButton(QStringLiteral("..."), this), "Button2", 640, 154, 41, 25);
  BitBtn1 = Place(new QPushButton(QStringLiteral("Change"), this), "BitBtn1", 16, 184, 75, 25);
  ProgressBar1 = Place(new QProgressBar(this), "ProgressBar1", 112, 188, 513, 16);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);
  Label6 = new QLabel(kContactLine, this);
  QFont contact_font = form_font;
  contact_font.setPointSize(kContactFontPoints);
  Label6->setFont(contact_font);
  Label6->setObjectName(QStringLiteral("Label6"));
  Label6->move(584, 216);
  Label6->adjustSize();

  OpenDialog1 = MakeFileDialog(this, "OpenDialog1", QFileDialog::AcceptOpen);
  SaveDialog1 = MakeFileDialog(this, "SaveDialog1", QFileDialog::AcceptSave);

  // Edit1, Edit2, Edit3, Button1, BitBtn1, Edit4, Button2.
  setTabOrder(Edit1, Edit2);
  setTabOrder(Edit2, Edit3);
  setTabOrder(Edit3, Button1);
  setTabOrder(Button1, BitBtn1);
  setTabOrder(BitBtn1, Edit4);
  setTabOrder(Edit4, Button2);

  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
  connect(BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
}

std::array<std::string, 4> TForm1::BoxTexts() const {
  return {Edit1->text().toStdString(), Edit2->text().toStdString(), Edit3->text().toStdString(),
          Edit4->text().toStdString()};
}

// The interactive start: the boxes of the last run, and the scaling of the
// input image if one is there.
void TForm1::FormCreate() {
  const auto texts = LoadSettings(settings_path_);
  Edit1->setText(ToQString(texts[0]));
  Edit2->setText(ToQString(texts[1]));
  Edit3->setText(ToQString(texts[2]));
  Edit4->setText(ToQString(texts[3]));

  if (!FileExists(texts[0])) return;
  try {
    IdaImg1.SetFileName(texts[0]);
  } catch (const std::exception& e) {
    messages_.ShowError(e.what());
    return;
  }
  // An image whose extent cannot be derived is reported like a file error.
  if (!IdaImg1.ExtentError().empty()) {
    messages_.ShowError(IdaImg1.ExtentError());
    return;
  }
  Label4->setText(ToQString("Current Slope: " + FloatToStr(IdaImg1.GetSlope()) +
                            "     Current Intercept: " + FloatToStr(IdaImg1.GetIntercept())));
  Label4->adjustSize();
}

// Saves the boxes; the window closes even when that fails.
void TForm1::FormClose() {
  try {
    SaveSettings(settings_path_, BoxTexts());
  } catch (const std::exception& e) {
    messages_.ShowError(e.what());
  }
}

void TForm1::Button1Click() {
  if (const auto path = Browse(*OpenDialog1)) Edit1->setText(ToQString(*path));
}

void TForm1::Button2Click() {
  if (const auto path = Browse(*SaveDialog1)) Edit4->setText(ToQString(*path));
}

// Each dialog opens on the first filter, whatever the user picked last time.
std::optional<std::string> TForm1::Browse(QFileDialog& dialog) {
  dialog.selectNameFilter(kImageFilters.front());
  return ExecuteDialog(dialog);
}

// The conversion runs here from start to end without returning to the event
// loop, so the window answers no clicks or keys meanwhile; only the progress
// bar is repainted as it moves.
void TForm1::BitBtn1Click() {
  const TConversionRequest request{Edit1->text().toStdString(), Edit4->text().toStdString(),
                                   Edit2->text().toStdString(), Edit3->text().toStdString()};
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
    const auto result = RunConversion(IdaImg1, IdaImg2, request, messages_,
                                      [this](int position) { SetProgress(position); });
    if (result == TConversionResult::kCompleted)
      messages_.ShowInformation("Image " + request.output_path + " created");
  } catch (const std::exception& e) {
    messages_.ShowError(e.what());
  }
}

void TForm1::SetProgress(int position) {
  if (ProgressBar1->value() == position) return;
  ProgressBar1->setValue(position);
  ProgressBar1->repaint();
}

std::optional<std::string> TForm1::ExecuteDialog(QFileDialog& dialog) {
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return files.front().toStdString();
}

// The outer size counts the frame, which the window manager adds and makes
// known only once the window is mapped: the window is placed when it is first
// shown and placed again when its frame becomes known.
void TForm1::PlaceWindow() {
  const QSize frame = frameGeometry().size() - size();
  resize(kOuterWidth - frame.width(), kOuterHeight - frame.height());
  if (const QScreen* desktop = screen()) {
    const QRect area = desktop->geometry();
    move(area.x() + (area.width() - kOuterWidth) / 2, area.y() + (area.height() - kOuterHeight) / 2);
  }
}

void TForm1::showEvent(QShowEvent* event) {
  if (!shown_) {
    shown_ = true;
    PlaceWindow();
  }
  QWidget::showEvent(event);
}

void TForm1::moveEvent(QMoveEvent* event) {
  if (shown_ && !frame_counted_ && frameGeometry().size() != size()) {
    frame_counted_ = true;
    PlaceWindow();
  }
  QWidget::moveEvent(event);
}

void TForm1::closeEvent(QCloseEvent* event) {
  FormClose();
  QWidget::closeEvent(event);
}

}  // namespace pentrel
