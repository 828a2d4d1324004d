// The scaling conversion: a copy of an input image whose pixels keep their
// physical values under a new slope and intercept. One pipeline serves the
// window and the batch mode; it reports progress through a callback and its
// messages through TMessages.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

#include "pentrel/image/idaimg.h"
#include "pentrel/platform/messages.h"
#include "pentrel/platform/text.h"

namespace pentrel {

// True when the two paths are the same text (two empty texts included) or
// name one existing file (same device and inode).
bool SameFile(const std::string& input, const std::string& output);

inline constexpr const char* kSameFileMessage = "Ouput file and input file should be different";

// The four inputs of a conversion, as typed.
struct TConversionRequest {
  std::string input_path, output_path, slope_text, intercept_text;
};

enum class TConversionResult { kCompleted, kInvalidInput };

// The number of columns the row buffer holds.
inline constexpr int kRowBufferColumns = 10001;

// Attaches `input`, creates the output as its blank copy, attaches `output`,
// gives it the new slope and intercept, and re-quantises every row, calling
// `set_progress` with (row × 100) div Rows before each row. When the input
// is not a valid image it stops right after the blank copy has reported
// "No valid image attached": the output path is not touched and the result
// is kInvalidInput. An output path that does not read back as a valid image
// (a device such as /dev/null) raises Exception("No valid image attached")
// before any row. Errors propagate. However the call ends, the cursor is
// set back to normal and the progress to 0.
TConversionResult RunConversion(TIdaImg& input, TIdaImg& output, const TConversionRequest& request,
                                TMessages& messages, const std::function<void(int)>& set_progress,
                                char decimal_separator = DecimalSeparator());

// The unattended conversion: the same-file test, then the pipeline. Each
// message and each error goes to `err` as one line "pentrel: <text>".
// Returns the exit status: 0 after a completed conversion, 1 otherwise.
// Writes no settings.
int RunBatch(const TConversionRequest& request, std::ostream& err,
             char decimal_separator = DecimalSeparator());

}  // namespace pentrel
