#include "app/cli/cli.h"

#include <dlfcn.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/cli/command_line.h"
#include "app/cli/convert_files.h"
#include "app/window/window_main.h"

namespace pentrel::cli {

namespace {

constexpr int kUsageStatus = 2;

// Loads the window module and runs it with the program's name and, when
// given, the image for the input box. The module lies beside the program in
// the build tree and in the library folder once installed.
int RunWindow(const char* program_name, const std::vector<std::string>& arguments) {
  std::error_code ec;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  const auto folder = (ec ? std::filesystem::path(program_name) : program).parent_path();
  auto module = folder / kWindowModuleName;
  if (!std::filesystem::exists(module)) {
    const auto installed = folder / PENTREL_INSTALLED_WINDOW_DIR / kWindowModuleName;
    if (std::filesystem::exists(installed)) module = installed;
  }
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::cerr << "pentrel: cannot load the window (" << dlerror()
              << "); to convert without it run: pentrel INPUT OUTPUT SLOPE INTERCEPT\n";
    return 1;
  }
  using Entry = int (*)(int, char**);
  const auto entry = reinterpret_cast<Entry>(dlsym(handle, kWindowEntryName));
  if (entry == nullptr) {
    std::cerr << "pentrel: " << module.string() << " has no window entry\n";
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
    return kUsageStatus;
  }
  switch (command.form) {
    case TForm::kHelp:
    case TForm::kVersion:
      std::cout << command.text;
      return 0;
    case TForm::kClassic:
      return RunClassic(command.arguments, command.quiet, std::cerr);
    case TForm::kManyFiles:
      return RunManyFiles(command.many, command.quiet, std::cout, std::cerr);
    case TForm::kWindow:
      break;
  }
  return RunWindow(argc > 0 ? argv[0] : "pentrel", command.arguments);
}

}  // namespace pentrel::cli
