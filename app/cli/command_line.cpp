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

namespace pentrel::cli {

namespace {

constexpr const char* kForms =
    "pentrel INPUT OUTPUT SLOPE INTERCEPT\n"
    "  or:  pentrel [OPTIONS] (--slope S --intercept I | --fit | --fit-range LOW HIGH)\n"
    "                 (--output-dir DIR | --suffix SUFFIX | -o OUTPUT) INPUT...\n"
    "  or:  pentrel [IMAGE]\n";

constexpr const char* kDescription =
    "Gives IDA images a new slope and intercept; every pixel keeps its physical value\n"
    "(raw x slope + intercept) as far as the new scaling can hold it.\n\n"
    "With four arguments one INPUT is converted to OUTPUT. With --slope and --intercept\n"
    "every INPUT is converted to a file of the same name in DIR, or beside it with SUFFIX\n"
    "before the extension, or with -o to OUTPUT (one INPUT). --fit chooses the scaling\n"
    "instead: type 200 with a round step (or the finest, --fit-exact) that holds the\n"
    "valid pixels of all INPUTs, or LOW .. HIGH with --fit-range; the histograms are\n"
    "read first. Without arguments, or with one IMAGE, the window opens.\n"
    "SLOPE and INTERCEPT take '.' and the locale's decimal separator.";

constexpr const char* kFooter =
    "Exit status: 0 when every file converted, 1 when any failed, 2 for a usage error.\n"
    "A progress bar shows on standard error when it is a terminal.";

// The help starts with the forms, as other tools' help does, in place of
// CLI11's one-line usage after the description.
class TFormatter : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App*, std::string) const override {
    return std::string("Usage: ") + kForms;
  }
  std::string make_help(const CLI::App* app, std::string name,
                        CLI::AppFormatMode mode) const override {
    return make_usage(app, name) + "\n" + make_description(app) + make_groups(app, mode) +
           make_footer(app);
  }
  // An option's value as its name alone ("--slope S"): the parser's own
  // notes on counts and exclusions are not for the reader.
  std::string make_option_opts(const CLI::Option* option) const override {
    if (!option->get_option_text().empty()) return " " + option->get_option_text();
    if (option->get_type_size() == 0 || option->get_type_name().empty()) return {};
    return " " + option->get_type_name();
  }
};

// A text with one dash is an option only when it starts with one of the
// program's short options: -1, -.5, -1e-3 are numbers, and a mistyped
// number such as -O.3 (a letter O) is a value that the conversion then
// refuses with its own message. Two dashes always start an option.
bool IsOption(const CLI::App& app, const std::string& arg) {
  if (arg.size() < 2 || arg[0] != '-') return false;
  return arg[1] == '-' || app.get_option_no_throw(std::string{'-', arg[1]}) != nullptr;
}

// The number of values that follow option `name` (--fit-range takes two).
int ValuesTaken(const CLI::App& app, const std::string& name) {
  const CLI::Option* option = app.get_option_no_throw(name);
  return option != nullptr ? std::max(0, option->get_items_expected_min()) : 0;
}

bool TakesValue(const CLI::App& app, const std::string& name) { return ValuesTaken(app, name) > 0; }

// The options with their values first, then "--" and the arguments in their
// order, so that the parser takes no value for an option.
std::vector<std::string> OptionsFirst(const CLI::App& app, const std::vector<std::string>& args) {
  std::vector<std::string> options, arguments;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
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
      value_follows = arg.find('=') == std::string::npos && TakesValue(app, arg);
      // The further values of an option that takes several.
      for (int more = ValuesTaken(app, arg) - 1; value_follows && more > 0 && i + 2 < args.size();
           --more)
        options.push_back(args[++i]);
    } else {
      // A group of short options: the first that takes a value takes the
      // rest of the group, or the next argument when the group ends there.
      for (std::size_t c = 1; c < arg.size(); ++c) {
        if (TakesValue(app, std::string{'-', arg[c]})) {
          value_follows = c + 1 == arg.size();
          break;
        }
      }
    }
    if (value_follows && i + 1 < args.size()) options.push_back(args[++i]);
  }
  // The mark only where it matters: the parser lists it among the
  // arguments it did not expect.
  if (std::any_of(arguments.begin(), arguments.end(),
                  [](const std::string& a) { return a.starts_with('-'); }))
    options.push_back("--");
  options.insert(options.end(), arguments.begin(), arguments.end());
  return options;
}

// Why a typed number cannot be a header real.
std::string BeyondTheHeader(const std::string& text) {
  return "'" + text + "' is beyond 1.7e38, the largest the header holds";
}

double Number(const std::string& option, const std::string& text) {
  try {
    return StrToFloat(text);
  } catch (const Exception& e) {
    throw TUsageError(option + ": " + e.what());
  }
}

// The fit options: --fit, --fit-range LOW HIGH and --fit-exact, in place of
// --slope and --intercept.
void ParseFit(TManyFilesOptions& many, bool fit, const std::vector<std::string>& range_texts,
              bool exact, bool scaling_given) {
  many.fit.fit = fit || !range_texts.empty();
  many.fit.exact = exact;
  if (exact && !many.fit.fit) throw TUsageError("--fit-exact needs --fit or --fit-range");
  if (!many.fit.fit) return;
  if (scaling_given) throw TUsageError("--fit chooses the scaling: no --slope or --intercept");
  if (range_texts.empty()) return;
  const double low = Number("--fit-range", range_texts[0]);
  const double high = Number("--fit-range", range_texts[1]);
  if (!(std::isfinite(low) && std::isfinite(high) && low < high))
    throw TUsageError("--fit-range: " + range_texts[0] + " " + range_texts[1] +
                      " is no range (LOW below HIGH)");
  // Both ends as the header holds them: beyond its range they cannot be.
  for (const auto& [value, text] : {std::pair{low, range_texts[0]}, std::pair{high, range_texts[1]}}) {
    try {
      Real48::FromValue(value);
    } catch (const EMathError& e) {
      throw TUsageError("--fit-range: " + std::string(e.what()) + " (" + BeyondTheHeader(text) +
                        ")");
    }
  }
  many.fit.range = HeldRange(ValueRange{low, high});
}

}  // namespace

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
      fault = TNumberFault{slope, e.what(), {}};
    } catch (const EMathError& e) {
      fault = TNumberFault{slope, e.what(), BeyondTheHeader(text)};
    }
    return std::nullopt;
  };
  const auto slope = stored(true, slope_text);
  if (!slope) return fault;
  if (!stored(false, intercept_text)) return fault;
  if (slope->Value() == 0) {
    const bool typed_zero = StrToFloat(slope_text, decimal_separator) == 0;
    return TNumberFault{
        true, EZeroDivide().what(),
        "'" + slope_text + "' is " + (typed_zero ? "a slope of 0" : "0 once the header holds it")};
  }
  return std::nullopt;
}

std::string UsageLine() {
  return "Usage: pentrel INPUT OUTPUT SLOPE INTERCEPT | pentrel [OPTIONS] (--slope S --intercept I "
         "| --fit) (--output-dir DIR | --suffix SUFFIX | -o OUTPUT) INPUT... | pentrel [IMAGE] | "
         "pentrel --help";
}

TCommand ParseCommandLine(const std::vector<std::string>& args, unsigned processors) {
  TCommand command;
  TManyFilesOptions& many = command.many;
  many.jobs = processors;
  std::string max_missing_text;
  bool version = false;

  CLI::App app(kDescription, "pentrel");
  app.formatter(std::make_shared<TFormatter>());
  app.footer(kFooter);
  app.get_formatter()->column_width(22);
  app.option_defaults()->group("Converting many files");
  auto* slope =
      app.add_option("--slope", many.slope_text, "the new slope of every INPUT")->type_name("S");
  auto* intercept =
      app.add_option("--intercept", many.intercept_text, "the new intercept of every INPUT")
          ->type_name("I");
  auto* folder =
      app.add_option("--output-dir", many.output_folder,
                     "write each output into DIR under its input's name; a missing DIR is\n"
                     "made (one level) when the first file is written")
          ->type_name("DIR");
  auto* suffix = app.add_option("--suffix", many.suffix,
                                "write each output beside its input, SUFFIX before the extension:\n"
                                "--suffix _new writes ndvi_new.img for ndvi.img")
                     ->type_name("SUFFIX");
  auto* output_file =
      app.add_option("-o,--output", many.output_file, "write the one INPUT to OUTPUT")
          ->type_name("OUTPUT");
  bool fit = false, fit_exact = false;
  std::vector<std::string> fit_range_texts;
  auto* fit_flag = app.add_flag("--fit", fit,
                                "choose the scaling: type 200 with a round step that holds\n"
                                "every valid pixel of every INPUT");
  auto* fit_range =
      app.add_option("--fit-range", fit_range_texts,
                     "fit LOW .. HIGH instead of the valid range; values outside it\n"
                     "become missing")
          ->expected(2)
          ->type_name("LOW HIGH");
  auto* fit_exact_flag = app.add_flag("--fit-exact", fit_exact,
                                      "fit with the finest step instead of a round one");
  auto* jobs = app.add_option("-j,--jobs", many.jobs,
                              "convert N files at a time (default: one per processor)")
                   ->type_name("N")
                   ->transform(tools::DecimalInteger())
                   ->check(CLI::Range(1u, 4096u).description(""));
  auto* dry_run =
      app.add_flag("-n,--dry-run", many.dry_run,
                   "check every file as the conversion would and print what it would do;\n"
                   "write nothing");
  auto* max_missing =
      app.add_option("--max-missing", max_missing_text,
                     "refuse a file whose conversion would turn more than PCT % of its\n"
                     "valid pixels missing")
          ->type_name("PCT");
  auto* json = app.add_flag("--json", many.json,
                            "print one JSON object per file on standard output, with its\n"
                            "status, the plan and the pixels that became missing");
  auto* no_clobber = app.add_flag("--no-clobber", many.no_clobber,
                                  "skip an INPUT whose output exists, and say so; with --fit\n"
                                  "the new files take the scaling of the outputs kept, or\n"
                                  "nothing is written when it cannot hold them");
  app.option_defaults()->group("Options");
  app.add_flag("-q,--quiet", command.quiet,
               "no progress bar and no summary at the end: error lines and the\n"
               "notes of each file only");
  app.add_flag("--keep-title", many.keep_title,
               "each output keeps its input's title instead of the credit title\n"
               "(both conversion forms)");
  app.set_help_flag("-h,--help", "print this help and exit");
  app.add_flag("--version", version, "print the version and exit");
  std::vector<std::string> arguments;
  app.add_option("arguments", arguments)->group("");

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
    throw TUsageError(e.what());
  }
  if (version) {
    command.form = TForm::kVersion;
    command.text = std::string("pentrel ") + PENTREL_VERSION + "\n";
    return command;
  }

  const bool many_files = slope->count() + intercept->count() + folder->count() + suffix->count() +
                              jobs->count() + dry_run->count() + max_missing->count() +
                              json->count() + no_clobber->count() + output_file->count() +
                              fit_flag->count() + fit_range->count() + fit_exact_flag->count() >
                          0;
  if (many_files) {
    command.form = TForm::kManyFiles;
    ParseFit(many, fit_flag->count() > 0, fit_range_texts, fit_exact_flag->count() > 0,
             slope->count() + intercept->count() > 0);
    if (!many.fit.fit && (slope->count() == 0 || intercept->count() == 0))
      throw TUsageError("converting many files needs --slope and --intercept, or --fit");
    if (folder->count() + suffix->count() + output_file->count() > 1)
      throw TUsageError("--output-dir, --suffix and -o/--output: each excludes the others");
    if (folder->count() == 0 && suffix->count() == 0 && output_file->count() == 0)
      throw TUsageError(
          "converting many files needs --output-dir or --suffix (or -o/--output for one INPUT)");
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
      if (const auto fault =
              ScalingFault(many.slope_text, many.intercept_text, DecimalSeparator())) {
        throw TUsageError((fault->slope ? "--slope: " : "--intercept: ") + fault->text +
                          (fault->reason.empty() ? "" : " (" + fault->reason + ")"));
      }
    }
    if (max_missing->count() > 0) {
      const double percent = Number("--max-missing", max_missing_text);
      if (!(percent >= 0 && percent <= 100))
        throw TUsageError("--max-missing: " + max_missing_text + " is not between 0 and 100");
      many.max_missing_percent = percent;
    }
    many.inputs = std::move(arguments);
    return command;
  }

  switch (arguments.size()) {
    case 4:
      command.form = TForm::kClassic;
      command.arguments = std::move(arguments);
      return command;
    case 0:
    case 1:
      if (command.quiet) throw TUsageError("-q/--quiet applies to conversions only");
      if (many.keep_title) throw TUsageError("--keep-title applies to conversions only");
      command.form = TForm::kWindow;
      if (!arguments.empty()) {
        std::error_code ec;
        const std::filesystem::path image = arguments.front();
        if (!std::filesystem::exists(image, ec)) {
          throw TUsageError(image.string() + (image.string().starts_with('-')
                                                  ? ": no such option or file"
                                                  : ": File not found"));
        }
        if (std::filesystem::is_directory(image, ec))
          throw TUsageError(image.string() + ": is a folder, not an image");
        command.arguments.push_back(
            std::filesystem::absolute(image, ec).lexically_normal().string());
      }
      return command;
    default:
      throw TUsageError(std::to_string(arguments.size()) +
                        " arguments: a conversion takes INPUT OUTPUT SLOPE INTERCEPT, "
                        "or --slope, --intercept and --output-dir or --suffix");
  }
}

}  // namespace pentrel::cli
