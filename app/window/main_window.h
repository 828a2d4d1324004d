// The program's one window: the input image path, the new slope and
// intercept, the output image path, the "Change" button that converts, and
// the progress bar. The four boxes are kept in the settings file beside the
// executable between runs.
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

// The widgets carry role names in code and the window description's names
// as their objectName, which is what the settings keys and tests by name
// refer to:
//
//   input_label_   Label1        input_path_     Edit1
//   input_browse_  Button1       current_scaling_ Label4
//   divider_       Bevel1        slope_label_    Label2
//   slope_         Edit2         intercept_label_ Label3
//   intercept_     Edit3         output_label_   Label5
//   output_path_   Edit4         output_browse_  Button2
//   change_button_ BitBtn1       progress_       ProgressBar1
//   contact_       Label6        open_dialog_    OpenDialog1
//   save_dialog_   SaveDialog1   input_image_    IdaImg1
//   output_image_  IdaImg2       the window      Form1
class MainWindow : public QWidget {
  Q_OBJECT

  // Declared first: the image components below are built with them.
  std::unique_ptr<TMessages> own_messages_;
  TMessages& messages_;

 public:
  // The window of the program at `executable_path`, with Qt message boxes.
  explicit MainWindow(const std::string& executable_path, QWidget* parent = nullptr);
  // The same, showing its messages and cursor through `messages`.
  MainWindow(TMessages& messages, const std::string& executable_path, QWidget* parent = nullptr);
  ~MainWindow() override;

  // The settings file: the executable's path with the extension ".ini".
  const std::string& SettingsFile() const { return settings_path_; }

  QLabel* input_label() const { return input_label_; }
  QLineEdit* input_path() const { return input_path_; }
  QPushButton* input_browse() const { return input_browse_; }
  QLabel* current_scaling() const { return current_scaling_; }
  QLineEdit* slope() const { return slope_; }
  QLineEdit* intercept() const { return intercept_; }
  QLineEdit* output_path() const { return output_path_; }
  QPushButton* output_browse() const { return output_browse_; }
  QPushButton* change_button() const { return change_button_; }
  QProgressBar* progress() const { return progress_; }
  QFileDialog* open_dialog() const { return open_dialog_; }
  QFileDialog* save_dialog() const { return save_dialog_; }
  const TIdaImg& input_image() const { return input_image_; }

 protected:
  // Shows `dialog` modally and gives the first chosen file's full path, or
  // nothing when the user cancelled.
  virtual std::optional<std::string> ExecuteDialog(QFileDialog& dialog);

  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateWidgets();
  void RestoreInputs();
  void SaveInputs();
  void OnInputBrowseClicked();
  void OnOutputBrowseClicked();
  void OnChangeClicked();

  std::array<std::string, 4> BoxTexts() const;
  std::optional<std::string> Browse(QFileDialog& dialog);
  void SetProgress(int position);
  void PlaceWindow();

  QLabel* input_label_ = nullptr;
  QLineEdit* input_path_ = nullptr;
  QPushButton* input_browse_ = nullptr;
  QLabel* current_scaling_ = nullptr;
  QFrame* divider_ = nullptr;
  QLabel* slope_label_ = nullptr;
  QLineEdit* slope_ = nullptr;
  QLabel* intercept_label_ = nullptr;
  QLineEdit* intercept_ = nullptr;
  QLabel* output_label_ = nullptr;
  QLineEdit* output_path_ = nullptr;
  QPushButton* output_browse_ = nullptr;
  QPushButton* change_button_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* contact_ = nullptr;
  QFileDialog* open_dialog_ = nullptr;
  QFileDialog* save_dialog_ = nullptr;
  TIdaImg input_image_;
  TIdaImg output_image_;

  std::string settings_path_;
  bool shown_ = false;
  bool frame_counted_ = false;
};

}  // namespace pentrel
