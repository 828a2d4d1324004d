// Form1, the program's one window: the input image path, the new slope and
// intercept, the output image path, the "Change" button that converts, and
// the progress bar. The four boxes are kept in the settings file between
// runs.
#pragma once

#include <QWidget>
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "pentrel/image/idaimg.h"
#include "pentrel/platform/messages.h"

class QFileDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace pentrel {

class TForm1 : public QWidget {
  Q_OBJECT

  // Declared first: the image components below are built with them.
  std::unique_ptr<TMessages> own_messages_;
  TMessages& messages_;

 public:
  // The window keeping its boxes in `settings_path`, with Qt message boxes.
  explicit TForm1(const std::string& settings_path, QWidget* parent = nullptr);
  // The same, showing its messages and cursor through `messages`.
  TForm1(TMessages& messages, const std::string& settings_path, QWidget* parent = nullptr);
  ~TForm1() override;

  // The settings file.
  const std::string& SettingsFile() const { return settings_path_; }

  // The components, named and laid out as in the window's description.
  QLabel* Label1;
  QLineEdit* Edit1;
  QPushButton* Button1;
  QLabel* Label4;
  QFrame* Bevel1;
  QLabel* Label2;
  QLineEdit* Edit2;
  QLabel* Label3;
  QLineEdit* Edit3;
  QLabel* Label5;
  QLineEdit* Edit4;
  QPushButton* Button2;
  QPushButton* BitBtn1;
  QProgressBar* ProgressBar1;
  QLabel* Label6;
  QFileDialog* OpenDialog1;
  QFileDialog* SaveDialog1;
  TIdaImg IdaImg1;
  TIdaImg IdaImg2;

  // The handlers.
  void FormCreate();
  void FormClose();
  void Button1Click();
  void Button2Click();
  void BitBtn1Click();

 protected:
  // Shows `dialog` modally and gives the first chosen file's full path, or
  // nothing when the user cancelled.
  virtual std::optional<std::string> ExecuteDialog(QFileDialog& dialog);

  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateComponents();
  std::array<std::string, 4> BoxTexts() const;
  std::optional<std::string> Browse(QFileDialog& dialog);
  void SetProgress(int position);
  void PlaceWindow();

  std::string settings_path_;
  bool shown_ = false;
  bool frame_counted_ = false;
};

}  // namespace pentrel
