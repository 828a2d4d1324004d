// What the replacements of both systems share: paths taken apart, the hidden
// names of temporary files, and their removal on interruption.
#pragma once

#include <string>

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

}  // namespace pentrel
