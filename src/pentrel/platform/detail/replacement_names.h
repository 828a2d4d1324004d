// What the replacements of both systems share: paths taken apart, the hidden
// names of temporary files, and their removal on interruption.
#pragma once

#include <string>

#ifndef _WIN32
#include <signal.h>
#endif

namespace pentrel {

// The characters that separate a path's folders, and whether "C:" begins a
// path with its drive.
#ifdef _WIN32
inline constexpr const char* kPathSeparators = "/\\";
inline constexpr bool kDriveLetters = true;
#else
inline constexpr const char* kPathSeparators = "/";
inline constexpr bool kDriveLetters = false;
#endif

// How often a new random name is tried when one is taken.
inline constexpr int kNameAttempts = 100;

// The folder of `path` ("." for a bare name; a root keeps its separator)
// and its last part.
std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);

// ".<name>.pentrel-XXXXXX" beside `target`: hidden, and recognisable as the
// unfinished output of this program should it ever stay behind.
std::string HiddenNameBeside(const std::string& target);

// Removes the file `name` at once; safe where RemoveTemporaryFiles runs
// (a signal handler, a console control handler).
void RemoveNamedFile(const char* name) noexcept;

// Removes the folder `name` if it is empty; safe where RemoveNamedFile is.
void RemoveEmptyFolder(const char* name) noexcept;

// One step that gives a hidden file its name and lists it, renames it over
// its target and takes it off the list, or removes it: kept whole against
// RemoveTemporaryFiles in whichever thread that runs. On POSIX systems the
// signals a process can catch wait in this thread until the step is done,
// so that its own handler never interrupts it; a removal that runs in
// another thread (a signal taken there, the console's control thread on
// Windows) waits until every step under way has ended. Once a removal has
// begun the process is ending: a step no longer starts, its thread waits
// for the end. A step allocates nothing and raises nothing, since the
// handler's thread may hold the allocator's lock meanwhile.
class TNamingStep {
 public:
  TNamingStep();
  ~TNamingStep();
  TNamingStep(const TNamingStep&) = delete;
  TNamingStep& operator=(const TNamingStep&) = delete;

 private:
#ifndef _WIN32
  sigset_t before_;
#endif
};

// A hidden name and the copy of it that the list will hold, both made
// before the step that gives a file the name.
struct TPreparedName {
  explicit TPreparedName(std::string hidden);
  ~TPreparedName();
  TPreparedName(const TPreparedName&) = delete;
  TPreparedName& operator=(const TPreparedName&) = delete;

  std::string name;
  char* copy = nullptr;  // taken by the list, else freed here
};

}  // namespace pentrel
