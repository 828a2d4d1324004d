#include "pentrel/conversion/conversion.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "pentrel/format/converted_header.h"
#include "pentrel/image/check.h"
#include "pentrel/image/new_image.h"
#include "pentrel/platform/clock.h"
#include "pentrel/platform/errors.h"
#include "pentrel/platform/fpu.h"
#include "pentrel/platform/file.h"
#include "pentrel/platform/replacement.h"

namespace pentrel {

namespace {

// The fewest pixels that a conversion moves on two threads.
constexpr std::int64_t kTwoThreadsPixels = std::int64_t{64} << 20;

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

// What the checks before writing found: the new scaling as the header
// holds it.
struct TChecked {
  Real48 slope, intercept;
};

// Checks, in the order a user meets the inputs; nothing is written.
TChecked Check(TIdaImg& input, const TConversionRequest& request, char decimal_separator,
               bool check_output = true) {
  RequireDifferentFiles(request.input_path, request.output_path);
  RequireRegularFileOrNothing(request.input_path);
  AttachImage(input, request.input_path);
  // Counts that hold no pixel (negative ones would multiply to an area the
  // file does not have), a file shorter than its header promises, a
  // type-200 slope of 0, latitudes beyond 90 degrees: refused with the
  // reason the whole check gives.
  RequireSoundImage(input);
  TChecked checked;
  if (check_output) ReplacementTarget(request.output_path);
  checked.slope = Real48::FromValue(StrToFloat(request.slope_text, decimal_separator));
  checked.intercept = Real48::FromValue(StrToFloat(request.intercept_text, decimal_separator));
  if (checked.slope.Value() == 0) throw EZeroDivide();
  return checked;
}

TConversionOutcome Convert(TIdaImg& input, TIdaImg& output, const TConversionRequest& request,
                           const std::function<void(int)>& set_progress, char decimal_separator) {
  const TChecked checked = Check(input, request, decimal_separator);

  TConversionOutcome outcome;
  outcome.result = TConversionResult::kCompleted;
  outcome.input_type = input.HeaderRecord().ImageType;
  outcome.type_changed = ConversionChangesType(input.HeaderRecord(), checked.slope, checked.intercept);
  const TIdaHeader header = ConvertedHeader(input.HeaderRecord(), checked.slope, checked.intercept);

  // The header first (the writer), then the pixel area once, in large
  // chunks through one handle: the temporary file is seen by nobody before
  // it is complete, so the pixel area needs no fill. An input/output error
  // of writing names no file; the writer gives it the output path. One of
  // reading the input names the input.
  const std::string& in = request.input_path;
  // On a failure the output component is attached to nothing.
  std::optional<TDetachOnFailure> detach;
  NewImageOptions options;
  options.keep_title = request.keep_title;
  WriteNewImage(
      request.output_path, header,
      [&](TFile& output_file) {
        detach.emplace(output);
        // The input is only read: it converts from a read-only file system too.
        OnFile(in, [&] { input.OpenForReading(); });
        const int rows = input.Current().Rows;
        // A second thread gains from 100 MB of pixels on (10000 x 10000),
        // not at 25 MB (5000 x 5000): below, what it overlaps is little
        // more than what handing the chunks over costs.
        const bool large = std::int64_t{rows} * input.Current().Columns >= kTwoThreadsPixels;
        outcome.lost = input.StreamPixelsTo(
            output_file, header, [&](int row) { set_progress((row * 100) / rows); },
            request.two_threads && large);
        OnFile(in, [&] { input.Close(); });
      },
      options);
  detach->Done();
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

void CheckConversion(TIdaImg& input, const TConversionRequest& request, bool check_output,
                     char decimal_separator) {
  const ExtendedPrecision precision;
  Check(input, request, decimal_separator, check_output);
}

std::string TypeChangeNote(const TConversionOutcome& outcome, const std::string& output_path) {
  if (!outcome.type_changed) return {};
  return output_path + " written as type 200: type " + std::to_string(outcome.input_type) +
         " keeps a fixed scaling";
}

TConversionOutcome RunConversion(TIdaImg& input, TIdaImg& output, const TConversionRequest& request,
                                 const std::function<void(int)>& set_progress,
                                 char decimal_separator) {
  // The conversion computes in the 64-bit significand on whatever thread
  // runs it.
  const ExtendedPrecision precision;
  TConversionOutcome outcome;
  try {
    outcome = Convert(input, output, request, set_progress, decimal_separator);
  } catch (...) {
    // The error that ended the conversion is the one to report.
    try {
      set_progress(0);
    } catch (...) {
    }
    throw;
  }
  set_progress(0);
  return outcome;
}

}  // namespace pentrel
