/*
 * Prepares the standard streams and, at the end of a program, turns a failed write to standard
 * output into exit status 1.
 */
#include "support/standard_output.h"

#include <cstdio>
#include <iostream>

#include "pentrel/platform/errors.h"
#include "pentrel/platform/process.h"

namespace pentrel::tools {

void PrepareStandardStreams() { process::PrepareStandardStreams(); }

int FinishStandardOutput(const char* program, int status) {
  std::cout.flush();
  const bool flushed = std::fflush(stdout) == 0;
  // Asked only after both flushes, so that an error they meet is counted too.
  const int error = process::StandardOutputError();
  const bool failed = !flushed || std::ferror(stdout) != 0 || error != 0;
  if (!failed) return status;
  if (error != 0) {
    std::fprintf(stderr, "%s: write error: %s\n", program, InOutErrorText(error).c_str());
  } else {
    std::fprintf(stderr, "%s: write error\n", program);
  }
  return 1;
}

}  // namespace pentrel::tools
