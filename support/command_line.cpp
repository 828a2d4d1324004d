#include "support/command_line.h"
#include "pentrel/version.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>
#include <utility>

#include "pentrel/platform/process.h"

namespace pentrel::tools {

Utf8Argv::Utf8Argv(int argc, char** argv) : texts_(process::Utf8Arguments(argc, argv)) {
  for (auto& text : texts_) pointers_.push_back(text.data());
  pointers_.push_back(nullptr);
}

namespace {

// The "Usage:" line of the app's help text.
std::string UsageLine(const CLI::App& app) {
  std::istringstream help(app.help());
  for (std::string line; std::getline(help, line);) {
    if (line.rfind("Usage:", 0) == 0) return line;
  }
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

}  // namespace

CLI::Validator DecimalInteger() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        const std::size_t digits = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
        if (digits == text.size() ||
            text.find_first_not_of("0123456789", digits) != std::string::npos)
          return "'" + text + "' is not a decimal integer";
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

std::optional<int> ParseCommandLine(CLI::App& app, int argc, char** argv, int usage_status) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return UsageError(app, e.what(), usage_status);
  }
  return std::nullopt;
}

int UsageError(const CLI::App& app, const std::string& what, int usage_status) {
  std::fprintf(stderr, "%s: %s\n%s\n", app.get_name().c_str(), what.c_str(),
               UsageLine(app).c_str());
  return usage_status;
}

}  // namespace pentrel::tools
