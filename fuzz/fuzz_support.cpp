/*
 * Gives a harness one temporary folder per process and writes its bytes to files; a failed
 * mkdtemp, open or write aborts the run.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace pentrel::fuzz {

const std::string& WorkFolder() {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "pentrel-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) Finding();
    return pattern;
  }();
  return folder;
}

void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Finding();
  // write may take fewer bytes than asked, so the loop goes on from done; size 0 leaves an empty
  // file.
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) Finding();
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

}  // namespace pentrel::fuzz
