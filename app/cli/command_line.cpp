/*
 * Turns the program's argument list into one TCommand, or raises TUsageError with the text to
 * print. ParseCommandLine declares the options, lets OptionsFirst sort the list by them, and has
 * CLI11 write the values straight into the command. The form then follows from which options were
 * given and, without them, from how many arguments remain. Checks that need no image run here, so
 * that a wrong many-files call fails before any file is read. ScalingFault is also used after a
 * failed classic conversion, to find which number the error concerns.
 */
#include "app/cli/command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "pentrel/format/real48.h"
#include "pentrel/platform/errors.h"
#include "pentrel/platform/text.h"
#include "support/command_line.h"
#include "support/fit_options.h"

namespace pentrel::cli {

namespace {

// A raw string, printed with its line breaks and indents as they stand. The parser adds nothing to
// it, so an option declared in ParseCommandLine appears in the help only once it is written here
// too.
constexpr const char* kHelp =
    R"(Usage: pentrel [--max-missing PCT] INPUT OUTPUT SLOPE INTERCEPT
  or:  pentrel [OPTIONS] (--slope S --intercept I | --fit | --fit-range LOW HIGH)
                 (--output-dir DIR | --suffix SUFFIX | -o OUTPUT) INPUT...
  or:  pentrel [IMAGE]

Gives IDA images a new slope and intercept; every pixel keeps its physical value
(raw x slope + intercept) as far as the new scaling can hold it.

With four arguments one INPUT is converted to OUTPUT. With --slope and --intercept
every INPUT is converted to a file of the same name in DIR, or beside it with SUFFIX
before the extension, or with -o to OUTPUT (one INPUT). --fit chooses the scaling
instead: type 200 with a round step (or the finest, --fit-exact) that holds the
valid pixels of all INPUTs, or LOW .. HIGH with --fit-range; the histograms are
read first. Without arguments, or with one IMAGE, the window opens.
SLOPE and INTERCEPT take '.' and the locale's decimal separator.

Converting many files:
  --slope S           the new slope of every INPUT
  --intercept I       the new intercept of every INPUT
  --output-dir DIR    write each output into DIR under its input's name; a missing DIR is
                      made (one level) when the first file is written
  --suffix SUFFIX     write each output beside its input, SUFFIX before the extension:
                      --suffix _new writes ndvi_new.img for ndvi.img
  -o,--output OUTPUT  write the one INPUT to OUTPUT
  --fit               choose the scaling: type 200 with a round step that holds
                      every valid pixel of every INPUT
  --fit-range LOW HIGH
                      fit LOW .. HIGH instead of the valid range; values outside it
                      become missing
  --fit-exact         fit with the finest step instead of a round one
  -j,--jobs N         convert N files at a time, 1 to 256 (default: one per processor)
  -n,--dry-run        check every file as the conversion would and print what it would do;
                      write nothing
  --json              print one JSON object per file on standard output, with its
                      status, the plan and the pixels that became missing
  --no-clobber        skip an INPUT whose output exists, and say so

Options:
  --max-missing PCT   refuse a file whose conversion would turn more than PCT % of its
                      valid pixels missing (in the four-argument form too)
  -q,--quiet          no progress bar and no summary at the end: error lines and the
                      notes of each file only
  -h,--help           print this help and exit
  --version           print the version and exit

Exit status: 0 when every file converted, 1 when any failed or was refused, 2 for a
usage error. A progress bar shows on standard error when it is a terminal.
)";

// A text with one dash is an option only when it starts with one of the
// program's short options: -1, -.5, -1e-3 are numbers, and a mistyped
// number such as -O.3 (a letter O) is a value that the conversion then
// refuses with its own message. Two dashes always start an option.
bool IsOption(const CLI::App& app, const std::string& arg) {
  // An empty text and a lone "-" are arguments; the size test also keeps arg[1] within the text.
  if (arg.size() < 2 || arg[0] != '-') return false;
  return arg[1] == '-' || app.get_option_no_throw(std::string{'-', arg[1]}) != nullptr;
}

// The number of values that follow option `name` (--fit-range takes two).
int ValuesTaken(const CLI::App& app, const std::string& name) {
  // The lookup gives null for a name that was not declared, which counts as taking no value. Flags
  // count as 0 as well.
  const CLI::Option* option = app.get_option_no_throw(name);
  return option != nullptr ? std::max(0, option->get_items_expected_min()) : 0;
}

bool TakesValue(const CLI::App& app, const std::string& name) { return ValuesTaken(app, name) > 0; }

// The options with their values first, then "--" and the arguments in their
// order, so that the parser takes no value for an option.
std::vector<std::string> OptionsFirst(const CLI::App& app, const std::vector<std::string>& args) {
  // Which texts are options depends on what `app` has declared, so every option must be added
  // before this runs.
  std::vector<std::string> options, arguments;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Everything after the user's own "--" is an argument, whatever it starts with. The mark
    // itself is dropped here and put back below if an argument needs it.
    if (arg == "--") {
      arguments.insert(arguments.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                       args.end());
      break;
    }
    if (!IsOption(app, arg)) {
      arguments.push_back(arg);
      continue;
    }
    options.push_back(arg);
    bool value_follows = false;
    if (arg.starts_with("--")) {
      // --slope=0.1 carries its value, so the next text is left alone. For --fit-range 0 1 the
      // loop below moves the "0" and the last step of the outer loop moves the "1". Values are
      // moved without asking IsOption.
      value_follows = arg.find('=') == std::string::npos && TakesValue(app, arg);
      // The further values of an option that takes several.
      for (int more = ValuesTaken(app, arg) - 1; value_follows && more > 0 && i + 2 < args.size();
           --more)
        options.push_back(args[++i]);
    } else {
      // A group of short options: the first that takes a value takes the
      // rest of the group, or the next argument when the group ends there.
      for (std::size_t c = 1; c < arg.size(); ++c) {
        // With -nj4 the flag n is passed over and j takes the "4" of the group, so nothing
        // follows; with -nj 4 the group ends at j and the next argument is its value.
        if (TakesValue(app, std::string{'-', arg[c]})) {
          value_follows = c + 1 == arg.size();
          break;
        }
      }
    }
    // An option at the end of the list stays without its value, and the parser is left to refuse
    // it.
    if (value_follows && i + 1 < args.size()) options.push_back(args[++i]);
  }
  // The mark only where it matters: the parser lists it among the
  // arguments it did not expect.
  if (std::any_of(arguments.begin(), arguments.end(),
                  [](const std::string& a) { return a.starts_with('-'); }))
    options.push_back("--");
  // For example, in.img out.img -0.1 5 -q becomes -q -- in.img out.img -0.1 5: the mark keeps -0.1
  // from being read as an option.
  options.insert(options.end(), arguments.begin(), arguments.end());
  return options;
}

// Raises a fault of the number as a usage error with the option's name in front, since the message
// of StrToFloat does not say which option the text came from.
double Number(const std::string& option, const std::string& text) {
  try {
    return StrToFloat(text);
  } catch (const Exception& e) {
    throw TUsageError(option + ": " + e.what());
  }
}

}  // namespace

// The fault's text must stay exactly the message of the conversion's own error: the classic form
// compares the two before it adds SLOPE or INTERCEPT to its error line.
std::optional<TNumberFault> ScalingFault(const std::string& slope_text,
                                         const std::string& intercept_text,
                                         char decimal_separator) {
  std::optional<TNumberFault> fault;
  // The value of one text as the header holds it; records the fault and
  // gives nothing when there is none.
  const auto stored = [&](bool slope, const std::string& text) -> std::optional<Real48> {
    try {
      return Real48::FromValue(StrToFloat(text, decimal_separator));
    } catch (const EConvertError& e) {
      // The message already quotes what is wrong with the text, so there is no further reason to
      // give.
      fault = TNumberFault{slope, e.what(), {}};
    } catch (const EMathError& e) {
      // The text is a number but does not fit the header's Real48, which the message alone does
      // not explain; hence the reason.
      fault = TNumberFault{slope, e.what(), tools::BeyondTheHeader(text)};
    }
    return std::nullopt;
  };
  const auto slope = stored(true, slope_text);
  if (!slope) return fault;
  if (!stored(false, intercept_text)) return fault;
  // Tested only after the intercept has passed: slope "0" with intercept "abc" reports the
  // intercept. The test is on the stored value, so it also catches a tiny number that becomes 0 in
  // a Real48.
  if (slope->Value() == 0) {
    // Reads the text again only to word the reason: a typed 0, or a number lost in storing. This
    // cannot raise, as the same text was read above.
    const bool typed_zero = StrToFloat(slope_text, decimal_separator) == 0;
    return TNumberFault{
        true, EZeroDivide().what(),
        "'" + slope_text + "' is " + (typed_zero ? "a slope of 0" : "0 once the header holds it")};
  }
  return std::nullopt;
}

std::string UsageLine() {
  return "Usage: pentrel [--max-missing PCT] INPUT OUTPUT SLOPE INTERCEPT | pentrel [OPTIONS] "
         "(--slope S --intercept I | --fit) (--output-dir DIR | --suffix SUFFIX | -o OUTPUT) "
         "INPUT... | pentrel [IMAGE] | pentrel --help";
}

TCommand ParseCommandLine(const std::vector<std::string>& args, unsigned processors) {
  TCommand command;
  // The options below are bound to the fields of `command`, so the parser fills in the result
  // itself and `command` must outlive the parse.
  TManyFilesOptions& many = command.many;
  many.jobs = processors;
  // Kept as text so that Number reads it with StrToFloat, as the other numbers are read, and not
  // the parser.
  std::string max_missing_text;
  bool version = false;

  CLI::App app("", "pentrel");
  // The help is the text above: the options carry no texts of their own.
  tools::SetHelpText(app, kHelp);
  // The pointers are kept for their count(), which tells an option that was given from one left at
  // its default, even when its value is empty.
  auto* slope = app.add_option("--slope", many.slope_text);
  auto* intercept = app.add_option("--intercept", many.intercept_text);
  auto* folder = app.add_option("--output-dir", many.output_folder);
  auto* suffix = app.add_option("--suffix", many.suffix);
  auto* output_file = app.add_option("-o,--output", many.output_file);
  tools::AddFitOptions(app, many.fit);
  auto* jobs = tools::AddJobsOption(app, many.jobs);
  auto* dry_run = app.add_flag("-n,--dry-run", many.dry_run);
  auto* max_missing = app.add_option("--max-missing", max_missing_text);
  auto* json = app.add_flag("--json", many.json);
  auto* no_clobber = app.add_flag("--no-clobber", many.no_clobber);
  // No pointer is kept: -q does not choose a form. The conversions take it and the window refuses
  // it below.
  app.add_flag("-q,--quiet", command.quiet);
  app.add_flag("--version", version);
  std::vector<std::string> arguments;
  app.add_option("arguments", arguments);

  std::vector<std::string> reordered = OptionsFirst(app, args);
  // CLI11 takes its arguments from the back.
  std::reverse(reordered.begin(), reordered.end());
  try {
    app.parse(reordered);
  } catch (const CLI::CallForHelp&) {
    command.form = TForm::kHelp;
    command.text = app.help();
    return command;
  } catch (const CLI::ParseError& e) {
    // The error text is made from the arguments in the user's order, not from the reversed list.
    throw TUsageError(tools::ParseErrorText(app, e, args));
  }
  // Comes before the checks of the form, so --version prints even beside options that would be
  // refused together.
  if (version) {
    command.form = TForm::kVersion;
    command.text = std::string("pentrel ") + PENTREL_VERSION + "\n";
    return command;
  }

  // --max-missing alone keeps the four-argument form.
  const bool many_files = slope->count() + intercept->count() + folder->count() + suffix->count() +
                                  jobs->count() + dry_run->count() + json->count() +
                                  no_clobber->count() + output_file->count() >
                              0 ||
                          tools::FitAsked(many.fit) ||
                          (max_missing->count() > 0 && arguments.size() != 4);
  // Read before the form is settled because the classic form uses the limit too.
  if (max_missing->count() > 0) {
    const double percent = Number("--max-missing", max_missing_text);
    // Written as a negation so that a NaN, for which both comparisons are false, is refused as
    // well.
    if (!(percent >= 0 && percent <= 100))
      throw TUsageError("--max-missing: " + max_missing_text + " is not between 0 and 100");
    many.max_missing_percent = percent;
  }
  if (many_files) {
    command.form = TForm::kManyFiles;
    // The fit options are checked first, as the tests that follow rely on many.fit.fit.
    if (const auto wrong = tools::CheckFitOptions(many.fit)) throw TUsageError(*wrong);
    if (many.fit.fit && slope->count() + intercept->count() > 0)
      throw TUsageError("--fit chooses the scaling: no --slope or --intercept");
    if (!many.fit.fit && (slope->count() == 0 || intercept->count() == 0))
      throw TUsageError("converting many files needs --slope and --intercept, or --fit");
    // This test and the next leave exactly one of the three destinations.
    if (folder->count() + suffix->count() + output_file->count() > 1)
      throw TUsageError("--output-dir, --suffix and -o/--output: each excludes the others");
    if (folder->count() == 0 && suffix->count() == 0 && output_file->count() == 0)
      throw TUsageError(
          "converting many files needs --output-dir or --suffix (or -o/--output for one INPUT)");
    // OutputName chooses the destination by which text is not empty. An empty one here would fall
    // through to the suffix rule with no suffix, which gives the input's own name.
    if (output_file->count() > 0 && many.output_file.empty())
      throw TUsageError("-o/--output: no file named");
    if (output_file->count() > 0 && arguments.size() != 1)
      throw TUsageError("-o/--output names the output of one INPUT, not " +
                        std::to_string(arguments.size()));
    if (suffix->count() > 0 && many.suffix.empty())
      throw TUsageError("--suffix: an empty suffix names the input");
    // A suffix is part of a file name: with a folder separator it would
    // name a file in another folder.
    if (many.suffix.find_first_of("/\\") != std::string::npos)
      throw TUsageError("--suffix: '" + many.suffix +
                        "' holds a '/' or '\\': a suffix is part of a file name");
    if (folder->count() > 0 && many.output_folder.empty())
      throw TUsageError("--output-dir: no folder named");
    if (arguments.empty()) throw TUsageError("no INPUT named");
    // The numbers are the same for every file: checked once, here.
    if (!many.fit.fit) {
      // Uses the same separator as RunManyFiles, so both read the texts alike. A fitted run has no
      // texts yet; its numbers are set once the range is known.
      if (const auto fault =
              ScalingFault(many.slope_text, many.intercept_text, DecimalSeparator())) {
        throw TUsageError((fault->slope ? "--slope: " : "--intercept: ") + fault->text +
                          (fault->reason.empty() ? "" : " (" + fault->reason + ")"));
      }
    }
    many.inputs = std::move(arguments);
    return command;
  }

  switch (arguments.size()) {
    // The numbers are not checked here: in this form a bad one fails in the conversion, with
    // status 1 instead of 2.
    case 4:
      command.form = TForm::kClassic;
      command.arguments = std::move(arguments);
      return command;
    case 0:
    case 1:
      if (command.quiet) throw TUsageError("-q/--quiet applies to conversions only");
      command.form = TForm::kWindow;
      if (!arguments.empty()) {
        // With an error code these calls do not throw; a path that cannot be examined counts as
        // not existing.
        std::error_code ec;
        const std::filesystem::path image = arguments.front();
        if (!std::filesystem::exists(image, ec)) {
          // An undeclared short option such as -z is taken for an argument and ends up here, hence
          // the other wording for a leading dash.
          throw TUsageError(image.string() + (image.string().starts_with('-')
                                                  ? ": no such option or file"
                                                  : ": File not found"));
        }
        if (std::filesystem::is_directory(image, ec))
          throw TUsageError(image.string() + ": is a folder, not an image");
        // The window gets a full path that no longer depends on the current folder: in /data,
        // ./a/../b.img becomes /data/b.img. The ".." is resolved in the text alone, without
        // following links.
        command.arguments.push_back(
            std::filesystem::absolute(image, ec).lexically_normal().string());
      }
      return command;
    // Two, three or more than four arguments without an option that asks for many files, such as
    // a.img b.img.
    default:
      throw TUsageError(std::to_string(arguments.size()) +
                        " arguments: a conversion takes INPUT OUTPUT SLOPE INTERCEPT, "
                        "or --slope, --intercept and --output-dir or --suffix");
  }
}

}  // namespace pentrel::cli
