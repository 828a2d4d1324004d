/*
 * Wraps CLI11 so that a tool learns from one call whether to go on or which status to exit with.
 * ParseCommandLine leaves help and version requests to the library's own exit; other parse errors
 * pass through ParseErrorText, which may put a guess at a mistyped long option in place of the
 * library's wording, and then UsageError, which prints them. Options and help text must be set on
 * the app before parsing, since the guess and the usage line are both read from it.
 */
#include "support/command_line.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

#include "pentrel/platform/process.h"

namespace pentrel::tools {

Utf8Argv::Utf8Argv(int argc, char** argv) : texts_(process::Utf8Arguments(argc, argv)) {
  // These pointers lead into the strings of texts_, so texts_ must not grow or change once they
  // are taken.
  for (auto& text : texts_) pointers_.push_back(text.data());
  // C programs expect argv[argc] to be null. Count() leaves this entry out because it counts
  // texts_.
  pointers_.push_back(nullptr);
}

namespace {

// The "Usage:" line of the app's help text.
std::string UsageLine(const CLI::App& app) {
  std::istringstream help(app.help());
  for (std::string line; std::getline(help, line);) {
    if (line.rfind("Usage:", 0) == 0) return line;
  }
  // Used when the help text, which may be hand-written, has no line that starts with "Usage:".
  return "Usage: " + app.get_name() + " [OPTIONS]";
}

// Gives one fixed text for every help request.
class THandWrittenHelp : public CLI::FormatterBase {
 public:
  explicit THandWrittenHelp(std::string text) : text_(std::move(text)) {}
  std::string make_help(const CLI::App*, std::string, CLI::AppFormatMode) const override {
    return text_;
  }

 private:
  std::string text_;
};

// The edits (characters added, removed or changed) that turn `a` into `b`.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  // Once row i is complete, row[j] is the distance from the first i characters of `a` to the first
  // j of `b`. One row is enough because `diagonal` saves the previous row's value before it is
  // overwritten. From "job" to "jobs" the result is 1.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The long option `typed` most likely meant: the one option it begins, or
// the nearest within two edits; empty when none is.
std::string LikelyOption(const CLI::App& app, const std::string& typed) {
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options())
    for (const auto& name : option->get_lnames()) names.push_back(name);
  std::string begun, nearest;
  int begun_count = 0;
  // One more than the largest distance accepted, so only 0, 1 or 2 edits pass. The strict
  // comparison below keeps the first of several equally near names.
  std::size_t nearest_distance = 3;
  for (const auto& name : names) {
    if (name.starts_with(typed)) {
      begun = name;
      ++begun_count;
    }
    if (const std::size_t d = EditDistance(typed, name); d < nearest_distance) {
      nearest_distance = d;
      nearest = name;
    }
  }
  // A beginning shared by several options decides nothing, and the nearest name is used instead.
  // With --fit, --fit-range and --fit-exact, the typed "fit-" begins two of them, so the answer is
  // --fit, one edit away.
  if (begun_count == 1) return "--" + begun;
  return nearest.empty() ? std::string() : "--" + nearest;
}

}  // namespace

CLI::Option* AddJobsOption(CLI::App& app, unsigned& jobs) {
  // The transform runs before the range check, so 010 is checked and stored as 10.
  return app.add_option("-j,--jobs", jobs)
      ->type_name("N")
      ->transform(DecimalInteger())
      ->check(CLI::Range(1u, kMostJobs).description(""));
}

std::string ParseErrorText(const CLI::App& app, const CLI::ParseError& error,
                           const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    // What follows a bare "--" is positional, even if it looks like an option.
    if (arg == "--") break;
    if (!arg.starts_with("--") || arg.size() == 2) continue;
    // For --job=4 the count is 5 - 2 = 3, which gives "job". Without '=', npos - 2 is still far
    // past the end, so substr takes the whole rest.
    const std::string name = arg.substr(2, arg.find('=') - 2);
    if (app.get_option_no_throw("--" + name) != nullptr) continue;
    const std::string likely = LikelyOption(app, name);
    return "unknown option --" + name + (likely.empty() ? "" : "; did you mean " + likely + "?");
  }
  return error.what();
}

CLI::Validator DecimalInteger() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        // The index of the first digit: 1 after a sign, else 0. If it equals the size, the text is
        // empty or a lone sign and is refused.
        const std::size_t digits = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
        if (digits == text.size() ||
            text.find_first_not_of("0123456789", digits) != std::string::npos)
          return "'" + text + "' is not a decimal integer";
        // Stopping at the last character keeps one digit when all are zeros: "000" becomes "0",
        // and "-007" becomes "-7" by erasing two characters after the sign.
        const std::size_t first = std::min(text.find_first_not_of('0', digits), text.size() - 1);
        text.erase(digits, first - digits);
        return {};
      },
      "", "DECIMAL");
}

void SetHelpText(CLI::App& app, std::string text) {
  app.formatter(std::make_shared<THandWrittenHelp>(std::move(text)));
}

void AddVersionFlag(CLI::App& app) {
  app.set_version_flag("--version", app.get_name() + " " + PENTREL_VERSION);
}

std::optional<int> ParseCommandLine(CLI::App& app, int argc, char** argv) {
  try {
    // Help and version requests are thrown as kinds of ParseError, so their handlers must stand
    // before the general one.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // The program name in argv[0] is skipped, so argc must be at least 1.
    return UsageError(app, ParseErrorText(app, e, std::vector<std::string>(argv + 1, argv + argc)));
  }
  return std::nullopt;
}

int UsageError(const CLI::App& app, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n%s\n", app.get_name().c_str(), what.c_str(),
               UsageLine(app).c_str());
  return kUsageStatus;
}

}  // namespace pentrel::tools
