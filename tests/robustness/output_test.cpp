// Write errors on standard output: as in the core utilities, output that
// went nowhere gives "<program>: write error: <system's text>" and status
// 1, whatever the program did before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "processkit.h"
#include "testkit.h"

namespace {

// Each row of the table runs one program through /bin/sh with its standard output sent where
// writing fails, then compares status and standard error. Rows are built before a test has its
// temporary folder, so they carry placeholders that the test body swaps for real paths.
struct OutputCase {
  const char* name;
  std::string program;
  std::vector<std::string> args;  // "IMG" stands for a sample image, "DIR" for a folder
  const char* redirect;           // what the shell does with standard output
  const char* error;
};

// GoogleTest calls this to print a parameter; without it a failure would show the struct as raw
// bytes.
void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

const char* kFull = "No space left on device";
const char* kClosed = "Bad file descriptor";

class StandardOutput : public ::testing::TestWithParam<OutputCase> {};

TEST_P(StandardOutput, AWriteErrorIsReported) {
  const OutputCase& c = GetParam();
  const testkit::TempDir dir;
  const std::string image = dir.file("in.img");
  ASSERT_EQ(testkit::RunProgram(MKIDA_PATH, {image, "--rows", "4", "--columns", "5"}).status, 0);
  // The shell takes the argument after the command text as $0 and the rest as $@, so arguments
  // reach the program unsplit. The redirect is part of the command text, since the shell must read
  // it as syntax, and exec makes the status the program's own.
  std::vector<std::string> args = {"-c", std::string("exec \"$0\" \"$@\" ") + c.redirect,
                                   c.program};
  // Only a whole argument is swapped: "IMG" becomes the image path, "--help" passes unchanged.
  for (const auto& arg : c.args)
    args.push_back(arg == "IMG" ? image : arg == "DIR" ? dir.file("o") : arg);
  const auto run = testkit::RunProgram("/bin/sh", args);
  // Without a slash, npos + 1 wraps to 0 and the whole string stays.
  const std::string program = c.program.substr(c.program.find_last_of('/') + 1);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, program + ": write error: " + c.error + "\n");
}

const std::vector<std::string> kDryRun = {
    "--json", "-q", "-n", "--slope", ".004", "--intercept", "-.1", "--output-dir", "DIR", "IMG"};

// In the Mkida row "DIR" becomes the path of the image to make. Test names come from the name
// field, so they must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Programs, StandardOutput,
    ::testing::Values(
        OutputCase{"PentrelJsonDryRun", PENTREL_PROGRAM, kDryRun, ">/dev/full", kFull},
        OutputCase{"PentrelHelp", PENTREL_PROGRAM, {"--help"}, ">/dev/full", kFull},
        OutputCase{"PentrelClosed", PENTREL_PROGRAM, {"--version"}, ">&-", kClosed},
        OutputCase{"Idainfo", IDAINFO_PATH, {"IMG"}, ">/dev/full", kFull},
        OutputCase{"IdainfoJson", IDAINFO_PATH, {"--json", "IMG"}, ">/dev/full", kFull},
        OutputCase{"IdainfoClosed", IDAINFO_PATH, {"IMG"}, ">&-", kClosed},
        OutputCase{"IdainfoHelp", IDAINFO_PATH, {"--help"}, ">/dev/full", kFull},
        OutputCase{"MkidaVersion", MKIDA_PATH, {"--version"}, ">/dev/full", kFull},
        OutputCase{"Mkida", MKIDA_PATH, {"DIR"}, ">/dev/full", kFull},
        OutputCase{"Ida2tiffJson", IDA2TIFF_PATH, {"--json", "--output-dir", "DIR", "IMG"},
                   ">/dev/full", kFull},
        OutputCase{"Ida2tiffClosed", IDA2TIFF_PATH, {"--version"}, ">&-", kClosed}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
