// The program entry. Exactly four arguments (input, output, slope, intercept)
// run a batch conversion without any window or display; any other count
// starts the window and the arguments are ignored. The window lives in a
// module beside the program, loaded only then, so that a batch run does not
// pay for starting the window toolkit.
#include <dlfcn.h>

#include <filesystem>
#include <iostream>
#include <system_error>

#include "pentrel/conversion/conversion.h"
#include "app/window/window_main.h"

namespace {

int RunWindow(int argc, char* argv[]) {
  std::error_code ec;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  const auto folder = (ec ? std::filesystem::path(argv[0]) : program).parent_path();
  // Beside the program in the build tree; in its library folder once installed.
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
  return entry(argc, argv);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc == 5) return pentrel::RunBatch({argv[1], argv[2], argv[3], argv[4]}, std::cerr);
  return RunWindow(argc, argv);
}
