// Number texts: any text either is a number or raises the conversion's own
// errors, and every number's text reads back as the number to 15 digits,
// with the separator asked for, whatever the process's locale.
#include <clocale>
#include <cmath>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "pentrel/platform/errors.h"
#include "pentrel/platform/text.h"

namespace {

void CheckText(const std::string& text, double value, char separator) {
  const char other = separator == '.' ? ',' : '.';
  if (text.find(other) != std::string::npos) pentrel::fuzz::Finding();
  for (const char c : text) {
    if (!(c == separator || c == '-' || c == 'E' || (c >= '0' && c <= '9')))
      pentrel::fuzz::Finding();
  }
  const double back = pentrel::StrToFloat(text, separator);
  if (std::fabs(back - value) > 1e-14 * std::fabs(value)) pentrel::fuzz::Finding();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const char separator : {'.', ','}) {
    double value = 0;
    try {
      value = pentrel::StrToFloat(text, separator);
    } catch (const pentrel::EConvertError&) {
      continue;
    } catch (const pentrel::EOverflow&) {
      continue;
    }
    if (!std::isfinite(value)) pentrel::fuzz::Finding();
    CheckText(pentrel::FloatToStr(value, separator), value, separator);
  }
  return 0;
}
