// Runs a harness over files, as the fuzzer replays its corpus: each FILE,
// or each file in a FOLDER, once. With --comma-locale the process's locale
// is first set to one whose decimal separator is the comma (as a window
// toolkit sets it from the environment). A finding aborts.
//
//   NAME_replay [--comma-locale] FILE|FOLDER...
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "processkit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

int Replay(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  int replayed = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--comma-locale") {
      ::setenv("LOCPATH", testkit::CommaLocaleFolder().c_str(), 1);
      if (std::setlocale(LC_ALL, testkit::kCommaLocale) == nullptr ||
          std::localeconv()->decimal_point != std::string(",")) {
        std::fprintf(stderr, "replay: the comma locale cannot be set\n");
        return 1;
      }
      continue;
    }
    if (std::filesystem::is_directory(arg)) {
      for (const auto& entry : std::filesystem::directory_iterator(arg)) replayed += Replay(entry);
    } else {
      replayed += Replay(arg);
    }
  }
  std::printf("replayed %d inputs under the locale %s\n", replayed,
              std::setlocale(LC_ALL, nullptr));
  return replayed > 0 ? 0 : 1;
}
