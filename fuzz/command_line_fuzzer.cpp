// The command line of pentrel: any argument list (arguments split at zero
// bytes) gives one form or a usage error, never another failure; a
// many-files form has inputs, at least one job and not both ways of naming
// the outputs, the classic form its four arguments.
#include <cstdint>
#include <string>
#include <vector>

#include "app/cli/command_line.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back() += static_cast<char>(data[i]);
    }
  }
  if (size == 0) args.clear();
  try {
    const auto command = pentrel::cli::ParseCommandLine(args, 4);
    if (command.form == pentrel::cli::TForm::kManyFiles) {
      const auto& many = command.many;
      if (many.inputs.empty() || many.jobs == 0) pentrel::fuzz::Finding();
      if (!many.output_folder.empty() && !many.suffix.empty()) pentrel::fuzz::Finding();
    }
    if (command.form == pentrel::cli::TForm::kClassic && command.arguments.size() != 4)
      pentrel::fuzz::Finding();
  } catch (const pentrel::cli::TUsageError&) {
  }
  return 0;
}
