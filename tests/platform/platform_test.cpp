// The platform layer: error texts, file access errors, floating-point
// fault detection, the local year, the console and the helper thread.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <thread>

#include "image_fixture.h"
#include "pentrel/platform/clock.h"
#include "pentrel/platform/file.h"
#include "pentrel/platform/replacement.h"
#include "pentrel/platform/fpu.h"
#include "pentrel/platform/helper_thread.h"
#include "pentrel/platform/messages.h"

namespace {

using pentrel::TFile;

// Each code is checked along both routes, the plain text lookup and the raised exception, which
// have to agree on the words. Code 999 has no words of its own and shows the fallback, which puts
// the number into the text.
TEST(InOutErrors, TextsByCode) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {2, "File not found"},
      {3, "Invalid filename"},
      {4, "Too many open files"},
      {5, "File access denied"},
      {100, "Read beyond end of file"},
      {101, "Disk full"},
      {103, "File not open"},
      {104, "File not open for input"},
      {105, "File not open for output"},
      {999, "I/O error 999"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pentrel::InOutErrorText(c.code), c.text);
    try {
      pentrel::RaiseInOutError(c.code);
    } catch (const pentrel::EInOutError& e) {
      EXPECT_EQ(e.ErrorCode(), c.code);
      EXPECT_STREQ(e.what(), c.text);
    }
  }
}

// The program's own codes stand for the errors they name; every other system
// error keeps the system's words (glibc's texts), even where its number is
// one of the program's codes (EIO is 5, as "File access denied" is).
TEST(InOutErrors, SystemErrorsKeepTheSystemsText) {
  // Two different errno values can share one text: EACCES and EPERM both read as "File access
  // denied".
  const struct {
    int err;
    const char* text;
  } cases[] = {
      {ENOENT, "File not found"},
      {EACCES, "File access denied"},
      {EPERM, "File access denied"},
      {ENOSPC, "Disk full"},
      {EMFILE, "Too many open files"},
      {ENOTDIR, "Invalid filename"},
      {EIO, "Input/output error"},
      {EROFS, "Read-only file system"},
      {EISDIR, "Is a directory"},
      {EXDEV, "Invalid cross-device link"},
      {ESPIPE, "Illegal seek"},
      {ELOOP, "Too many levels of symbolic links"},
  };
  for (const auto& c : cases) {
    // The errno is first turned into a code and the text is then looked up from that code alone,
    // so the code itself has to carry enough to get back to the system's words.
    const int code = pentrel::InOutCodeForErrno(c.err, {}, true);
    EXPECT_EQ(pentrel::InOutErrorText(code), c.text) << c.err;
    // This list has to match the rows whose text is one of the program's own. A new row of that
    // kind needs its errno here too, or the check below expects the errno back instead of 0.
    const bool own = c.err == ENOENT || c.err == EACCES || c.err == EPERM || c.err == ENOSPC ||
                     c.err == EMFILE || c.err == ENOTDIR;
    // SystemErrnoOf gives 0 for a code of the program and the errno for a system error. EIO must
    // come back as 5, so its code cannot be the plain 5, which the test above reads as "File
    // access denied".
    EXPECT_EQ(pentrel::SystemErrnoOf(code), own ? 0 : c.err) << c.err;
  }
}

// The system reports ENOENT both for a missing file and for a missing folder on the way to it, yet
// the texts differ: "missing" is "File not found" and "nowhere/missing" is "Invalid filename". The
// kWrite row also fixes that this mode does not create a file, unlike kCreate.
TEST(Files, OpeningErrors) {
  testkit::TempDir dir;
  std::filesystem::create_directory(dir.file("folder"));
  testkit::WriteBytes(dir.file("plain"), {1});
  const struct {
    std::string path;
    TFile::Mode mode;
    const char* text;
  } cases[] = {
      {dir.file("missing"), TFile::Mode::kRead, "File not found"},
      {dir.file("missing"), TFile::Mode::kWrite, "File not found"},
      {dir.file("nowhere/missing"), TFile::Mode::kRead, "Invalid filename"},
      {dir.file("nowhere/new"), TFile::Mode::kCreate, "Invalid filename"},
      {dir.file("plain/new"), TFile::Mode::kCreate, "Invalid filename"},
      {dir.file("folder"), TFile::Mode::kRead, "Is a directory"},
      {dir.file("folder"), TFile::Mode::kCreate, "Is a directory"},
      {"", TFile::Mode::kRead, "File not found"},
  };
  for (const auto& c : cases) {
    // The constructor opens the file, so declaring the object is the whole attempt. ErrorText
    // gives back the text of what the lambda raised, or "no error" when it raised nothing.
    EXPECT_EQ(ErrorText([&] { TFile f(c.path, c.mode); }), c.text) << c.path;
  }
}

TEST(Files, AnErrorNamingItsFileKeepsTheTextApart) {
  try {
    pentrel::RaiseFileError(3, "/no/such/out.img");
    // Reached only if nothing was raised. The checks sit in the handler, so without this line a
    // missing error would let the test pass.
    ADD_FAILURE() << "no error";
  } catch (const pentrel::EInOutError& e) {
    EXPECT_STREQ(e.what(), "/no/such/out.img: Invalid filename");
    EXPECT_EQ(e.Text(), "Invalid filename");
    EXPECT_EQ(e.Path(), "/no/such/out.img");
    EXPECT_EQ(e.ErrorCode(), 3);
  }
  // An error of the file layer, which reads by handle, is named afterwards
  // by the caller that knows the file: same code and text, and the path.
  try {
    pentrel::OnFile("in.img", [] { pentrel::RaiseInOutError(100); });
    ADD_FAILURE() << "no error";
  } catch (const pentrel::EInOutError& e) {
    EXPECT_STREQ(e.what(), "in.img: Read beyond end of file");
    EXPECT_EQ(e.Path(), "in.img");
    EXPECT_EQ(e.ErrorCode(), 100);
  }
}

// The one line every front end shows for an error.
TEST(Files, AnErrorLineNamesTheFileOnce) {
  // The line is built from two possible sources of the path, the error itself and the caller's
  // argument, and these objects cover an error with a path, one without, and one of a type that is
  // given only a text.
  const pentrel::EInOutError named(2, "File not found", "a.img");
  const pentrel::EInOutError unnamed(2, "File not found");
  const pentrel::EConvertError number("'x' is not a valid floating point value");
  EXPECT_EQ(pentrel::FileErrorLine(named), "a.img: File not found");
  // The path inside the error wins over the caller's: "a.img" stays although "b.img" is passed.
  // The argument fills in only when the error has none, as in the next check.
  EXPECT_EQ(pentrel::FileErrorLine(named, "b.img"), "a.img: File not found");
  EXPECT_EQ(pentrel::FileErrorLine(unnamed, "b.img"), "b.img: File not found");
  EXPECT_EQ(pentrel::FileErrorLine(unnamed), "File not found");
  EXPECT_EQ(pentrel::FileErrorLine(number), "'x' is not a valid floating point value");
  // ErrorText leaves the path out even when the error carries one, for callers that show the file
  // elsewhere.
  EXPECT_EQ(pentrel::ErrorText(named), "File not found");
}

TEST(Files, ReadExactlyOrReadBeyondEndOfFile) {
  testkit::TempDir dir;
  testkit::WriteBytes(dir.file("three"), {7, 8, 9});
  TFile file(dir.file("three"), TFile::Mode::kRead);
  std::uint8_t bytes[3] = {};
  file.ReadExactlyAt(0, bytes, 3);
  // Adding 0 turns the byte into an int, so a failure prints a number and not a character.
  EXPECT_EQ(bytes[0] + 0, 7);
  EXPECT_EQ(bytes[2] + 0, 9);
  // Three bytes from offset 1 would end at 4 in a file of 3, so the two bytes that could be read
  // do not count as success. The next check starts exactly at the end, where even one byte is too
  // many.
  EXPECT_EQ(ErrorText([&] { file.ReadExactlyAt(1, bytes, 3); }), "Read beyond end of file");
  EXPECT_EQ(ErrorText([&] { file.ReadExactlyAt(3, bytes, 1); }), "Read beyond end of file");
  file.ReadExactlyAt(3, bytes, 0);  // nothing asked, nothing missing
}

// On Linux, /dev/full can be opened for writing, but a write to it fails with ENOSPC. This gives
// the error without filling a real disk.
TEST(Files, ShortWriteOnAFullDeviceIsDiskFull) {
  TFile full("/dev/full", TFile::Mode::kWrite);
  const char byte = 1;
  EXPECT_EQ(ErrorText([&] { full.WriteAt(0, &byte, 1); }), "Disk full");
}

TEST(Files, SameExistingFile) {
  testkit::TempDir dir;
  testkit::WriteBytes(dir.file("a"), {1});
  testkit::WriteBytes(dir.file("b"), {1});
  // The second path goes up from the folder and back in by its name, so the two strings differ
  // while the file is the same. Comparing the texts of the paths would not be enough.
  EXPECT_TRUE(pentrel::SameExistingFile(
      dir.file("a"), dir.path().string() + "/../" + dir.path().filename().string() + "/a"));
  // Both files hold the same single byte, so what counts is the file's identity and not its
  // content.
  EXPECT_FALSE(pentrel::SameExistingFile(dir.file("a"), dir.file("b")));
  // Even one and the same path is not the same existing file when nothing exists there.
  EXPECT_FALSE(pentrel::SameExistingFile(dir.file("missing"), dir.file("missing")));
  EXPECT_TRUE(pentrel::FileExists(dir.file("a")));
  // A folder does not count as an existing file.
  EXPECT_FALSE(pentrel::FileExists(dir.path().string()));
}

TEST(Files, AFifoOpensWithoutWaitingForAWriter) {
  testkit::TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  // Without a reader, writing is refused at once; reading would wait for
  // ever without O_NONBLOCK.
  EXPECT_EQ(ErrorText([&] { TFile f(dir.file("fifo"), TFile::Mode::kWrite); }),
            "No such device or address");
  // The reader is opened only after the refused write above. With this object open the fifo would
  // have a reader, and opening it for writing would no longer be refused.
  TFile fifo(dir.file("fifo"), TFile::Mode::kRead);
  EXPECT_TRUE(fifo.IsOpen());
}

// A replacement in progress is seen by nobody; given up, it leaves nothing;
// committed, it takes the place and the permission bits of the file.
TEST(Files, AReplacementAppearsWholeOrNotAtAll) {
  testkit::TempDir dir;
  const std::string target = dir.file("out.img");
  testkit::WriteBytes(target, {1, 2, 3});
  ::chmod(target.c_str(), 0604);
  // Lists the whole folder, so a temporary file left behind shows up as a second name. The listing
  // has no fixed order, which does not matter while one name is expected.
  auto names = [&] {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      found.push_back(e.path().filename());
    return found;
  };
  {
    // This block ends without Commit, so leaving it is what gives the replacement up. The file is
    // declared after the replacement and is therefore destroyed before it.
    pentrel::TFileReplacement replacement(pentrel::ReplacementTarget(target));
    // kWrite does not create a file, as the opening errors above show, so the temporary file has
    // to exist as soon as the replacement is constructed.
    TFile file(replacement.TemporaryPath(), TFile::Mode::kWrite);
    file.WriteAllAt(0, "abandoned", 9);
    file.Close();
  }
  EXPECT_EQ(testkit::ReadBytes(target), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(names(), std::vector<std::string>{"out.img"});

  pentrel::TFileReplacement replacement(pentrel::ReplacementTarget(target));
  TFile file(replacement.TemporaryPath(), TFile::Mode::kWrite);
  file.WriteAllAt(0, "new", 3);
  file.Close();
  // The new bytes are written and the file is closed, but the target must keep its old content
  // until Commit.
  EXPECT_EQ(testkit::ReadBytes(target), (std::vector<std::uint8_t>{1, 2, 3}));
  replacement.Commit();
  EXPECT_EQ(testkit::ReadBytes(target), (std::vector<std::uint8_t>{'n', 'e', 'w'}));
  EXPECT_EQ(names(), std::vector<std::string>{"out.img"});
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mask drops the file type bits from st_mode and keeps the permission bits. The target was
  // given 0604 beforehand, a mode that a newly made file is unlikely to have by chance.
  EXPECT_EQ(st.st_mode & 07777, 0604u);
}

// A path that cannot take a new file keeps the system's text, followed by
// the folder that is missing or that is no folder.
TEST(Files, AReplacementTargetSaysWhichFolderIsWrong) {
  testkit::TempDir dir;
  testkit::WriteBytes(dir.file("plain"), {1});
  std::filesystem::create_directories(dir.file("sub"));
  // The folder named is the first one on the way that fails. In "sub/a/b/out.img" the folder "sub"
  // exists, so "sub/a" is reported and not "sub/a/b"; in "plain/x/out.img" the walk already ends
  // at "plain", which is a file.
  const struct {
    std::string path, text;
  } cases[] = {
      {dir.file("nope/out.img"), "Invalid filename (no folder " + dir.file("nope") + ")"},
      {dir.file("sub/a/b/out.img"), "Invalid filename (no folder " + dir.file("sub/a") + ")"},
      {dir.file("plain/out.img"), "Invalid filename (not a folder: " + dir.file("plain") + ")"},
      {dir.file("plain/x/out.img"), "Invalid filename (not a folder: " + dir.file("plain") + ")"},
  };
  for (const auto& c : cases) {
    try {
      pentrel::ReplacementTarget(c.path);
      ADD_FAILURE() << c.path << " accepted";
    } catch (const pentrel::EInOutError& e) {
      EXPECT_EQ(e.what(), c.path + ": " + c.text);
      EXPECT_EQ(e.ErrorCode(), pentrel::io_code::kInvalidFilename);
    }
  }
  // The target itself need not exist: with its folder in place the path comes back unchanged.
  EXPECT_EQ(pentrel::ReplacementTarget(dir.file("sub/new.img")), dir.file("sub/new.img"));
}

// The new content goes into the target's folder first: a folder that
// refuses it is found before anything is written.
TEST(FilePermissions, AFolderThatRefusesWritingIsNamed) {
  // A user such as root may write regardless of the mode bits, and then the refusal expected below
  // would not come.
  if (!testkit::PermissionsApply()) GTEST_SKIP() << "file permissions do not apply to this user";
  testkit::TempDir dir;
  std::filesystem::create_directories(dir.file("sub"));
  ::chmod(dir.file("sub").c_str(), 0555);
  try {
    pentrel::ReplacementTarget(dir.file("sub/new.img"));
    ADD_FAILURE() << "a folder that refuses writing accepted";
  } catch (const pentrel::EInOutError& e) {
    EXPECT_EQ(e.what(), dir.file("sub/new.img") + ": File access denied (folder " +
                            dir.file("sub") + " is not writable)");
  }
  ::chmod(dir.file("sub").c_str(), 0755);
}

// tm_year counts from 1900. The result of localtime lies in storage shared by later calls, so it
// is read at once.
int YearNow() {
  const std::time_t now = std::time(nullptr);
  return std::localtime(&now)->tm_year + 1900;
}

// The clock is read on both sides of the call because the year may change in between. If the test
// runs over New Year's midnight, either reading is right.
TEST(LocalYear, TheClocksYearOrTheFixedOne) {
  const int before = YearNow();
  const int year = pentrel::LocalYear();
  const int after = YearNow();
  EXPECT_TRUE(year == before || year == after) << year;
  {
    pentrel::FixedLocalYear fixed(2031);
    EXPECT_EQ(pentrel::LocalYear(), 2031);
    {
      // Fixed years nest: the end of the inner one brings back 2031, the value before it, and not
      // the clock's year. Only the end of the outer one returns to the clock.
      pentrel::FixedLocalYear inner(1999);
      EXPECT_EQ(pentrel::LocalYear(), 1999);
    }
    EXPECT_EQ(pentrel::LocalYear(), 2031);
  }
  const int again = pentrel::LocalYear();
  EXPECT_TRUE(again == before || again == YearNow()) << again;
}

TEST(Console, LinesGoToTheConsoleStreamAndAFailedOneIsAnInOutError) {
  std::ostringstream messages_stream, console;
  // The prefix goes with the messages stream only; console lines are written bare, each with its
  // own line end.
  pentrel::TStreamMessages messages(messages_stream, "p: ", console);
  messages.ConsoleLine("Error in lamaz_inverse");
  messages.ShowError("No valid image attached");
  EXPECT_EQ(console.str(), "Error in lamaz_inverse\n");
  EXPECT_EQ(messages_stream.str(), "p: No valid image attached\n");

  console.setstate(std::ios::badbit);  // a console that no longer takes text
  try {
    messages.ConsoleLine("Error in lamaz_inverse");
    ADD_FAILURE() << "no error";
  } catch (const pentrel::EInOutError& e) {
    EXPECT_EQ(e.ErrorCode(), 105);
    EXPECT_STREQ(e.what(), "File not open for output");
  }
  // The console can be written again afterwards.
  messages.ConsoleLine("again");
  // The refused line left no text behind. The test never clears the stream's bad state, so
  // ConsoleLine has to do that itself for "again" to arrive.
  EXPECT_EQ(console.str(), "Error in lamaz_inverse\nagain\n");
}

TEST(Console, SilentAndCollectingSinksWriteNothingToTheConsole) {
  std::ostringstream console;
  // Standard output is redirected into a local buffer, which catches text written there by either
  // sink.
  auto* const saved = std::cout.rdbuf(console.rdbuf());
  pentrel::SilentMessages silent;
  silent.ShowError("No valid image attached");
  silent.ConsoleLine("Error in lamaz_inverse");
  silent.SetCursor(pentrel::TCursor::crHourGlass);
  pentrel::CollectingMessages collected;
  collected.ShowError("File not found");
  collected.ShowInformation("Image out.img created");
  collected.ShowError("No valid image attached");
  collected.ConsoleLine("Error in lamaz_inverse");
  // The old buffer has to be put back before the local stream is destroyed, or std::cout would
  // keep pointing to a buffer that is gone.
  std::cout.rdbuf(saved);
  EXPECT_EQ(console.str(), "");
  EXPECT_EQ(silent.Cursor(), pentrel::TCursor::crHourGlass);
  EXPECT_EQ(collected.errors,
            (std::vector<std::string>{"File not found", "No valid image attached"}));
  EXPECT_EQ(collected.notes, std::vector<std::string>{"Image out.img created"});
  // This list mixes errors and information in the order they came. The console line is in none of
  // the three lists.
  EXPECT_EQ(collected.texts, (std::vector<std::string>{"File not found", "Image out.img created",
                                                       "No valid image attached"}));
}

TEST(FloatingPoint, FaultsAreRaisedAfterTheUnitOfWork) {
  // Volatile keeps the compiler from working the results out in advance, which would set no fault
  // flag at run time. 1e4000 needs a long double with a wider exponent than a double has, whose
  // largest value is about 1.8e308.
  volatile long double zero = 0, one = 1, huge = 1e4000L;
  EXPECT_EQ(ErrorText([&] { pentrel::FpChecked([&] { return one / zero; }); }),
            "Floating point division by zero");
  EXPECT_EQ(ErrorText([&] { pentrel::FpChecked([&] { return zero / zero; }); }),
            "Invalid floating point operation");
  EXPECT_EQ(ErrorText([&] { pentrel::FpChecked([&] { return std::sqrt(-one); }); }),
            "Invalid floating point operation");
  // The value is finite as a long double; the fault comes from narrowing it to a double.
  EXPECT_EQ(ErrorText([&] { pentrel::FpChecked([&] { return static_cast<double>(huge); }); }),
            "Floating point overflow");
  // Underflow is silent.
  EXPECT_EQ(ErrorText([&] { pentrel::FpChecked([&] { return static_cast<double>(one / huge); }); }),
            "no error");
}

TEST(HelperThread, RunsEachTaskOnItsThreadAndRaisesWhatTheTaskRaised) {
  pentrel::HelperThread helper;
  std::thread::id first, second;
  helper.Start([&] { first = std::this_thread::get_id(); });
  // Wait has to return before "first" is read, since the task writes it on the other thread.
  helper.Wait();
  EXPECT_NE(first, std::this_thread::get_id());
  helper.Start([] { throw pentrel::Exception("task failed"); });
  EXPECT_EQ(ErrorText([&] { helper.Wait(); }), "task failed");
  // The fault is told once; the thread takes the next task.
  EXPECT_EQ(ErrorText([&] { helper.Wait(); }), "no error");
  helper.Start([&] { second = std::this_thread::get_id(); });
  helper.Wait();
  // The same id shows that one thread served both tasks and outlived the exception thrown between
  // them.
  EXPECT_EQ(second, first);
}

TEST(FloatingPoint, RoundHalfEven) {
  // Ties go to the even neighbour, on both sides of zero: 2.5 gives 2, 3.5 gives 4 and -2.5 gives
  // -2. Other values go to the nearest, so -0.6 gives -1.
  const struct {
    long double x;
    long long expected;
  } cases[] = {{2.5L, 2}, {3.5L, 4}, {-0.5L, 0}, {-0.6L, -1}, {-2.5L, -2}, {0.49999L, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(pentrel::RoundHalfEven(c.x), c.expected) << static_cast<double>(c.x);
  // A long long ends near 9.22e18, so 1e19 has no result and must raise an error instead of giving
  // a wrong number.
  EXPECT_EQ(ErrorText([] { pentrel::RoundHalfEven(1e19L); }), "Invalid floating point operation");
  EXPECT_EQ(ErrorText([] { pentrel::RoundHalfEven(NAN); }), "Invalid floating point operation");
}

using DeviceTest = ImageTest;

TEST_F(DeviceTest, ADeviceIsNotAnImage) {
  // /dev/full reads as zeros, which would make a valid type-0 image of no
  // pixels: only regular files are images.
  pentrel::TIdaImg img(messages);
  EXPECT_EQ(ErrorText([&] { img.SetFileName("/dev/full"); }), "not a regular file");
}

}  // namespace
