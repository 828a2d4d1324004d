/*
 * Makes the output folder at most once for threads that share the object. The first Make settles
 * made_ and error_ under the mutex, and later calls return the same answer. After a failure
 * Missing stays true, so that callers still go to Make and get its error. Check sets neither
 * field.
 */
#include "support/output_folder.h"

#include <cerrno>

#include "pentrel/platform/errors.h"
#include "pentrel/platform/file.h"
#include "pentrel/platform/replacement.h"

namespace pentrel::tools {

OutputFolder::OutputFolder(const std::string& path) : path_(path) {
  while (path_.size() > 1 && path_.ends_with('/')) path_.pop_back();
}

bool OutputFolder::Missing() const {
  const std::lock_guard lock(mutex_);
  if (made_) return !error_.empty();
  return !PathExists(path_);
}

std::string OutputFolder::Make() {
  // Held while the folder is made, so other threads wait for the result.
  const std::lock_guard lock(mutex_);
  if (made_) return error_;
  made_ = true;
  const bool existed = PathExists(path_);
  const int code = MakeFolder(path_);
  // A folder this run made goes again if the run is interrupted before a
  // file is put in it; one that was there stays as it was.
  if (code == 0 && !existed) ListMadeFolder(path_);
  // With kInvalidFilename error_ stays empty, so Missing turns false and the files go on to their
  // own checks.
  if (code == 0 || code == io_code::kInvalidFilename) return {};
  error_ = Refusal(code);
  return error_;
}

std::string OutputFolder::Check(bool& would_make) const {
  would_make = false;
  if (PathExists(path_)) return {};
  const std::string parent = Parent();
  if (!PathExists(parent) || FileExists(parent)) return {};
  if (const int code = FolderWriteRefusal(parent); code != 0) return Refusal(code);
  would_make = true;
  return {};
}

std::string OutputFolder::Parent() const {
  const auto slash = path_.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // "/out" has its parent in the root, where substr would give an empty path; "a/b" gives "a".
  return slash == 0 ? "/" : path_.substr(0, slash);
}

std::string OutputFolder::Refusal(int code) const {
  const std::string text = InOutErrorText(code);
  if (code == io_code::kAccessDenied) return text + " (folder " + Parent() + " is not writable)";
  if (code == io_code::kSystemError + EROFS) return text + " (folder " + Parent() + ")";
  return text + " (folder " + path_ + " not made)";
}

}  // namespace pentrel::tools
