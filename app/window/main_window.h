// The program's one window: the input image path, the new slope and
// intercept, the output image path, the "Change" button that converts, and
// the progress bar. The four boxes are kept in the settings file between
// runs.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/presenter/window_layout.h"
#include "app/presenter/window_presenter.h"
#include "app/window/input_analysis.h"
#include "pentrel/image/idaimg.h"
#include "pentrel/platform/messages.h"

class QCheckBox;
class QFileDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QMessageBox;
class QProgressBar;
class QPushButton;

namespace pentrel {

class AnalysisPanel;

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
//
// Below the controls of the description the window has the analysis panel
// (panel_), the check box that shows or hides it (panel_toggle_), the check
// box that keeps the input's title in the new image (keep_title_), and beside
// the slope and intercept boxes the line that says what the typed scaling
// would do (plan_line_).
//
// What the fields show and what the buttons do is the presenter's
// (WindowPresenter); the window puts it on the screen, passes the user's
// edits and clicks on, and keeps its own size, position and panel.
class MainWindow : public QWidget, private WindowView {
  Q_OBJECT

  // Declared first: the presenter below is built with them.
  std::unique_ptr<TMessages> own_messages_;
  TMessages& messages_;

 public:
  // The window keeping its boxes and state in `settings_path`, with Qt
  // message boxes. An `initial_input` takes the place of the input path
  // kept in the settings file.
  explicit MainWindow(const std::string& settings_path,
                      std::optional<std::string> initial_input = std::nullopt,
                      QWidget* parent = nullptr);
  // The same, showing its messages and cursor through `messages`.
  MainWindow(TMessages& messages, const std::string& settings_path,
             std::optional<std::string> initial_input = std::nullopt, QWidget* parent = nullptr);
  ~MainWindow() override;

  // The settings file.
  const std::string& SettingsFile() const { return presenter_.SettingsFile(); }

  QLabel* input_label() const { return input_label_; }
  QLineEdit* input_path() const { return input_path_; }
  QPushButton* input_browse() const { return input_browse_; }
  QLabel* current_scaling() const { return current_scaling_; }
  QLineEdit* slope() const { return slope_; }
  QLineEdit* intercept() const { return intercept_; }
  QLineEdit* output_path() const { return output_path_; }
  QPushButton* output_browse() const { return output_browse_; }
  QPushButton* change_button() const { return change_button_; }
  // Beside "Change", in place of the progress bar while it is disabled: why.
  QLabel* change_reason() const { return change_reason_; }
  // Fills the slope and intercept boxes with the input's fitted scaling.
  QPushButton* fit_button() const { return fit_button_; }
  QProgressBar* progress() const { return progress_; }
  QFileDialog* open_dialog() const { return open_dialog_; }
  QFileDialog* save_dialog() const { return save_dialog_; }
  const TIdaImg& input_image() const { return presenter_.input_image(); }
  QLabel* plan_line() const { return plan_line_; }
  QCheckBox* panel_toggle() const { return panel_toggle_; }
  // "Keep title": the new image keeps the input's title.
  QCheckBox* keep_title() const { return keep_title_; }
  AnalysisPanel* panel() const { return panel_; }
  // The input image as read for the panel and the plan line.
  const InputAnalysis& analysis() const { return analysis_; }
  // Whether the analysis panel is part of the window now: the check box is
  // ticked. Whatever the input box holds, the panel keeps its place and
  // says there what is wrong with the input.
  bool PanelShown() const { return panel_visible_; }

 protected:
  // Shows `dialog` modally and gives the first chosen file's full path, or
  // nothing when the user cancelled.
  virtual std::optional<std::string> ExecuteDialog(QFileDialog& dialog);
  // Shows `box` modally and gives the button the user chose.
  virtual int ExecuteQuestion(QMessageBox& box);

  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // A widget of the description that moves or grows with the window's
  // width: the path boxes, the progress bar and the dividing line stretch,
  // the "..." buttons and the contact line keep their distance to the right
  // edge.
  struct Anchored {
    QWidget* widget;
    QRect first;  // where it stands at the window's first size
    layout::Anchor anchor;
  };

  void CreateWidgets();
  void RestoreInputs(const std::optional<std::string>& initial_input);
  void SaveInputs();
  void OnPanelToggled();

  // The presenter's view.
  QLineEdit* BoxWidget(Box box) const;
  void SetBox(Box box, const std::string& text) override;
  void SetLine(Line line, const std::string& text, Tone tone) override;
  void SetChangeState(bool enabled, const std::string& reason) override;
  void SetFitEnabled(bool enabled) override;
  void ShowPanel(const PanelContent& content) override;
  void SetProgress(int position) override;
  std::optional<std::string> AskForFile(FileDialog dialog, const std::string& folder) override;
  bool ConfirmReplace(const std::string& path) override;
  void SetKeepTitle(bool keep) override;
  void RunWork(WorkKind kind, std::function<std::function<void()>()> work) override;
  void ReadingChanged(ReadingEvent event) override;

  void UpdatePanelVisibility();
  void SetSizeLimits();
  void KeepOnScreen();
  int PanelWindowHeight() const;
  void LayOut();

  void PlaceWindow();
  void CountFrame();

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
  QLabel* change_reason_ = nullptr;
  QPushButton* fit_button_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* contact_ = nullptr;
  QLabel* plan_line_ = nullptr;
  QCheckBox* panel_toggle_ = nullptr;
  QCheckBox* keep_title_ = nullptr;
  AnalysisPanel* panel_ = nullptr;
  QFileDialog* open_dialog_ = nullptr;
  QFileDialog* save_dialog_ = nullptr;

  WindowPresenter presenter_;
  // After the presenter: what it has read is gone before the presenter is.
  InputAnalysis analysis_;
  std::vector<Anchored> anchored_;
  // The client size at which everything stands where the description puts
  // it: the outer size less the frame, once the frame is known.
  QSize first_size_;
  // The height to return to when the panel shows again, and the width and
  // height kept in the settings file; 0 for none.
  int panel_height_ = 0;
  int kept_width_ = 0;
  // The outer top-left corner kept in the settings file, if any.
  std::optional<QPoint> kept_position_;
  bool panel_visible_ = false;
  bool shown_ = false;
  bool frame_counted_ = false;
};

}  // namespace pentrel
