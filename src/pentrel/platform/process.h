// What a program does with its own process, at its entry and in its front
// end: its arguments as UTF-8, its standard streams, the end on an
// interruption, the terminal's width, how many files it may open, and the
// window module. The core never calls these (it changes no process-wide
// state); the programs do. Two implementations, chosen when the build is
// configured: process_posix.cpp and process_win32.cpp.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace pentrel::process {

// The program's arguments as UTF-8 texts; argv[0] first. On Windows they
// are read from the system's UTF-16 command line, whatever the code page.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// Call first in main. Opens the null device on standard input, output or
// error where the program was started with one of them closed, so that no
// file the program opens takes its place and receives its output. Routes
// stdout and std::cout through one stream that keeps the error of the first
// write that failed. On Windows standard output is binary (a line ends in
// "\n", as on every system) and the console shows UTF-8.
void PrepareStandardStreams();

// The input/output error code of the first write to standard output that
// failed (io_code::kSystemError + errno, or a Windows code), 0 when none
// failed or the cause is unknown.
int StandardOutputError();

// Whether standard error is a terminal (a console on Windows), and how many
// columns it shows (80 when that is not known).
bool StandardErrorIsTerminal();
int StandardErrorColumns();

// Writes `size` bytes to standard error at once, unbuffered; safe in a
// signal handler.
void WriteStandardErrorNow(const char* text, std::size_t size) noexcept;

// On an interruption (SIGINT, SIGTERM or SIGHUP; on Windows Ctrl+C,
// Ctrl+Break and the console window closed), runs `cleanup` and ends the
// program as the system ends it by default (the shell sees the signal; on
// Windows the status STATUS_CONTROL_C_EXIT). An interruption that was
// ignored when the program started stays ignored. `cleanup` must be safe in
// a signal handler.
void EndCleanlyOnInterruption(void (*cleanup)() noexcept);

// How many files this process may still open at once (the descriptor limit
// less those open); a large number where the system sets no small limit.
unsigned long long OpenFilesLeft();

// Where the window keeps its settings file. On POSIX systems
// $XDG_CONFIG_HOME/pentrel/pentrel.ini, with ~/.config in place of
// $XDG_CONFIG_HOME when that is unset, empty or not an absolute path. On
// Windows pentrel.ini beside the program when its folder may be written (as
// the original program kept it), else %APPDATA%\Pentrel\pentrel.ini.
std::string SettingsFile();

// The window module's entry, loaded from the folder of the running program
// or, failing that, from `installed_folder` relative to it. Null with the
// reason in `error` when it cannot be loaded; `module_path` tells which
// file was tried.
using WindowEntry = int (*)(int, char**);
WindowEntry LoadWindowEntry(const char* argv0, const char* installed_folder,
                            const char* entry_name, std::string& module_path,
                            std::string& error);

}  // namespace pentrel::process
