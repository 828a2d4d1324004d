// Interrupted runs leave no temporary file: on SIGINT, SIGTERM and SIGHUP
// every program removes the hidden names of its unfinished replacements, and
// a signal that comes while a finished file is linked and renamed waits
// until the output is in place. The fault library stalls the program at the
// chosen call and says so with a mark file; the test then sends the signal.
// Runs of several threads are killed at random moments as well.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "processkit.h"
#include "testkit.h"

namespace {

namespace fs = std::filesystem;

// Starts `program` with `args` and `env` added, standard output on
// /dev/null and standard error into `err` (/dev/null when empty).
pid_t Start(const std::string& program, const std::vector<std::string>& args,
            const std::vector<std::string>& env, const std::string& err = {}) {
  std::vector<std::string> texts = {testkit::ProgramToRun(program)};
  texts.insert(texts.end(), args.begin(), args.end());
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  for (const auto& assignment : env) ::putenv(const_cast<char*>(assignment.c_str()));
  const int null = ::open("/dev/null", O_RDWR);
  ::dup2(null, STDOUT_FILENO);
  ::dup2(err.empty() ? null : ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
         STDERR_FILENO);
  std::vector<char*> argv;
  for (auto& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

bool WaitFor(const std::string& path) {
  for (int i = 0; i < 3000 && !fs::exists(path); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return fs::exists(path);
}

std::vector<std::string> HiddenNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".pentrel-") != std::string::npos) names.push_back(name);
  }
  return names;
}

struct SignalCase {
  const char* name;
  std::string program;
  std::vector<std::string> args;  // "IMG": the sample image, "OUT": the output path
  const char* stall;              // the call the program stands in when signalled
  bool unnamed;                   // unnamed temporary files (else hidden names from the start)
  int signal_number;
  bool output_written;  // the signal came after the output was complete
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class Interrupted : public ::testing::TestWithParam<SignalCase> {};

TEST_P(Interrupted, LeavesNoTemporaryFile) {
  const SignalCase& c = GetParam();
  const testkit::TempDir dir;
  const std::string image = dir.file("in.img"), out = dir.file("o/out.img");
  fs::create_directory(dir.file("o"));
  ASSERT_EQ(testkit::RunProgram(MKIDA_PATH, {image, "--rows", "40", "--columns", "50"}).status, 0);
  std::vector<std::string> args;
  for (const auto& arg : c.args) args.push_back(arg == "IMG" ? image : arg == "OUT" ? out : arg);
  const std::string mark = dir.file("stalled");
  const pid_t pid =
      Start(c.program, args,
            {std::string("LD_PRELOAD=") + FAULT_SHIM, std::string("PENTREL_SHIM_STALL=") + c.stall,
             "PENTREL_SHIM_STALL_MARK=" + mark,
             std::string("PENTREL_SHIM_NO_TMPFILE=") + (c.unnamed ? "0" : "1")});
  ASSERT_GT(pid, 0);
  const bool stalled = WaitFor(mark);
  if (stalled && !c.unnamed) {
    EXPECT_EQ(HiddenNames(dir.path()).size(), 1u);
  }
  ::kill(pid, c.signal_number);
  int raw = 0;
  ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
  ASSERT_TRUE(stalled);
  ASSERT_TRUE(WIFSIGNALED(raw)) << "exit status " << WEXITSTATUS(raw);
  EXPECT_EQ(WTERMSIG(raw), c.signal_number);
  EXPECT_EQ(HiddenNames(dir.path()), std::vector<std::string>{});
  EXPECT_EQ(fs::exists(out), c.output_written);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, Interrupted,
    ::testing::Values(SignalCase{"ClassicWhileWriting",
                                 PENTREL_PROGRAM,
                                 {"IMG", "OUT", "2", "0"},
                                 "pwrite",
                                 false,
                                 SIGINT,
                                 false},
                      SignalCase{"ManyFilesWhileWriting",
                                 PENTREL_PROGRAM,
                                 {"--slope", "2", "--intercept", "0", "--suffix", "_x", "IMG"},
                                 "pwrite",
                                 false,
                                 SIGTERM,
                                 false},
                      SignalCase{
                          "MkidaWhileWriting", MKIDA_PATH, {"OUT"}, "pwrite", false, SIGHUP, false},
                      // Between linking the finished file and renaming it the signal
                      // waits: the output is complete, and nothing else is left.
                      SignalCase{"ClassicWhileRenaming",
                                 PENTREL_PROGRAM,
                                 {"IMG", "OUT", "2", "0"},
                                 "rename",
                                 true,
                                 SIGTERM,
                                 true},
                      SignalCase{"PictureWhileRenaming",
                                 IDAINFO_PATH,
                                 {"--png", "OUT", "IMG"},
                                 "rename",
                                 true,
                                 SIGINT,
                                 true}),
    [](const auto& test) { return std::string(test.param.name); });

// Many files on two threads, each run killed at a random moment: a signal
// taken by one thread while the other names, renames or removes a hidden
// file leaves nothing behind either. Both kinds of temporary file: unnamed
// ones get their hidden name only before the rename, the others when they
// are made.
TEST(InterruptedThreads, LeaveNoTemporaryFile) {
  const testkit::TempDir dir;
  std::vector<std::string> args = {"-j", "2", "-q", "--slope", "2", "--intercept", "0",
                                   "--output-dir", dir.file("out")};
  for (int i = 0; i < 24; ++i) {
    const std::string image = dir.file("in" + std::to_string(i) + ".img");
    ASSERT_EQ(testkit::RunProgram(MKIDA_PATH, {image, "--rows", "3", "--columns", "5"}).status,
              0);
    args.push_back(image);
  }
  std::mt19937 random(24);
  int runs = 0, midway = 0, left_behind = 0;
  const std::string out = dir.file("out");
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (; runs < 200 && std::chrono::steady_clock::now() < until; ++runs) {
    const bool unnamed = runs % 2 == 0;
    const pid_t pid =
        Start(PENTREL_PROGRAM, args,
              {std::string("LD_PRELOAD=") + FAULT_SHIM,
               std::string("PENTREL_SHIM_NO_TMPFILE=") + (unnamed ? "0" : "1")});
    ASSERT_GT(pid, 0);
    // Once the first file is under way, within the next half millisecond.
    for (int i = 0; i < 200000 && !fs::exists(out); ++i) std::this_thread::yield();
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 500)(random)));
    ::kill(pid, runs % 4 < 2 ? SIGTERM : SIGINT);
    int raw = 0;
    ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
    std::error_code ec;
    const auto written = std::distance(fs::directory_iterator(out, ec), {});
    if (WIFSIGNALED(raw) && written > 0 && written < 24) ++midway;
    left_behind += static_cast<int>(HiddenNames(dir.path()).size());
    fs::remove_all(out);
  }
  EXPECT_EQ(left_behind, 0) << "of " << runs << " runs, " << midway << " killed midway";
  // Runs were killed while they worked, not only before or after (fewer
  // of them on a loaded machine, where a run starts slowly).
  EXPECT_GT(midway, runs / 5);
}

// A run of many files interrupted while it writes its first output, one
// file finished before (it failed: its input is missing): the program says
// so in one line, ends as the signal ends it (130 in the shell), and the
// file it was writing is left as it was.
// The output folder, made by the run for its first file, goes again; one
// that was there before stays.
struct RunCase {
  const char* name;
  std::string program;
  std::vector<std::string> args;  // then the three inputs
  std::string line;
  bool folder_there_before = false;
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class InterruptedRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(InterruptedRun, SaysHowManyFilesWereFinished) {
  const RunCase& c = GetParam();
  const testkit::TempDir dir;
  std::vector<std::string> args = c.args;
  for (const char* name : {"a", "b"}) {
    ASSERT_EQ(testkit::RunProgram(MKIDA_PATH, {dir.file(std::string(name) + ".img"), "--rows", "40",
                                               "--columns", "50"})
                  .status,
              0);
  }
  args.push_back(dir.file("gone.img"));
  args.push_back(dir.file("a.img"));
  args.push_back(dir.file("b.img"));
  for (auto& arg : args) arg = arg == "OUT" ? dir.file("out") : arg;
  if (c.folder_there_before) fs::create_directory(dir.file("out"));
  const std::string mark = dir.file("stalled"), err = dir.file("err.txt");
  // The first write of the run is a.img's (gone.img fails before it
  // writes); b.img waits behind it (one job at a time).
  const pid_t pid =
      Start(c.program, args,
            {std::string("LD_PRELOAD=") + FAULT_SHIM, "PENTREL_SHIM_STALL=pwrite",
             "PENTREL_SHIM_STALL_MARK=" + mark},
            err);
  ASSERT_GT(pid, 0);
  const bool stalled = WaitFor(mark);
  ::kill(pid, SIGINT);
  int raw = 0;
  ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
  ASSERT_TRUE(stalled);
  ASSERT_TRUE(WIFSIGNALED(raw)) << "exit status " << WEXITSTATUS(raw);
  EXPECT_EQ(WTERMSIG(raw), SIGINT);
  const auto bytes = testkit::ReadBytes(err);
  const std::string said(bytes.begin(), bytes.end());
  EXPECT_NE(said.find(c.line), std::string::npos) << said;
  EXPECT_EQ(HiddenNames(dir.path()), std::vector<std::string>{});
  EXPECT_EQ(fs::is_directory(dir.file("out")), c.folder_there_before);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, InterruptedRun,
    ::testing::Values(
        RunCase{"Pentrel",
                PENTREL_PROGRAM,
                {"-j", "1", "--slope", "2", "--intercept", "0", "--output-dir", "OUT"},
                "\npentrel: interrupted: 1 of 3 files finished; the others were not started or "
                "were left as they were\n"},
        RunCase{"Ida2tiff",
                IDA2TIFF_PATH,
                {"-j", "1", "--output-dir", "OUT"},
                "\nida2tiff: interrupted: 1 of 3 files finished; the others were not started or "
                "were left as they were\n"},
        RunCase{"PentrelIntoFolderThatWasThere",
                PENTREL_PROGRAM,
                {"-j", "1", "--slope", "2", "--intercept", "0", "--output-dir", "OUT"},
                "\npentrel: interrupted: 1 of 3 files finished",
                true}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
