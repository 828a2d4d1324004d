#include "pentrel/conversion/conversion.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "pentrel/format/converted_header.h"
#include "pentrel/image/check.h"
#include "pentrel/platform/clock.h"
#include "pentrel/platform/errors.h"
#include "pentrel/platform/fpu.h"
#include "pentrel/platform/file.h"
#include "pentrel/platform/replacement.h"

namespace pentrel {

namespace {

// Runs `step` of the output's replacement; its input/output error names the
// output path in its message, as the checks before do.
template <class Step>
void NamingTheOutput(const std::string& path, Step&& step) {
  try {
    step();
  } catch (const EInOutError& e) {
    if (!e.Path().empty()) throw;
    throw EInOutError(e.ErrorCode(), e.Text(), path);
  }
}

// Runs `step`, which reads or writes the file at `path` without knowing its
// name; an input/output error it raises is given that path, its message
// kept as the window has always shown it.
template <class Step>
void Concerning(const std::string& path, Step&& step) {
  try {
    step();
  } catch (const EInOutError& e) {
    if (!e.Path().empty()) throw;
    throw e.Concerning(path);
  }
}

// On a failure, closes the output component, which is attached to the
// temporary file, and detaches it, so that the temporary file goes with
// the replacement and its name is not kept.
class TDetachOnFailure {
 public:
  explicit TDetachOnFailure(TIdaImg& image) : image_(image) {}
  ~TDetachOnFailure() {
    if (done_) return;
    try {
      image_.Close();
    } catch (const Exception&) {
      // The file is removed anyway.
    }
    try {
      image_.SetFileName({});
    } catch (const Exception&) {
      // An empty name attaches nothing; the error says so.
    }
  }
  TDetachOnFailure(const TDetachOnFailure&) = delete;
  TDetachOnFailure& operator=(const TDetachOnFailure&) = delete;
  void Done() { done_ = true; }

 private:
  TIdaImg& image_;
  bool done_ = false;
};

// What the checks before writing found: the file the output replaces and
// the new scaling as the header holds it.
struct TChecked {
  std::string target;
  Real48 slope, intercept;
};

// Checks, in the order a user meets the inputs; nothing is written. Empty
// when the input is not a valid image.
std::optional<TChecked> Check(TIdaImg& input, const TConversionRequest& request,
                              char decimal_separator, bool check_output = true) {
  RequireDifferentFiles(request.input_path, request.output_path);
  RequireRegularFileOrNothing(request.input_path);
  Concerning(request.input_path, [&] { input.SetFileName(request.input_path); });
  if (input.Status() != TImgStatus::imgValid) return std::nullopt;
  // Counts that hold no pixel (negative ones would multiply to an area the
  // file does not have), a file shorter than its header promises, a
  // type-200 slope of 0, latitudes beyond 90 degrees: refused with the
  // reason the whole check gives.
  RequireSoundImage(input);
  TChecked checked;
  if (check_output) checked.target = ReplacementTarget(request.output_path);
  checked.slope = Real48::FromValue(StrToFloat(request.slope_text, decimal_separator));
  checked.intercept = Real48::FromValue(StrToFloat(request.intercept_text, decimal_separator));
  if (checked.slope.Value() == 0) throw EZeroDivide();
  return checked;
}

TConversionOutcome Convert(TIdaImg& input, TIdaImg& output, const TConversionRequest& request,
                           TMessages& messages, const std::function<void(int)>& set_progress,
                           char decimal_separator) {
  messages.SetCursor(TCursor::crHourGlass);
  const auto checked = Check(input, request, decimal_separator);
  if (!checked) {
    input.ReportNoValidImage();
    return {};
  }
  const std::string& target = checked->target;
  const Real48 slope = checked->slope;
  const Real48 intercept = checked->intercept;

  TConversionOutcome outcome;
  outcome.result = TConversionResult::kCompleted;
  outcome.input_type = input.HeaderRecord().ImageType;
  outcome.type_changed = ConversionChangesType(input.HeaderRecord(), slope, intercept);
  TIdaHeader header = ConvertedHeader(input.HeaderRecord(), slope, intercept);
  header.Title = CreditTitle(LocalYear());

  // The header first, then every row once, through one handle: the
  // temporary file is seen by nobody before it is complete, so the pixel
  // area needs no fill.
  std::optional<TFileReplacement> replacement;
  NamingTheOutput(request.output_path, [&] { replacement.emplace(target); });
  const std::string& in = request.input_path;
  const std::string& out = request.output_path;
  TFile output_file;
  Concerning(out, [&] {
    output_file = TFile(replacement->TemporaryPath(), TFile::Mode::kWrite);
    const auto block = EncodeHeaderBlock(header);
    output_file.WriteAllAt(0, block.data(), block.size());
  });

  // On a failure from here on the output component is attached to nothing.
  TDetachOnFailure detach(output);
  // The input is only read: it converts from a read-only file system too.
  Concerning(in, [&] { input.OpenForReading(); });
  const int rows = input.Current().Rows;
  Concerning(out, [&] {
    outcome.lost = input.StreamPixelsTo(output_file, header,
                                        [&](int row) { set_progress((row * 100) / rows); });
  });
  Concerning(in, [&] { input.Close(); });
  Concerning(out, [&] { output_file.Close(); });
  NamingTheOutput(request.output_path, [&] { replacement->Commit(); });
  detach.Done();
  output.SetFileName(request.output_path);
  return outcome;
}

}  // namespace

bool SameFile(const std::string& input, const std::string& output) {
  return input == output || SameExistingFile(input, output);
}

void RequireDifferentFiles(const std::string& input, const std::string& output) {
  if (SameFile(input, output)) throw SameFileError(input, output);
}

std::string LostPixelsNote(const TConversionOutcome& outcome, const std::string& output_path,
                           char decimal_separator) {
  const TLostPixels& lost = outcome.lost;
  if (lost.Lost() == 0) return {};
  std::string where;
  if (lost.below > 0) where = std::to_string(lost.below) + " below";
  if (lost.above > 0) where += (where.empty() ? "" : ", ") + std::to_string(lost.above) + " above";
  return output_path + ": " + std::to_string(lost.Lost()) + " of " + std::to_string(lost.valid) +
         " valid pixels (" + PercentText(lost.Lost(), lost.valid, decimal_separator) +
         " %) became missing (" + where + " the new range)";
}

bool CheckConversion(TIdaImg& input, const TConversionRequest& request, bool check_output,
                     char decimal_separator) {
  const ExtendedPrecision precision;
  return Check(input, request, decimal_separator, check_output).has_value();
}

std::string TypeChangeNote(const TConversionOutcome& outcome, const std::string& output_path) {
  if (!outcome.type_changed) return {};
  return output_path + " written as type 200: type " + std::to_string(outcome.input_type) +
         " keeps a fixed scaling";
}

TConversionOutcome RunConversion(TIdaImg& input, TIdaImg& output, const TConversionRequest& request,
                                 TMessages& messages, const std::function<void(int)>& set_progress,
                                 char decimal_separator) {
  // The conversion computes in the 64-bit significand on whatever thread
  // runs it.
  const ExtendedPrecision precision;
  auto reset = [&] {
    messages.SetCursor(TCursor::crDefault);
    set_progress(0);
  };
  TConversionOutcome outcome;
  try {
    outcome = Convert(input, output, request, messages, set_progress, decimal_separator);
  } catch (...) {
    // The error that ended the conversion is the one to report.
    try {
      reset();
    } catch (...) {
    }
    throw;
  }
  reset();
  return outcome;
}

}  // namespace pentrel
