// Batch mode, through the program with four arguments: the failure paths of
// a conversion with their texts on standard error and the exit status, each
// leaving an existing output as it was; the replacement of an output
// (permission bits, symbolic links); the program killed halfway and run
// twice at once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "processkit.h"
#include "testkit.h"

#ifdef PENTREL_PROGRAM

namespace {

namespace fs = std::filesystem;

class Batch : public ::testing::Test {
 protected:
  // A type-10 image (slope 1, intercept 0, range 0 .. 253) of rows × columns
  // with `pixel_bytes` raster bytes, each 10.
  std::string Image(const std::string& name, int rows, int columns, std::size_t pixel_bytes) {
    return testkit::WriteUniformType10(dir_.file(name), rows, columns, pixel_bytes, 10);
  }
  std::string Image() { return Image("in.img", 4, 5, 20); }

  // Runs `pentrel IN OUT SLOPE INTERCEPT`, under a locale whose decimal
  // separator is `separator`; keeps its standard error in err_.
  int Run(const std::string& in, const std::string& out, const char* slope = "2",
          const char* intercept = "0", char separator = '.') {
    std::vector<std::string> env;
    if (separator == ',') {
      env = {"LOCPATH=" + testkit::CommaLocaleFolder(),
             std::string("LC_ALL=") + testkit::kCommaLocale};
    }
    const auto run = testkit::RunProgram(PENTREL_PROGRAM, {in, out, slope, intercept}, env);
    err_ = run.err;
    return run.status;
  }
  std::vector<std::uint8_t> Pixels(const std::string& path) {
    const auto bytes = testkit::ReadBytes(path);
    return {bytes.begin() + 512, bytes.end()};
  }
  // The names in the test folder.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path()))
      names.insert(entry.path().filename().string());
    return names;
  }
  std::string Note(const std::string& out, int type) const {
    return "pentrel: " + out + " written as type 200: type " + std::to_string(type) +
           " keeps a fixed scaling\n";
  }

  testkit::TempDir dir_;
  std::string out_ = dir_.file("out.img");
  std::string err_;
};

TEST_F(Batch, CompletedIsStatusZeroWithTheTypeNoteOnce) {
  // Type 10 keeps slope 1: slope 2 makes the output type 200.
  EXPECT_EQ(Run(Image(), out_), 0);
  EXPECT_EQ(err_, Note(out_, 10));
  EXPECT_EQ(Pixels(out_), std::vector<std::uint8_t>(20, 5));
  // Its own scaling keeps the type, and nothing is said.
  EXPECT_EQ(Run(Image(), out_, "1", "0"), 0);
  EXPECT_EQ(err_, "");
  EXPECT_EQ(testkit::ReadBytes(out_)[22], 10);
}

TEST_F(Batch, SameFileByTextAbsoluteAndRelativeName) {
  const std::string in = Image();
  const auto before = testkit::ReadBytes(in);
  const testkit::ScopedCurrentFolder cwd(dir_.path().string());
  fs::create_symlink("in.img", dir_.file("link.img"));
  for (const auto& [a, b] :
       {std::pair<std::string, std::string>{in, in},
        {in, "in.img"},
        {"./in.img", dir_.path().string() + "/../" + dir_.path().filename().string() + "/in.img"},
        {in, "link.img"},
        {"", ""}}) {
    EXPECT_EQ(Run(a, b), 1) << a << " / " << b;
    // The line names the input as given.
    EXPECT_EQ(err_, "pentrel: " + (a.empty() ? "" : a + ": ") +
                        "Ouput file and input file should be different\n");
  }
  EXPECT_EQ(testkit::ReadBytes(in), before);
}

TEST_F(Batch, MissingInputAndMissingOutputFolder) {
  EXPECT_EQ(Run(dir_.file("none.img"), out_), 1);
  EXPECT_EQ(err_, "pentrel: " + dir_.file("none.img") + ": File not found\n");
  EXPECT_FALSE(fs::exists(out_));

  const std::string nowhere = dir_.file("nofolder/out.img");
  EXPECT_EQ(Run(Image(), nowhere), 1);
  EXPECT_EQ(err_, "pentrel: " + nowhere + ": Invalid filename (no folder " +
                            dir_.file("nofolder") + ")\n");
  EXPECT_EQ(Names(), std::set<std::string>{"in.img"});
}

// Every failure with a good image already at the output path: the message
// and status 1, the output's bytes unchanged, no temporary file left.
struct FailureCase {
  const char* name;
  // Makes the input in `dir` and returns its path.
  std::string (*input)(const testkit::TempDir& dir);
  const char* slope;
  const char* intercept;
  // The text after "pentrel: ", with %s for the input's path.
  const char* text;
};

std::string GoodInput(const testkit::TempDir& dir) {
  testkit::TestImage fixture;
  fixture.image_type = 10;
  fixture.Raster(4, 5, [](int r, int c) { return r * 5 + c; });
  return testkit::WriteImage(dir.file("in.img"), fixture);
}

std::string WithCounts(const testkit::TempDir& dir, int rows, int columns,
                       std::size_t pixel_bytes) {
  return testkit::WriteUniformType10(dir.file("in.img"), rows, columns, pixel_bytes, 10);
}

std::string WithProjection(const testkit::TempDir& dir, int code) {
  testkit::TestImage fixture;
  fixture.projection = code;
  fixture.Raster(2, 2, [](int, int) { return 7; });
  return testkit::WriteImage(dir.file("in.img"), fixture);
}

const FailureCase kFailures[] = {
    // A projection code the catalogue lacks: the reason with the message.
    {"Projection1", [](const testkit::TempDir& d) { return WithProjection(d, 1); }, "2", "0",
     "%s: No valid image attached (projection 1 is not in the catalogue)"},
    {"Projection10", [](const testkit::TempDir& d) { return WithProjection(d, 10); }, "2", "0",
     "%s: No valid image attached (projection 10 is not in the catalogue)"},
    // A number error says which argument it concerns.
    {"BadInterceptText", GoodInput, "0.005", "-O.3",
     "'-O.3' is not a valid floating point value (INTERCEPT)"},
    {"BadSlopeText", GoodInput, "O.5", "1", "'O.5' is not a valid floating point value (SLOPE)"},
    {"SlopeZero", GoodInput, "0", "1", "Floating point division by zero (SLOPE: '0' is a slope of 0)"},
    {"SlopeZeroAtTheIntercept", GoodInput, "0", "10",
     "Floating point division by zero (SLOPE: '0' is a slope of 0)"},
    // Real48 holds nothing below about 2.9e-39 but 0.
    {"SlopeThatRoundsToZero", GoodInput, "1e-40", "0",
     "Floating point division by zero (SLOPE: '1e-40' is 0 once the header holds it)"},
    // A file of 3 rows that claims 32767: found before anything is written.
    {"ShortInput", [](const testkit::TempDir& d) { return WithCounts(d, 32767, 5, 15); }, "2", "0",
     "%s: damaged: short by 163820 bytes (527 of 164347)"},
    {"ShortLastRow", [](const testkit::TempDir& d) { return WithCounts(d, 4, 5, 19); }, "2", "0",
     "%s: damaged: short by 1 bytes (531 of 532)"},
    // -32768 × -32768 would multiply to 2^30 pixels.
    {"NegativeCounts", [](const testkit::TempDir& d) { return WithCounts(d, -32768, -32768, 500); },
     "2", "0", "%s: damaged: rows -32768; columns -32768"},
    {"NegativeRows", [](const testkit::TempDir& d) { return WithCounts(d, -3, 5, 0); }, "2", "0",
     "%s: damaged: rows -3"},
    {"NotAnImage",
     [](const testkit::TempDir& d) {
       testkit::WriteBytes(d.file("in.img"),
                           std::vector<std::uint8_t>(600, 2));  // type 2 is not catalogued
       return d.file("in.img");
     },
     "2", "0", "%s: No valid image attached (image type 2 is not in the catalogue)"},
    // A FIFO would block a reader until a writer came; nothing waits here.
    {"FifoInput",
     [](const testkit::TempDir& d) {
       ::mkfifo(d.file("in.img").c_str(), 0600);
       return d.file("in.img");
     },
     "2", "0", "%s: not a regular file"},
    {"FolderInput",
     [](const testkit::TempDir& d) {
       fs::create_directory(d.file("in.img"));
       return d.file("in.img");
     },
     "2", "0", "%s: Is a directory"},
    {"DeviceInput", [](const testkit::TempDir&) { return std::string("/dev/zero"); }, "2", "0",
     "%s: not a regular file"},
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class BatchFailure : public Batch, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(BatchFailure, LeavesAnExistingOutputUntouched) {
  const auto& c = GetParam();
  const std::string in = c.input(dir_);
  testkit::TestImage good;
  good.image_type = 12;
  good.Raster(3, 3, [](int r, int col) { return r + col; });
  testkit::WriteImage(out_, good);
  const auto before = testkit::ReadBytes(out_);
  const auto names = Names();

  EXPECT_EQ(Run(in, out_, c.slope, c.intercept), 1);
  std::string text = c.text;
  if (const auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, in);
  EXPECT_EQ(err_, "pentrel: " + text + "\n");
  EXPECT_EQ(testkit::ReadBytes(out_), before);
  EXPECT_EQ(Names(), names);
}

INSTANTIATE_TEST_SUITE_P(Failures, BatchFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(Batch, OnlyARegularFileIsReplaced) {
  const std::string in = Image();
  EXPECT_EQ(Run(in, "/dev/null"), 1);
  EXPECT_EQ(err_, "pentrel: /dev/null: not a regular file\n");
  ::mkfifo(out_.c_str(), 0600);
  EXPECT_EQ(Run(in, out_), 1);
  EXPECT_EQ(err_, "pentrel: " + out_ + ": not a regular file\n");
  EXPECT_TRUE(fs::is_fifo(out_));
  fs::remove(out_);
  fs::create_directory(out_);
  EXPECT_EQ(Run(in, out_), 1);
  EXPECT_EQ(err_, "pentrel: " + out_ + ": Is a directory\n");
  EXPECT_TRUE(fs::is_empty(out_));
}

TEST_F(Batch, AReplacedOutputKeepsItsPermissionBits) {
  const std::string in = Image();
  testkit::WriteBytes(out_, {1, 2, 3});
  ::chmod(out_.c_str(), 0640);
  EXPECT_EQ(Run(in, out_, "1", "0"), 0);
  struct stat st {};
  ASSERT_EQ(::stat(out_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Pixels(out_), std::vector<std::uint8_t>(20, 10));
  EXPECT_EQ(Names(), (std::set<std::string>{"in.img", "out.img"}));
}

TEST_F(Batch, ASymbolicLinkIsWrittenThrough) {
  const std::string in = Image();
  fs::create_directory(dir_.file("real"));
  testkit::WriteBytes(dir_.file("real/target.img"), {1, 2, 3});
  fs::create_symlink("real/target.img", out_);
  EXPECT_EQ(Run(in, out_, "1", "0"), 0);
  EXPECT_TRUE(fs::is_symlink(out_));
  EXPECT_EQ(Pixels(dir_.file("real/target.img")), std::vector<std::uint8_t>(20, 10));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.file("real")), {}), 1);

  // A link to nothing is not written through, as cp refuses to.
  fs::remove(out_);
  fs::create_symlink("real/none.img", out_);
  EXPECT_EQ(Run(in, out_), 1);
  EXPECT_EQ(err_, "pentrel: " + out_ +
                      ": a symbolic link to a file that does not exist, not written through\n");
  EXPECT_FALSE(fs::exists(dir_.file("real/none.img")));
}

TEST_F(Batch, CommaSeparatorAndPoint) {
  const std::string in = Image();
  EXPECT_EQ(Run(in, out_, "0.5", "0", ','), 0);
  EXPECT_EQ(Pixels(out_), std::vector<std::uint8_t>(20, 20));  // 10 / 0.5

  EXPECT_EQ(Run(in, out_, "0,5", "-0,5", ','), 0);
  EXPECT_EQ(Pixels(out_), std::vector<std::uint8_t>(20, 21));  // (10 + 0.5) / 0.5
}

TEST_F(Batch, WideImagesConvert) {
  EXPECT_EQ(Run(Image("wide.img", 2, 12000, 24000), out_, "1", "0"), 0);
  EXPECT_EQ(err_, "");
  EXPECT_EQ(Pixels(out_), std::vector<std::uint8_t>(24000, 10));
}

// Refused access, as a user to whom file permissions apply.
class BatchPermissions : public Batch {
 protected:
  void SetUp() override {
    if (!testkit::PermissionsApply()) GTEST_SKIP() << "file permissions do not apply to this user";
  }
};

TEST_F(BatchPermissions, RefusedAccessLeavesEverythingAsItWas) {
  const std::string in = Image();
  testkit::WriteBytes(out_, {1, 2, 3});
  // An input that may not be read.
  ::chmod(in.c_str(), 0200);
  EXPECT_EQ(Run(in, out_), 1);
  EXPECT_EQ(err_, "pentrel: " + in + ": File access denied\n");
  ::chmod(in.c_str(), 0644);
  // An output that may not be written: replacing it would get round that.
  ::chmod(out_.c_str(), 0444);
  EXPECT_EQ(Run(in, out_), 1);
  EXPECT_EQ(err_, "pentrel: " + out_ + ": File access denied\n");
  EXPECT_EQ(testkit::ReadBytes(out_), (std::vector<std::uint8_t>{1, 2, 3}));
  // A folder that may not be written.
  fs::create_directory(dir_.file("locked"));
  ::chmod(dir_.file("locked").c_str(), 0555);
  EXPECT_EQ(Run(in, dir_.file("locked/out.img")), 1);
  EXPECT_EQ(err_, "pentrel: " + dir_.file("locked/out.img") +
                            ": File access denied (folder " + dir_.file("locked") +
                            " is not writable)\n");
  EXPECT_TRUE(fs::is_empty(dir_.file("locked")));
  ::chmod(dir_.file("locked").c_str(), 0755);
}

// The program with four arguments, no display.
class Program : public Batch {};

TEST_F(Program, ConvertsWithoutADisplay) {
  const auto run = testkit::RunProgram(PENTREL_PROGRAM, {Image(), out_, "2", "0"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, Note(out_, 10));
  EXPECT_EQ(Pixels(out_), std::vector<std::uint8_t>(20, 5));
}

TEST_F(Program, FailuresEndWithStatusOne) {
  const std::string in = Image();
  auto run = testkit::RunProgram(PENTREL_PROGRAM, {in, in, "2", "0"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "pentrel: " + in + ": Ouput file and input file should be different\n");

  // Each line names the file it concerns.
  run = testkit::RunProgram(PENTREL_PROGRAM, {dir_.file("none.img"), out_, "2", "0"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "pentrel: " + dir_.file("none.img") + ": File not found\n");

  run = testkit::RunProgram(PENTREL_PROGRAM, {in, dir_.file("nofolder/out.img"), "2", "0"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "pentrel: " + dir_.file("nofolder/out.img") +
                         ": Invalid filename (no folder " + dir_.file("nofolder") + ")\n");
}

TEST_F(Program, WritesNoSettings) {
  // A copy of the program in a folder of its own: nothing appears beside it.
  const testkit::TempDir bin;
  const std::string program = bin.file("pentrel");
  fs::copy_file(PENTREL_PROGRAM, program);
  const auto run = testkit::RunProgram(program, {Image(), out_, "2", "0"});
  EXPECT_EQ(run.status, 0);
  EXPECT_FALSE(fs::exists(bin.file("pentrel.ini")));
  EXPECT_EQ(std::distance(fs::directory_iterator(bin.path()), {}), 1);

  // Without the window module beside it, batch mode still runs (above) and
  // window mode says what is missing.
  const auto window = testkit::RunProgram(program, {});
  EXPECT_EQ(window.status, 1);
  EXPECT_NE(window.err.find("pentrel: cannot load the window"), std::string::npos) << window.err;
}

#ifdef PENTREL_MKIDA

// Starts `args` as a child process, its output streams discarded.
pid_t Start(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

// A regular file of more than `bytes` bytes that process `pid` holds open
// other than `except` (by inode).
bool HoldsFileLargerThan(pid_t pid, off_t bytes, ino_t except) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    struct stat st {};
    if (::stat(entry.path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_ino != except &&
        st.st_size > bytes) {
      return true;
    }
  }
  return false;
}

class ProgramAtLarge : public Batch {
 protected:
  std::string Mkida(const std::string& name, int rows, int columns, const char* pattern,
                    const char* seed) {
    const std::string path = dir_.file(name);
    const auto run = testkit::RunProgram(
        PENTREL_MKIDA, {path, "--type", "6", "--rows", std::to_string(rows), "--columns",
                        std::to_string(columns), "--pattern", pattern, "--seed", seed});
    EXPECT_EQ(run.status, 0) << run.err;
    return path;
  }
};

TEST_F(ProgramAtLarge, KilledHalfwayTheOutputHoldsWhatItHeld) {
  const std::string in = Mkida("in.img", 10000, 10000, "random", "1");
  testkit::TestImage previous;
  previous.image_type = 12;
  previous.Raster(3, 3, [](int r, int c) { return r * 3 + c; });
  testkit::WriteImage(out_, previous);
  const auto before = testkit::ReadBytes(out_);
  struct stat input {};
  ASSERT_EQ(::stat(in.c_str(), &input), 0);

  const pid_t pid = Start({PENTREL_PROGRAM, in, out_, "0.005", "-0.3"});
  // Kill it once its new image holds 10 MB of the 100 MB.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool caught = false;
  while (!caught && std::chrono::steady_clock::now() < deadline) {
    caught = HoldsFileLargerThan(pid, 10 << 20, input.st_ino);
    if (!caught) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ::kill(pid, SIGKILL);
  const int status = Wait(pid);
  ASSERT_TRUE(caught) << "the conversion was not seen writing";
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
      << "the conversion ended before it was killed";
  EXPECT_EQ(testkit::ReadBytes(out_), before);
  EXPECT_EQ(Names(), (std::set<std::string>{"in.img", "out.img"}));
}

TEST_F(ProgramAtLarge, TwoWritersLeaveOneCompleteImage) {
  const std::string a = Mkida("a.img", 2000, 3000, "random", "1");
  const std::string b = Mkida("b.img", 2000, 3000, "ramp", "2");
  // Each conversion alone, for reference.
  ASSERT_EQ(
      testkit::RunProgram(PENTREL_PROGRAM, {a, dir_.file("ref_a.img"), "0.005", "-0.3"}).status, 0);
  ASSERT_EQ(
      testkit::RunProgram(PENTREL_PROGRAM, {b, dir_.file("ref_b.img"), "0.005", "-0.3"}).status, 0);
  const auto ref_a = testkit::ReadBytes(dir_.file("ref_a.img"));
  const auto ref_b = testkit::ReadBytes(dir_.file("ref_b.img"));
  ASSERT_NE(ref_a, ref_b);
  for (int round = 0; round < 3; ++round) {
    const pid_t first = Start({PENTREL_PROGRAM, a, out_, "0.005", "-0.3"});
    const pid_t second = Start({PENTREL_PROGRAM, b, out_, "0.005", "-0.3"});
    const int first_status = Wait(first), second_status = Wait(second);
    EXPECT_TRUE(WIFEXITED(first_status) && WEXITSTATUS(first_status) == 0);
    EXPECT_TRUE(WIFEXITED(second_status) && WEXITSTATUS(second_status) == 0);
    const auto out = testkit::ReadBytes(out_);
    EXPECT_TRUE(out == ref_a || out == ref_b) << "round " << round << ": not one complete image";
  }
  EXPECT_EQ(Names(),
            (std::set<std::string>{"a.img", "b.img", "ref_a.img", "ref_b.img", "out.img"}));
}

#endif  // PENTREL_MKIDA

}  // namespace

#endif  // PENTREL_PROGRAM
