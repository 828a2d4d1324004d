// The program's argument lists and the form each one asks for: the classic
// four-argument conversion, the conversion of many files, the window (with
// or without an image for its input box), help and version. Anything else is
// a usage error.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/cli/fit.h"
#include "support/fit_options.h"

namespace pentrel::cli {

enum class TForm { kWindow, kClassic, kManyFiles, kHelp, kVersion };

// What the many-files form was asked to do.
struct TManyFilesOptions {
  std::string slope_text, intercept_text;
  std::vector<std::string> inputs;
  std::string output_folder;  // outputs named after their inputs in this folder,
  std::string suffix;         // or beside them with this before the extension
  std::string output_file;    // or, for one input, this file (-o)
  tools::FitRequest fit;      // a fitted scaling in place of the slope and intercept
  unsigned jobs = 1;
  bool dry_run = false;
  bool json = false;
  bool no_clobber = false;
  // Also of the four-argument form: --max-missing alone keeps it.
  std::optional<double> max_missing_percent;
};

struct TCommand {
  TForm form = TForm::kWindow;
  // kClassic: input, output, slope, intercept; kWindow: nothing or the image.
  std::vector<std::string> arguments;
  TManyFilesOptions many;
  bool quiet = false;
  std::string text;  // kHelp, kVersion: what to print
};

// An argument list that is none of the forms: what() says what is wrong.
class TUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A slope or intercept text that no conversion can take, whatever the file:
// the conversion's own text for it and, where there is one, why.
struct TNumberFault {
  bool slope = true;   // the slope's text, else the intercept's
  std::string text;    // "'abc' is not a valid floating point value", ...
  std::string reason;  // "'0' is a slope of 0", or empty
};

// The first fault of the two texts in the order the conversion meets them:
// the slope's number and its size in the header, the intercept's, then a
// slope that the header holds as 0. None when the conversion takes both.
std::optional<TNumberFault> ScalingFault(const std::string& slope_text,
                                         const std::string& intercept_text, char decimal_separator);

// The one-line summary of the forms that follows a usage error.
std::string UsageLine();

// The form and options of `args` (the program's own name not included).
// `processors` is the default of --jobs. Raises TUsageError.
TCommand ParseCommandLine(const std::vector<std::string>& args, unsigned processors);

}  // namespace pentrel::cli
