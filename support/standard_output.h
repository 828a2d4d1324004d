// Standard output that tells when it could not be written, as the core
// utilities do: a program whose output went nowhere does not report success.
#pragma once

namespace pentrel::tools {

// Call first in main. Opens the null device on standard input, output or error
// where the program was started with one of them closed, so that no file
// the program opens takes its number and receives its output (standard
// output and error read-only: writing to them still fails). Then routes
// stdout and std::cout through one stream that keeps the system's error of
// the first write that failed.
void PrepareStandardStreams();

// Flushes and closes standard output; when any write to it failed, prints
// "<program>: write error: <system's text>" to standard error and returns
// 1, otherwise `status`.
int FinishStandardOutput(const char* program, int status);

}  // namespace pentrel::tools
