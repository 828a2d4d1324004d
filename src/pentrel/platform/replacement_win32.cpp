// Replacing a file on Windows: the new content goes to a hidden temporary
// file beside the target, which ReplaceFileW puts in the target's place
// (keeping the target's access list and attributes), or MoveFileExW where
// no target exists yet. There are no unnamed files, and a symbolic link is
// left to the system (it replaces the link's target through the link).
#include <windows.h>

#include <utility>

#include "pentrel/platform/detail/replacement_names.h"
#include "pentrel/platform/detail/win32.h"
#include "pentrel/platform/errors.h"
#include "pentrel/platform/file.h"
#include "pentrel/platform/replacement.h"

#include <cstdlib>

namespace pentrel {

void RemoveNamedFile(const char* name) noexcept {
  const std::wstring wide = win32::Widen(name);
  // A file still open with delete sharing goes once its last handle closes.
  ::DeleteFileW(wide.c_str());
}

void RemoveEmptyFolder(const char* name) noexcept {
  // Fails, and leaves the folder, while anything is in it.
  ::RemoveDirectoryW(win32::Widen(name).c_str());
}

namespace {

DWORD AttributesOf(const std::string& path) {
  return ::GetFileAttributesW(win32::Widen(path).c_str());
}

bool IsFolder(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

std::string ReplacementTarget(const std::string& path) {
  if (path.empty()) RaiseInOutError(io_code::kFileNotFound);
  const DWORD attributes = AttributesOf(path);
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (IsFolder(attributes) || (attributes & FILE_ATTRIBUTE_DEVICE)) RaiseNotRegularFile(path);
    // Replacing a read-only file would get round its protection.
    if (attributes & FILE_ATTRIBUTE_READONLY) RaiseFileError(io_code::kAccessDenied, path);
    return path;
  }
  const DWORD err = ::GetLastError();
  if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND)
    RaiseFileError(win32::InOutCodeForError(err, path, false), path);
  const std::string folder = FolderOf(path);
  if (!IsFolder(AttributesOf(folder))) {
    throw EInOutError(io_code::kInvalidFilename,
                      InOutErrorText(io_code::kInvalidFilename) + " (no folder " + folder + ")",
                      path);
  }
  return path;
}

TFileReplacement::TFileReplacement(const std::string& target)
    : target_(target), folder_(FolderOf(target)) {
  for (int attempt = 1;; ++attempt) {
    TPreparedName prepared(HiddenNameBeside(target_));
    const std::wstring wide = win32::Widen(prepared.name);
    HANDLE h = INVALID_HANDLE_VALUE;
    DWORD err = 0;
    {
      const TNamingStep step;
      h = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_HIDDEN, nullptr);
      if (h != INVALID_HANDLE_VALUE) {
        ListHiddenName(prepared.copy);
      } else {
        err = ::GetLastError();
      }
    }
    if (h != INVALID_HANDLE_VALUE) {
      hidden_name_ = temporary_path_ = std::move(prepared.name);
      fd_ = reinterpret_cast<std::intptr_t>(h);
      return;
    }
    if ((err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) || attempt == kNameAttempts)
      RaiseInOutError(win32::InOutCodeForError(err, target_, false));
  }
}

TFileReplacement::~TFileReplacement() {
  if (fd_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(fd_));
  if (!committed_ && !hidden_name_.empty()) {
    const std::wstring wide = win32::Widen(hidden_name_);
    char* unlisted = nullptr;
    {
      const TNamingStep step;
      ::DeleteFileW(wide.c_str());
      unlisted = UnlistHiddenName();
    }
    std::free(unlisted);
  }
}

void TFileReplacement::Commit(bool to_disk) {
  HANDLE h = reinterpret_cast<HANDLE>(std::exchange(fd_, -1));
  // Everything written through other handles is in the file by now; the
  // flush reaches it through this one.
  if (to_disk && !::FlushFileBuffers(h)) {
    const DWORD err = ::GetLastError();
    ::CloseHandle(h);
    RaiseInOutError(win32::InOutCodeForError(err, {}, true));
  }
  if (!::CloseHandle(h)) win32::RaiseLastError({}, true);
  const std::wstring hidden = win32::Widen(hidden_name_);
  const std::wstring target = win32::Widen(target_);
  // The new file must not stay hidden in the target's place.
  ::SetFileAttributesW(hidden.c_str(), FILE_ATTRIBUTE_NORMAL);
  bool replaced = false;
  // From here to the move, one step: the console's control thread does not
  // remove the hidden file half-way.
  const TNamingStep step;
  if (::GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
    replaced = ::ReplaceFileW(target.c_str(), hidden.c_str(), nullptr,
                              REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0;
    const DWORD err = replaced ? 0 : ::GetLastError();
    // The target was opened by another program, or vanished meanwhile: the
    // plain move says why, or succeeds.
    if (!replaced && err != ERROR_UNABLE_TO_MOVE_REPLACEMENT &&
        err != ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 && err != ERROR_FILE_NOT_FOUND &&
        err != ERROR_UNABLE_TO_REMOVE_REPLACED) {
      RaiseInOutError(win32::InOutCodeForError(err, target_, false));
    }
  }
  if (!replaced && !::MoveFileExW(hidden.c_str(), target.c_str(),
                                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    win32::RaiseLastError(target_, false);
  }
  committed_ = true;
  // The list's copy of the name is freed with the process should this
  // thread be ended meanwhile; freeing it here may allocate nothing new.
  std::free(UnlistHiddenName());
}

}  // namespace pentrel
