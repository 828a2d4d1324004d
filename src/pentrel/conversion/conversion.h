// The scaling conversion: a copy of an input image whose pixels keep their
// physical values under a new slope and intercept. One pipeline serves the
// window, the batch mode and the other front ends; it reports progress
// through a callback and raises its errors; it shows nothing.
//
// What a conversion guarantees:
// - an input pixel outside the input's valid range is written as the
//   output's missing value, whatever the new scaling;
// - the output reads back with the slope and intercept asked for (as Real48
//   holds them): an input whose type keeps a fixed scaling other than the
//   new one is written as type 200, which takes its scaling from the header;
// - the output path is replaced only by a complete image: everything that
//   can be checked is checked before anything is written, the image is
//   written to a temporary file beside the output and renamed over it at
//   the end; a failure or a killed run leaves the path as it was;
// - any image the format holds, up to 32767 x 32767, in bounded memory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "pentrel/image/idaimg.h"
#include "pentrel/platform/errors.h"
#include "pentrel/platform/text.h"

namespace pentrel {

// True when the two paths are the same text (two empty texts included) or
// name one existing file (same device and inode).
bool SameFile(const std::string& input, const std::string& output);

// "Ouput" is spelled so on purpose: it is the message users have always
// seen, and stored scripts may match it.
inline constexpr const char* kSameFileMessage = "Ouput file and input file should be different";

// A conversion asked to write its own input: kSameFileMessage, with the two
// paths as given.
class SameFileError : public Exception {
 public:
  SameFileError(const std::string& input, const std::string& output)
      : Exception(kSameFileMessage), input_(input), output_(output) {}
  const std::string& Input() const noexcept { return input_; }
  const std::string& Output() const noexcept { return output_; }

 private:
  std::string input_, output_;
};

// Raises SameFileError when SameFile(input, output).
void RequireDifferentFiles(const std::string& input, const std::string& output);

// The four inputs of a conversion, as typed, and whether the output keeps
// the input's title.
struct TConversionRequest {
  std::string input_path, output_path, slope_text, intercept_text;
  // The output's 80 title bytes are the input's, unchanged, instead of the
  // credit title of the year it is written: in an archive the title is
  // often the only record of the image's date.
  bool keep_title = false;
  // The pixel area moved on two threads, every other chunk each, where it
  // holds 64 Mi pixels or more: it pays where one file converts at a time.
  bool two_threads = false;
};

enum class TConversionResult { kCompleted };

// What a conversion did. It converts to its TConversionResult, so that a
// caller that only asks whether the conversion completed keeps working.
struct TConversionOutcome {
  TConversionResult result = TConversionResult::kCompleted;
  // The output was written as type 200, since the input's type keeps a
  // fixed scaling that is not the new one.
  bool type_changed = false;
  // The input's image type.
  int input_type = 0;
  // The input's valid pixels written as missing, their value lying beyond
  // the new range, counted in the conversion's pass (with the input's valid
  // pixels) when the new scaling can lose a valid pixel; all 0 otherwise.
  TLostPixels lost;

  operator TConversionResult() const { return result; }  // NOLINT(google-explicit-constructor)
};

// The line that tells the user about a change of type, for example
// "out.img written as type 200: type 6 keeps a fixed scaling"; empty when
// the output kept the input's type. Every front end shows this text.
std::string TypeChangeNote(const TConversionOutcome& outcome, const std::string& output_path);

// The line that tells the user about the valid pixels a conversion turned
// missing, for example "out.img: 3918 of 4363 valid pixels (89.8 %) became
// missing (445 below, 3473 above the new range)"; empty when none did.
// Every front end shows this text.
std::string LostPixelsNote(const TConversionOutcome& outcome, const std::string& output_path,
                           char decimal_separator = '.');

// Runs the conversion of `request` with `input` and `output` as the two
// image components:
// 1. checks, before anything is written: the input is a regular file that
//    attaches as a valid image (AttachImage: otherwise InvalidImageError
//    "No valid image attached (<reason>)") that the whole check
//    (CheckImage) calls sound, or else a FileError with its DamageText; the
//    output path is a regular file that may be written, or a new name in an
//    existing folder (a symbolic link is followed to its file); the slope
//    and intercept texts are numbers and the slope does not become 0 as
//    Real48;
// 2. writes the converted image through the image writer (WriteNewImage):
//    the header (ConvertedHeader, with the credit title or, with keep_title,
//    the input's title) and then every row, re-quantised, into a
//    temporary file beside the output, calling `set_progress` with
//    (row x 100) div Rows before each row;
// 3. renames the complete file over the output path, keeping the
//    permission bits of a file it replaces, and attaches `output` to it.
// Errors propagate; the output path then holds what it held before and no
// temporary file is left. However the call ends, the progress is set back
// to 0. A request that names one file twice raises SameFileError first,
// before anything is touched. Every error that concerns one of the two
// files is a FileError whose Path() is the input or the output path as
// given (never the temporary file); number texts and arithmetic faults
// concern no file. The caller shows what it wants to show (a busy cursor,
// the error): the conversion shows nothing.
TConversionOutcome RunConversion(TIdaImg& input, TIdaImg& output, const TConversionRequest& request,
                                 const std::function<void(int)>& set_progress,
                                 char decimal_separator = DecimalSeparator());

// The checks of RunConversion's first step, without writing anything: raises
// what RunConversion raises before it writes. `input` is left attached to
// the input path. Without `check_output` the output path is not looked at,
// for an output whose folder the caller makes before it converts. A dry run
// fails exactly where a real one would fail before writing.
void CheckConversion(TIdaImg& input, const TConversionRequest& request, bool check_output = true,
                     char decimal_separator = DecimalSeparator());

}  // namespace pentrel
