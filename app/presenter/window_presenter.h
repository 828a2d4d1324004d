// The window's logic without any toolkit: what each field of the window
// shows, when "Change" and "Fit" may be used, what "Fit" fills in, what
// "Change" does and reports, what the analysis panel draws, and what is kept
// in the settings file. A window (Qt, Win32, or a test's fake) implements
// WindowView and passes the user's edits and clicks to WindowPresenter.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/settings/settings.h"
#include "pentrel/analysis/analysis.h"
#include "pentrel/conversion/conversion.h"
#include "pentrel/image/idaimg.h"
#include "pentrel/platform/messages.h"

namespace pentrel {

// A message sink that can show details below the text of an information box.
class DetailedInformation {
 public:
  virtual ~DetailedInformation() = default;
  virtual void ShowInformation(const std::string& text, const std::string& details) = 0;
  // The same as a warning: something went through with a cost the user
  // should see.
  virtual void ShowWarning(const std::string& text, const std::string& details) = 0;
};

// The four boxes the user types in.
enum class Box { kInput, kSlope, kIntercept, kOutput };

// The lines the window shows and the user cannot edit: the input's scaling
// ("Label4"), the plan beside the slope and intercept boxes.
enum class Line { kCurrentScaling, kPlan };

// An error line is drawn in the window's error colour.
enum class Tone { kNormal, kError };

// The two file dialogs: choosing an existing image, or naming an output.
enum class FileDialog { kOpenInput, kSaveOutput };

// Reading the input for the panel, or converting. A window may run the two
// differently (the Qt window converts on its interface thread).
enum class WorkKind { kReading, kConversion };

// What the panel's reading of the input has delivered.
enum class ReadingEvent { kLookReady, kCountsReady, kSettled };

// The reduced copy of the input in its colours: 0xAARRGGBB, row by row.
struct QuickLookPicture {
  int columns = 0, rows = 0;
  std::vector<std::uint32_t> pixels;
  bool Empty() const { return pixels.empty(); }
};

// The counts of every raw value under the input's scaling, with the range of
// the typed scaling when it makes one.
struct HistogramData {
  TRawHistogram counts{};
  TIdaHeader current;
  std::optional<TScalingPlan> plan;
};

// Everything the analysis panel shows. A problem is said in place of
// everything else.
struct PanelContent {
  std::string problem;
  QuickLookPicture look;
  std::optional<HistogramData> histogram;
  std::string summary;
};

// The input as read for the panel, off the interface thread: first a
// reduced copy (quick, whatever the image's size), then the counts of every
// pixel. Each part carries the error that stopped it, if any.
struct InputReading {
  struct Look {
    std::string error;
    TIdaHeader current;
    TQuickLook look;
  };
  struct Counts {
    std::string error;
    TRawHistogram histogram{};
  };
  // The longest side of the reduced copy.
  static constexpr int kQuickLookSide = 1024;

  std::string path;
  std::optional<Look> look;
  std::optional<Counts> counts;
  // A reading whose results are not all in.
  bool busy = false;
};

// What a window does for the presenter.
class WindowView {
 public:
  virtual ~WindowView() = default;
  // Puts `text` in a box. The presenter knows the text already: a window
  // that reports the change back as an edit does no harm.
  virtual void SetBox(Box box, const std::string& text) = 0;
  virtual void SetLine(Line line, const std::string& text, Tone tone) = 0;
  // "Change" enabled or not; when not, `reason` stands beside it in place of
  // the progress bar (empty while a conversion runs).
  virtual void SetChangeState(bool enabled, const std::string& reason) = 0;
  virtual void SetFitEnabled(bool enabled) = 0;
  virtual void ShowPanel(const PanelContent& content) = 0;
  // The progress bar, 0 to 100. Called on the thread that runs a
  // conversion, which need not be the interface thread.
  virtual void SetProgress(int position) = 0;
  // Shows a file dialog opening in `folder` (empty: the window's choice) and
  // gives the chosen file's full path, or nothing when the user cancelled.
  virtual std::optional<std::string> AskForFile(FileDialog dialog, const std::string& folder) = 0;
  // Asks whether the file at `path`, which exists, may be replaced: Yes or
  // No, as desktop programs ask before they write over a file. True for Yes.
  virtual bool ConfirmReplace(const std::string& path) = 0;
  // Ticks the "Keep title" check box or clears it.
  virtual void SetKeepTitle(bool keep) = 0;
  // Runs `work`, possibly on another thread, and then the function it
  // returns on the interface thread. A window that closes meanwhile may
  // drop that function.
  virtual void RunWork(WorkKind kind, std::function<std::function<void()>()> work) = 0;
  // Told after the presenter has shown what a reading delivered.
  virtual void ReadingChanged(ReadingEvent) {}
};

class WindowPresenter {
 public:
  // Boxes, the cursor and console lines go to `messages`; a sink that is
  // also DetailedInformation gets the counts of a conversion below its
  // completion box. The settings are kept in `settings_path`.
  WindowPresenter(WindowView& view, TMessages& messages, std::string settings_path);
  ~WindowPresenter();
  WindowPresenter(const WindowPresenter&) = delete;
  WindowPresenter& operator=(const WindowPresenter&) = delete;

  // The interactive start: the boxes of the last run (`initial_input` in
  // place of the input path kept), the scaling of the input image if one is
  // there (an input that cannot be attached is reported with its path), and
  // the window's state as it was left, for the window to apply.
  WindowState Start(const std::optional<std::string>& initial_input);

  // The user changed a box.
  void Edited(Box box, const std::string& text);
  // "..." beside the input or the output box.
  void Browse(FileDialog dialog);
  // Fills the slope and intercept boxes with the input's fitted scaling.
  void Fit();
  // The user ticked "Keep title" or cleared it.
  void KeepTitleChanged(bool keep);
  // Converts the input with the typed scaling into the output; an output
  // that exists is replaced only when the user agrees (see ConfirmReplace).
  void Change();
  // Saves the boxes and `window` (its size, position and panel) in the
  // settings file; a failure is shown, and the window closes all the same.
  void Close(const WindowState& window);

  const std::string& SettingsFile() const { return settings_path_; }
  const std::string& Text(Box box) const;
  bool Converting() const { return converting_; }
  bool InputValid() const { return input_valid_; }
  // Whether the output keeps the input's 80 title bytes.
  bool KeepTitle() const { return keep_title_; }
  const TIdaImg& input_image() const { return input_image_; }
  const InputReading& reading() const { return reading_; }

 private:
  class FileNamingMessages;
  struct ChangeReport;

  void SetBox(Box box, const std::string& text);
  void InputChanged();
  void ShowInputScaling(const TIdaImg& image);
  void UpdateInputProblem(const std::optional<std::string>& attach_error);
  std::optional<std::string> ChangeProblem() const;
  void UpdateChangeState();
  bool MayWriteOutput(const TConversionRequest& request);
  void UpdatePlan();
  void AnalyseInput();
  void StartCounts();
  void LookRead(int request, InputReading::Look look);
  void CountsRead(int request, InputReading::Counts counts);
  std::array<std::string, 4> BoxTexts() const;
  std::string StartFolder(Box box) const;
  ChangeReport Convert(const TConversionRequest& request);
  void Converted(const ChangeReport& report);
  std::string ErrorWithFile(const std::exception& error, const TConversionRequest& request) const;
  std::string OutcomeDetails(const TConversionRequest& request);

  WindowView& view_;
  TMessages& messages_;
  // The image components' messages: messages_, each error naming the image
  // a conversion reads, held back while a conversion runs.
  std::unique_ptr<FileNamingMessages> image_messages_;
  TIdaImg input_image_;
  TIdaImg output_image_;
  std::string settings_path_;
  std::array<std::string, 4> boxes_;
  // What is wrong with the input box's path, for the panel; empty when it
  // names a valid image.
  std::string input_problem_;
  bool input_valid_ = false;
  bool keep_title_ = false;
  bool converting_ = false;
  // The input and output paths for which the user agreed to replace the
  // output (in the save dialog or when asked), or whose output this window
  // wrote: Change does not ask again while both boxes hold them.
  std::optional<std::pair<std::string, std::string>> agreed_;
  InputReading reading_;
  // Results carry the number of the request they belong to; an older one's
  // are dropped.
  int request_ = 0;
};

// The counts of the raw values in a quick-look: a sample of the image's
// histogram, to plan with until every pixel is counted.
TRawHistogram SampleHistogram(const TQuickLook& look);

// A number for a person: 6 significant digits, the user's decimal separator.
std::string PanelNumber(double value);

}  // namespace pentrel
