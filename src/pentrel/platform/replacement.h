// Replacing a file only by complete content: the new content is written to a
// temporary file in the folder of the file it replaces and renamed over it
// once it is complete, so that the path holds either what it held before or
// the whole new file, also after the process was killed. A path that is a
// symbolic link is written through to the file it names, as cp does.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace pentrel {

// The file that writing to `path` replaces: `path` itself, or for a symbolic
// link the file it finally names. Raises, naming `path`, when that file
// exists but is not a regular file or may not be written, when the link
// names nothing (cp does not write through a dangling link either), or when
// its folder does not exist ("Invalid filename"). Writes nothing.
std::string ReplacementTarget(const std::string& path);

// The new content of one file. Its errors are EInOutErrors with the
// platform's texts; the caller names the file.
class TFileReplacement {
 public:
  // Creates the temporary file for `target` (a result of ReplacementTarget)
  // in its folder: an unnamed file where the file system has them, so that
  // an interrupted run leaves nothing behind, else a hidden
  // ".<name>.pentrel-XXXXXX". Its permission bits are those of any new file
  // (0666 less the umask) until Commit.
  explicit TFileReplacement(const std::string& target);
  // Removes the temporary file unless Commit put it in place.
  ~TFileReplacement();
  TFileReplacement(const TFileReplacement&) = delete;
  TFileReplacement& operator=(const TFileReplacement&) = delete;

  const std::string& Target() const { return target_; }
  // A path by which the temporary file can be opened while it is written.
  const std::string& TemporaryPath() const { return temporary_path_; }

  // Gives the temporary file the permission bits (and, where allowed, the
  // owner) of the file it replaces, with `to_disk` waits until its content
  // is on the disk, closes it and renames it over the target in one step.
  // Every handle opened through TemporaryPath must be closed first. On
  // failure the target is untouched and the temporary file is removed by
  // the destructor.
  void Commit(bool to_disk = false);

 private:
  // Lists the hidden name for RemoveTemporaryFiles, taking `copy` (a copy
  // of the name made with malloc), or takes it off and gives back the copy
  // to be freed. Neither allocates: both run while signals wait.
  void ListHiddenName(char*& copy) noexcept;
  char* UnlistHiddenName() noexcept;

  std::string target_;
  std::string folder_;
  std::string temporary_path_;
  std::string hidden_name_;  // the named temporary file, once it has a name
  std::intptr_t fd_ = -1;  // a descriptor, or a HANDLE's value on Windows
  int listed_ = -1;  // the hidden name's place in the list, if listed
  bool committed_ = false;
};

// Removes every temporary file of a replacement that has a name at this
// moment (the hidden names above). Safe to call from a signal handler: a
// program that ends on SIGINT, SIGTERM or SIGHUP calls it first, so that an
// interrupted run leaves no hidden file behind. It waits until every other
// thread has finished naming, renaming or removing a hidden file; from then
// on such a step no longer starts (its thread waits), since the process is
// ending: call it only on the way out. The core installs no handler itself.
void RemoveTemporaryFiles() noexcept;

// Lists the folder `path`, which this process has just made to write files
// into, so that RemoveTemporaryFiles removes it again while it holds nothing:
// a run interrupted before its first file was put in place leaves no empty
// folder behind. One folder is listed; a later call takes the place of an
// earlier one.
void ListMadeFolder(const std::string& path);

// Replaces the file at `path` by what `write` puts into the temporary file
// whose path it is given, for writers that open a file by its path (a
// picture or image library). `write` closes every handle it opened on that
// path before it returns. Refusals and symbolic links are those of
// ReplacementTarget; the errors of the replacement itself are EInOutErrors
// concerning `path` (their Path), those of `write` pass unchanged. With `to_disk`
// the content is on the disk before the rename.
void ReplaceFileWith(const std::string& path,
                     const std::function<void(const std::string& temporary_path)>& write,
                     bool to_disk = false);

}  // namespace pentrel
