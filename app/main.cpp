// The program entry: a conversion on the command line (one file, or many in
// parallel) or the window, chosen from the arguments. The window lives in a
// module beside the program, loaded only when it opens, so that a
// conversion does not pay for starting the window toolkit.
#include "app/cli/cli.h"
#include "support/command_line.h"
#include "support/interruption.h"
#include "support/standard_output.h"

int main(int argc, char* argv[]) {
  pentrel::tools::PrepareStandardStreams();
  pentrel::tools::EndCleanlyOnSignals();
  pentrel::tools::Utf8Argv arguments(argc, argv);
  return pentrel::tools::FinishStandardOutput(
      "pentrel", pentrel::cli::Main(arguments.Count(), arguments.Values()));
}
