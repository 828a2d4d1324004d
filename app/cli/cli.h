// The program's entry: chooses the form from the arguments and runs it.
#pragma once

namespace pentrel::cli {

// Returns the exit status: 0 done, 1 a conversion failed (or the window
// could not start), 2 a usage error.
int Main(int argc, char* argv[]);

}  // namespace pentrel::cli
