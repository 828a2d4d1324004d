#include "app/cli/cli.h"

#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "app/cli/command_line.h"
#include "app/cli/convert_files.h"
#include "app/window/window_main.h"
#include "pentrel/platform/process.h"
#include "support/command_line.h"

namespace pentrel::cli {

namespace {

// Loads the window module and runs it with the program's name and, when
// given, the image for the input box. The module lies beside the program in
// the build tree (and on Windows) and in the library folder once installed.
int RunWindow(const char* program_name, const std::vector<std::string>& arguments) {
  std::string module, error;
  const auto entry = process::LoadWindowEntry(program_name, PENTREL_INSTALLED_WINDOW_DIR,
                                              kWindowEntryName, module, error);
  if (entry == nullptr && error == "no window entry") {
    std::cerr << "pentrel: " << module << " has no window entry\n";
    return 1;
  }
  if (entry == nullptr) {
    std::cerr << "pentrel: cannot load the window (" << error
              << "); to convert without it run: pentrel INPUT OUTPUT SLOPE INTERCEPT\n";
    return 1;
  }
  std::vector<std::string> texts = {program_name};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  return entry(static_cast<int>(texts.size()), argv.data());
}

}  // namespace

int Main(int argc, char* argv[]) {
  const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
  TCommand command;
  try {
    command = ParseCommandLine(args, std::max(1u, std::thread::hardware_concurrency()));
  } catch (const TUsageError& e) {
    std::cerr << "pentrel: " << e.what() << '\n' << UsageLine() << '\n';
    return tools::kUsageStatus;
  }
  switch (command.form) {
    case TForm::kHelp:
    case TForm::kVersion:
      std::cout << command.text;
      return 0;
    case TForm::kClassic:
      return RunClassic(command.arguments, command.many.max_missing_percent, command.quiet,
                        std::cerr);
    case TForm::kManyFiles:
      return RunManyFiles(command.many, command.quiet, std::cout, std::cerr);
    case TForm::kWindow:
      break;
  }
  return RunWindow(argc > 0 ? argv[0] : "pentrel", command.arguments);
}

}  // namespace pentrel::cli
