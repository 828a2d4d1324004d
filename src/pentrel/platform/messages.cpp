#include "pentrel/platform/messages.h"

#include <cstdio>

#include "pentrel/platform/errors.h"

namespace pentrel {

void TMessages::ConsoleLine(const std::string& text) { WriteConsoleLine(std::cout, text); }

void WriteConsoleLine(std::ostream& console, const std::string& text) {
  console << text << '\n' << std::flush;
  if (console) return;
  console.clear();
  // Standard output keeps no error behind, for whatever writes to it next.
  if (&console == &std::cout) std::clearerr(stdout);
  RaiseInOutError(io_code::kNotOpenForOutput);
}

}  // namespace pentrel
