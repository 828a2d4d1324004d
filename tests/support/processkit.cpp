// What running programs from the suites does the same on every system.
#include "processkit.h"

#include <cstdlib>
#include <filesystem>

namespace testkit {

// The old folder is stored before the change, so if the change throws, the current folder is still
// the old one.
ScopedCurrentFolder::ScopedCurrentFolder(const std::string& folder)
    : saved_(std::filesystem::current_path().string()) {
  std::filesystem::current_path(folder);
}

ScopedCurrentFolder::~ScopedCurrentFolder() {
  // With an error code the call reports failure without throwing, which matters in a destructor.
  std::error_code ec;
  std::filesystem::current_path(saved_, ec);
}

std::string ProgramToRun(const std::string& program) {
  const char* copies = std::getenv("PENTREL_TEST_PROGRAMS");
  if (copies == nullptr || *copies == '\0') return program;
  const std::string copy =
      std::string(copies) + "/" + std::filesystem::path(program).filename().string();
  // Only the file name is carried over: with the variable at /c, /b/tools/mkida becomes /c/mkida.
  return std::filesystem::exists(copy) ? copy : program;
}

}  // namespace testkit
