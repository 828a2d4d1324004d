// The conversion of any file: it completes with an output of the size its
// header promises, reports an invalid input, or raises one of the system's
// errors; the old output stays whole whenever it does not complete.
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz_support.h"
#include "pentrel/conversion/conversion.h"
#include "pentrel/image/idaimg.h"
#include "pentrel/platform/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fs = std::filesystem;
  static const std::string input = pentrel::fuzz::WorkFolder() + "/in.img";
  static const std::string output = pentrel::fuzz::WorkFolder() + "/out.img";
  // The first bytes choose the new scaling; the rest is the file.
  static const char* const kSlopes[] = {"0.5", "2", "-1", "1e-5", "0.004", "3e38", "0"};
  static const char* const kIntercepts[] = {"0", "-0.1", "100", "-1e30", "1e-300"};
  if (size < 2) return 0;
  const char* slope = kSlopes[data[0] % std::size(kSlopes)];
  const char* intercept = kIntercepts[data[1] % std::size(kIntercepts)];
  pentrel::fuzz::WriteFile(input, data + 2, size - 2);
  static const std::uint8_t kOld[] = {'o', 'l', 'd'};
  pentrel::fuzz::WriteFile(output, kOld, sizeof kOld);

  pentrel::TIdaImg source, target;
  bool completed = false;
  try {
    const auto outcome = pentrel::RunConversion(
        source, target, {input, output, slope, intercept}, [](int) {}, '.');
    completed = outcome.result == pentrel::TConversionResult::kCompleted;
  } catch (const pentrel::Exception&) {
  }
  const auto written = fs::file_size(output);
  if (completed) {
    const auto& h = source.HeaderRecord();
    const std::uintmax_t expected =
        512 + static_cast<std::uintmax_t>(h.Rows) * static_cast<std::uintmax_t>(h.Columns);
    if (written != expected) pentrel::fuzz::Finding();
  } else if (written != sizeof kOld) {
    pentrel::fuzz::Finding();
  }
  return 0;
}
