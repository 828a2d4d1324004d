#include "app/presenter/window_presenter.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "pentrel/analysis/fit.h"
#include "pentrel/format/real48.h"
#include "pentrel/platform/errors.h"
#include "pentrel/platform/file.h"
#include "pentrel/platform/text.h"

namespace pentrel {

namespace {

const char* const kNoInput = "No input image: type its path above, or choose it with \"...\"";
const char* const kNoScalingTyped = "Type the new slope and intercept";
const char* const kCountingPixels = "Counting the pixels of the input ...";
// The boxes by the labels beside them.
const char* const kEmptyInputBox =
    "The IDA image name box is empty: type the image's path, or choose it with \"...\"";
const char* const kEmptyOutputBox =
    "The Output Image box is empty: type the new image's path, or choose it with \"...\"";

// Sets the request's keep_title where the conversion has one.
template <class Request>
void RequestKeepTitle(Request& request, bool keep) {
  if constexpr (requires { request.keep_title = keep; }) request.keep_title = keep;
}

// The plan line wraps only between words: a percentage stays whole (a
// no-break space before "%").
std::string PlanLineText(std::string summary) {
  for (std::size_t at = summary.find(" %"); at != std::string::npos;
       at = summary.find(" %", at + 3))
    summary.replace(at, 1, "\xC2\xA0");
  return summary;
}

// Why the slope and intercept texts cannot be converted with, checked as
// the conversion checks them: the slope text, its Real48, the intercept
// text, its Real48, then a slope that Real48 holds as 0.
std::optional<std::string> NumberProblem(const std::string& slope, const std::string& intercept) {
  if (slope.empty() && intercept.empty()) return kNoScalingTyped;
  try {
    const Real48 held = Real48::FromValue(StrToFloat(slope));
    Real48::FromValue(StrToFloat(intercept));
    if (held.Value() == 0) throw EZeroDivide();
  } catch (const std::exception& e) {
    return e.what();
  }
  return std::nullopt;
}

// Attaches `image` to the file at `path`; the error that stopped it, why
// the file is not a valid image, or why the extent of the image could not
// be derived, or nothing.
std::optional<std::string> Attach(TIdaImg& image, const std::string& path) {
  try {
    image.SetFileName(path);
  } catch (const std::exception& e) {
    return e.what();
  }
  if (image.Status() == TImgStatus::imgInvalid) return image.NoValidImageText();
  if (!image.ExtentError().empty()) return image.ExtentError();
  return std::nullopt;
}

// Attaches an image component of the reading's own to `path` and runs
// `read` on it; an error ends up in the result's `error`.
template <class Result, class Read>
Result ReadImage(const std::string& path, Read read) {
  Result result;
  try {
    TIdaImg image;
    image.SetFileName(path);
    read(image, result);
  } catch (const std::exception& e) {
    result.error = e.what();
  }
  return result;
}

std::string StatisticsText(const TImageStats& stats) {
  std::string text =
      std::to_string(stats.valid) + " valid pixels, " + std::to_string(stats.missing) + " missing";
  if (stats.min) {
    text += "; minimum " + PanelNumber(*stats.min) + ", maximum " + PanelNumber(*stats.max) +
            ", mean " + PanelNumber(*stats.mean) + ", standard deviation " +
            PanelNumber(*stats.stddev);
  }
  return text;
}

// A path from its UTF-8 text, on every system.
std::filesystem::path PathOf(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string TextOf(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

QuickLookPicture Picture(const TQuickLook& look, const TIdaHeader& current,
                         const TScalingPlan* plan) {
  return {look.columns, look.rows, QuickLookColours(look, current, plan)};
}

}  // namespace

TRawHistogram SampleHistogram(const TQuickLook& look) {
  TRawHistogram counts{};
  for (const std::uint8_t raw : look.raw) ++counts[raw];
  return counts;
}

std::string PanelNumber(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6g", value);
  std::string shown = text;
  for (char& c : shown)
    if (c == '.') c = DecimalSeparator();
  return shown;
}

// Messages that name a file before each error while one is set: the
// conversion and its image components report an input that is no image
// through their messages. While a conversion runs, possibly on another
// thread, everything is held back and shown once it has ended.
class WindowPresenter::FileNamingMessages : public TMessages {
 public:
  explicit FileNamingMessages(TMessages& inner) : inner_(inner) {}

  // Holds everything back from now on, errors naming `file`.
  void HoldFor(std::string file) {
    file_ = std::move(file);
    holding_ = true;
  }
  // Shows what was held back, in its order, and forwards again.
  void Release() {
    holding_ = false;
    file_.clear();
    std::vector<Held> held = std::move(held_);
    held_.clear();
    for (const Held& h : held) Forward(h.kind, h.text);
  }

  void ShowError(const std::string& text) override {
    Pass(Kind::kError, file_.empty() ? text : file_ + ": " + text);
  }
  void ShowInformation(const std::string& text) override { Pass(Kind::kInformation, text); }
  TCursor Cursor() const override { return holding_ ? cursor_ : inner_.Cursor(); }
  void SetCursor(TCursor cursor) override {
    if (holding_)
      cursor_ = cursor;
    else
      inner_.SetCursor(cursor);
  }
  void ConsoleLine(const std::string& text) override { Pass(Kind::kConsole, text); }

 private:
  enum class Kind { kError, kInformation, kConsole };
  struct Held {
    Kind kind;
    std::string text;
  };
  void Pass(Kind kind, const std::string& text) {
    if (holding_)
      held_.push_back({kind, text});
    else
      Forward(kind, text);
  }
  void Forward(Kind kind, const std::string& text) {
    switch (kind) {
      case Kind::kError:
        inner_.ShowError(text);
        break;
      case Kind::kInformation:
        inner_.ShowInformation(text);
        break;
      case Kind::kConsole:
        inner_.ConsoleLine(text);
        break;
    }
  }

  TMessages& inner_;
  std::string file_;
  bool holding_ = false;
  TCursor cursor_ = TCursor::crDefault;
  std::vector<Held> held_;
};

// What a conversion ended with, for the boxes shown on the interface thread.
struct WindowPresenter::ChangeReport {
  std::string error;  // the error box's text; empty when none
  bool completed = false;
  std::string text;      // "Image ... created"
  std::string details;   // below it, where the messages show details
  bool warning = false;  // valid pixels became missing
  // The input and output of a completed conversion.
  std::optional<std::pair<std::string, std::string>> written;
};

WindowPresenter::WindowPresenter(WindowView& view, TMessages& messages, std::string settings_path)
    : view_(view),
      messages_(messages),
      image_messages_(std::make_unique<FileNamingMessages>(messages)),
      input_image_(*image_messages_),
      output_image_(*image_messages_),
      settings_path_(std::move(settings_path)) {}

WindowPresenter::~WindowPresenter() = default;

const std::string& WindowPresenter::Text(Box box) const {
  return boxes_[static_cast<std::size_t>(box)];
}

std::array<std::string, 4> WindowPresenter::BoxTexts() const { return boxes_; }

void WindowPresenter::SetBox(Box box, const std::string& text) {
  boxes_[static_cast<std::size_t>(box)] = text;
  view_.SetBox(box, text);
}

WindowState WindowPresenter::Start(const std::optional<std::string>& initial_input) {
  auto texts = LoadSettings(settings_path_);
  if (initial_input) texts[0] = *initial_input;
  for (std::size_t i = 0; i < texts.size(); ++i) SetBox(static_cast<Box>(i), texts[i]);
  const WindowState state = LoadWindowState(settings_path_);
  keep_title_ = LoadKeepTitle(settings_path_);
  view_.SetKeepTitle(keep_title_);

  std::optional<std::string> attach_error;
  if (FileExists(texts[0])) {
    attach_error = Attach(input_image_, texts[0]);
    // The box names the file the message is about; a file that is not a
    // valid image is told in the panel alone.
    if (attach_error && input_image_.Status() != TImgStatus::imgInvalid)
      messages_.ShowError(texts[0] + ": " + *attach_error);
    input_valid_ = input_image_.Status() == TImgStatus::imgValid;
    if (input_valid_) ShowInputScaling(input_image_);
  }
  UpdateInputProblem(input_valid_ ? std::nullopt : attach_error);
  AnalyseInput();
  UpdateChangeState();
  return state;
}

void WindowPresenter::Edited(Box box, const std::string& text) {
  if (Text(box) == text) return;
  boxes_[static_cast<std::size_t>(box)] = text;
  switch (box) {
    case Box::kInput:
      InputChanged();
      break;
    // The line beside the boxes says, as the user types, what converting
    // with the typed texts would do to the input image, or why they cannot
    // be used.
    case Box::kSlope:
    case Box::kIntercept:
      UpdatePlan();
      UpdateChangeState();
      break;
    case Box::kOutput:
      UpdateChangeState();
      break;
  }
}

void WindowPresenter::ShowInputScaling(const TIdaImg& image) {
  view_.SetLine(Line::kCurrentScaling,
                "Current Slope: " + FloatToStr(image.GetSlope()) +
                    "     Current Intercept: " + FloatToStr(image.GetIntercept()),
                Tone::kNormal);
}

// The current scaling line follows the input box: it shows what attaching
// the named file gives, as at the start, but a file that cannot be attached
// is not reported while the user types.
void WindowPresenter::InputChanged() {
  TIdaImg image;
  const std::string& path = Text(Box::kInput);
  const std::optional<std::string> error =
      FileExists(path) ? Attach(image, path) : std::optional<std::string>();
  // An image whose extent cannot be derived is still an image to convert,
  // and its scaling is the header's.
  input_valid_ = image.Status() == TImgStatus::imgValid;
  if (input_valid_)
    ShowInputScaling(image);
  else
    // Empty: any number there would not be the input's.
    view_.SetLine(Line::kCurrentScaling, "", Tone::kNormal);
  UpdateInputProblem(input_valid_ ? std::nullopt : error);
  AnalyseInput();
  UpdateChangeState();
}

// What the panel says in place of the image when the input box names none:
// the path and the system's text for it.
void WindowPresenter::UpdateInputProblem(const std::optional<std::string>& attach_error) {
  view_.SetFitEnabled(input_valid_);
  input_problem_.clear();
  if (input_valid_) return;
  const std::string& path = Text(Box::kInput);
  if (path.empty()) {
    input_problem_ = kNoInput;
    return;
  }
  std::error_code ec;
  std::string text;
  if (attach_error)
    text = *attach_error;
  else if (std::filesystem::is_directory(PathOf(path), ec))
    text = "is a folder, not an image";
  else if (!FileExists(path))
    text = InOutErrorText(io_code::kFileNotFound);
  else
    text = "No valid image attached";
  input_problem_ = path + ": " + text;
}

// A valid input image is read for the panel and the plan line; anything
// else leaves them empty. What an earlier reading still delivers is dropped.
void WindowPresenter::AnalyseInput() {
  ++request_;
  reading_ = InputReading();
  if (input_valid_) {
    reading_.path = Text(Box::kInput);
    reading_.busy = true;
    const int request = request_;
    const std::string path = reading_.path;
    view_.RunWork(WorkKind::kReading, [this, request, path]() -> std::function<void()> {
      auto look = ReadImage<InputReading::Look>(path, [](TIdaImg& image, InputReading::Look& l) {
        l.current = image.Current();
        l.look = ReadQuickLook(image, InputReading::kQuickLookSide);
      });
      return
          [this, request, look = std::move(look)]() mutable { LookRead(request, std::move(look)); };
    });
  }
  UpdatePlan();
}

// The counts are read once the reduced copy is shown, so that the two
// reads do not compete for the file.
void WindowPresenter::LookRead(int request, InputReading::Look look) {
  if (request != request_) return;
  reading_.look = std::move(look);
  if (reading_.look->error.empty())
    StartCounts();
  else
    reading_.busy = false;
  UpdatePlan();
  view_.ReadingChanged(ReadingEvent::kLookReady);
  if (!reading_.busy) view_.ReadingChanged(ReadingEvent::kSettled);
}

void WindowPresenter::StartCounts() {
  const int request = request_;
  const std::string path = reading_.path;
  view_.RunWork(WorkKind::kReading, [this, request, path]() -> std::function<void()> {
    auto counts = ReadImage<InputReading::Counts>(
        path, [](TIdaImg& image, InputReading::Counts& c) { c.histogram = ReadHistogram(image); });
    return [this, request, counts = std::move(counts)]() mutable {
      CountsRead(request, std::move(counts));
    };
  });
}

void WindowPresenter::CountsRead(int request, InputReading::Counts counts) {
  if (request != request_) return;
  reading_.counts = std::move(counts);
  reading_.busy = false;
  UpdatePlan();
  view_.ReadingChanged(ReadingEvent::kCountsReady);
  view_.ReadingChanged(ReadingEvent::kSettled);
}

// "Change" converts only texts that are numbers, from an input box that
// names a path into an output box that names another file; otherwise it is
// disabled and the reason stands beside it.
// While a conversion runs it is disabled without a reason.
std::optional<std::string> WindowPresenter::ChangeProblem() const {
  if (auto problem = NumberProblem(Text(Box::kSlope), Text(Box::kIntercept))) return problem;
  if (Text(Box::kInput).empty()) return kEmptyInputBox;
  if (Text(Box::kOutput).empty()) return kEmptyOutputBox;
  if (SameFile(Text(Box::kInput), Text(Box::kOutput))) return kSameFileMessage;
  return std::nullopt;
}

void WindowPresenter::UpdateChangeState() {
  const std::optional<std::string> problem = ChangeProblem();
  view_.SetChangeState(!problem && !converting_, problem.value_or(""));
}

// The line beside the boxes: what converting with the typed texts would do,
// or why they cannot be used; the panel marks the pixels that would become
// missing. Until every pixel is counted the plan is made from the
// quick-look's pixels, which marks the same values, and the line waits for
// the exact counts.
void WindowPresenter::UpdatePlan() {
  const std::string& slope = Text(Box::kSlope);
  const std::string& intercept = Text(Box::kIntercept);
  const auto& look = reading_.look;
  const auto& counts = reading_.counts;
  const bool read = look && look->error.empty();
  const bool counted = read && counts && counts->error.empty();
  std::optional<TScalingPlan> plan;
  std::string text;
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
      text = e.what();
      error = true;
    }
  }
  view_.SetLine(Line::kPlan, text, error ? Tone::kError : Tone::kNormal);

  PanelContent panel;
  if (!input_valid_) {
    panel.problem = input_problem_;
  } else if (look && !look->error.empty()) {
    panel.problem = reading_.path + ": " + look->error;
  } else if (!look) {
    panel.summary = "Reading " + reading_.path + " ...";
  } else if (counts && !counts->error.empty()) {
    panel.problem = reading_.path + ": " + counts->error;
  } else {
    const TScalingPlan* shown = plan ? &*plan : nullptr;
    panel.look = Picture(look->look, look->current, shown);
    std::string reduced;
    if (look->look.step > 1)
      reduced =
          " (quick-look: one pixel in " + std::to_string(look->look.step) + " along each side)";
    panel.histogram = HistogramData{counts ? counts->histogram : SampleHistogram(look->look),
                                    look->current, plan};
    panel.summary = (counts ? StatisticsText(Statistics(look->current, counts->histogram))
                            : std::string("Counting the pixels ...")) +
                    reduced;
  }
  view_.ShowPanel(panel);
}

// The scaling that holds every valid pixel of the input, from the counts of
// the panel when they are in, otherwise counted now.
void WindowPresenter::Fit() {
  const std::string path = Text(Box::kInput);
  try {
    const auto& look = reading_.look;
    const auto& counts = reading_.counts;
    TIdaHeader current;
    TRawHistogram histogram{};
    if (reading_.path == path && look && look->error.empty() && counts && counts->error.empty()) {
      current = look->current;
      histogram = counts->histogram;
    } else {
      TIdaImg image;
      image.SetFileName(path);
      if (image.Status() != TImgStatus::imgValid) throw Exception(image.NoValidImageText());
      current = image.Current();
      histogram = ReadHistogram(image);
    }
    const auto range = ValidValueRange(current, histogram);
    if (!range) throw Exception("no valid pixel to fit");
    const FittedScaling fit = FitScaling(*range, FitStep::kRound);
    SetBox(Box::kSlope, FitText(fit.slope));
    SetBox(Box::kIntercept, FitText(fit.intercept));
    UpdatePlan();
    UpdateChangeState();
  } catch (const std::exception& e) {
    messages_.ShowError(path + ": " + e.what());
  }
}

// Each dialog opens in the folder of the path in its box, else in the input
// image's folder.
std::string WindowPresenter::StartFolder(Box box) const {
  const auto folder_of = [](const std::string& text) -> std::optional<std::filesystem::path> {
    if (text.empty()) return std::nullopt;
    std::error_code ec;
    const std::filesystem::path path = std::filesystem::absolute(PathOf(text), ec);
    if (ec) return std::nullopt;
    if (std::filesystem::is_directory(path, ec)) return path;
    if (std::filesystem::is_directory(path.parent_path(), ec)) return path.parent_path();
    return std::nullopt;
  };
  auto folder = folder_of(Text(box));
  if (!folder) folder = folder_of(Text(Box::kInput));
  return folder ? TextOf(*folder) : std::string();
}

void WindowPresenter::Browse(FileDialog dialog) {
  const Box box = dialog == FileDialog::kOpenInput ? Box::kInput : Box::kOutput;
  const auto path = view_.AskForFile(dialog, StartFolder(box));
  if (!path) return;
  // The save dialog asked before it gave the name of a file that exists.
  if (box == Box::kOutput) agreed_.emplace(Text(Box::kInput), *path);
  if (*path == Text(box)) return;
  SetBox(box, *path);
  if (box == Box::kInput)
    InputChanged();
  else
    UpdateChangeState();
}

// The boxes are saved first: settings that cannot be written stop the
// conversion before any image is touched. The conversion itself runs as the
// window's work; its boxes are shown when it has ended.
void WindowPresenter::Change() {
  if (converting_) return;
  TConversionRequest request{Text(Box::kInput), Text(Box::kOutput), Text(Box::kSlope),
                             Text(Box::kIntercept)};
  RequestKeepTitle(request, keep_title_);
  if (const auto problem = ChangeProblem()) {
    messages_.ShowInformation(*problem);
    return;
  }
  if (!MayWriteOutput(request)) return;
  messages_.SetCursor(TCursor::crHourGlass);
  try {
    SaveSettings(settings_path_, BoxTexts(), keep_title_);
  } catch (const std::exception& e) {
    messages_.SetCursor(TCursor::crDefault);
    messages_.ShowError(e.what());
    return;
  }
  converting_ = true;
  UpdateChangeState();
  image_messages_->HoldFor(request.input_path);
  view_.RunWork(WorkKind::kConversion, [this, request]() -> std::function<void()> {
    ChangeReport report = Convert(request);
    return [this, report = std::move(report)] { Converted(report); };
  });
}

// An output that exists is replaced only when the user agrees, once for
// an input and output pair: agreeing in the save dialog counts, and a file
// this window wrote from the same input is replaced without a question.
// The question comes before anything is saved or touched.
bool WindowPresenter::MayWriteOutput(const TConversionRequest& request) {
  const std::pair<std::string, std::string> pair{request.input_path, request.output_path};
  if (agreed_ == pair) return true;
  // A folder is no file to replace: the conversion names it in its error.
  std::error_code ec;
  const auto status = std::filesystem::status(PathOf(request.output_path), ec);
  if (!std::filesystem::exists(status) || std::filesystem::is_directory(status)) return true;
  if (!view_.ConfirmReplace(request.output_path)) return false;
  agreed_ = pair;
  return true;
}

void WindowPresenter::KeepTitleChanged(bool keep) { keep_title_ = keep; }

// The conversion and what the boxes will say about it; runs on whichever
// thread the window runs a conversion on, and touches nothing the interface
// thread uses meanwhile.
WindowPresenter::ChangeReport WindowPresenter::Convert(const TConversionRequest& request) {
  ChangeReport report;
  try {
    const auto result = RunConversion(input_image_, output_image_, request,
                                      [this](int position) { view_.SetProgress(position); });
    if (result == TConversionResult::kCompleted) {
      report.completed = true;
      report.written = {request.input_path, request.output_path};
      report.text = "Image " + request.output_path + " created";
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
      report.details = details;
      report.warning = !lost.empty();
    }
  } catch (const std::exception& e) {
    report.error = ErrorWithFile(e, request);
  }
  return report;
}

void WindowPresenter::Converted(const ChangeReport& report) {
  converting_ = false;
  image_messages_->Release();
  messages_.SetCursor(TCursor::crDefault);
  UpdateChangeState();
  if (!report.error.empty()) {
    messages_.ShowError(report.error);
    return;
  }
  if (!report.completed) return;
  agreed_ = report.written;
  auto* detailed = dynamic_cast<DetailedInformation*>(&messages_);
  if (report.details.empty() || detailed == nullptr)
    messages_.ShowInformation(report.text);
  else if (report.warning)
    detailed->ShowWarning(report.text, report.details);
  else
    detailed->ShowInformation(report.text, report.details);
}

// An error of the conversion with the file it concerns before it: none for
// the numbers or a text that names its file already; the file an error of
// a file names; otherwise the input when it could not be attached or read,
// the output for the rest.
std::string WindowPresenter::ErrorWithFile(const std::exception& error,
                                           const TConversionRequest& request) const {
  if (dynamic_cast<const EConvertError*>(&error) != nullptr ||
      dynamic_cast<const EMathError*>(&error) != nullptr ||
      dynamic_cast<const SameFileError*>(&error) != nullptr)
    return error.what();
  const bool input = input_image_.Status() != TImgStatus::imgValid;
  return FileErrorLine(error, input ? request.input_path : request.output_path);
}

// What the conversion did to the pixels, counted from the input as it is
// now; nothing when the input cannot be read again.
std::string WindowPresenter::OutcomeDetails(const TConversionRequest& request) {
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

void WindowPresenter::Close(const WindowState& window) {
  try {
    SaveSettings(settings_path_, BoxTexts(), keep_title_);
    SaveWindowState(settings_path_, window);
  } catch (const std::exception& e) {
    messages_.ShowError(e.what());
  }
}

}  // namespace pentrel
