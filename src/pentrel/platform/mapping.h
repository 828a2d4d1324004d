// Read-only views of a file's bytes through virtual memory, and reads from
// such a view that survive the file being cut short by another process.
//
// Touching a page of a mapping that lies wholly beyond the end of the file
// raises SIGBUS, which would end the process. ReadGuarded turns that into
// the error a read beyond the end of the file raises: a process-wide SIGBUS
// handler, installed once, long-jumps back into ReadGuarded when the fault
// lies within the view the faulting thread is reading; any other SIGBUS
// goes on to the handler installed before (a crash reporter, a sanitizer) or
// ends the process as it would have without this handler.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pentrel/platform/file.h"

namespace pentrel {

class TFileView {
 public:
  TFileView() = default;
  ~TFileView() { Unmap(); }
  TFileView(TFileView&& other) noexcept;
  TFileView& operator=(TFileView&& other) noexcept;
  TFileView(const TFileView&) = delete;
  TFileView& operator=(const TFileView&) = delete;

  // Maps `count` bytes of `file` from byte `offset` for reading, with the
  // pages brought in at once, in place of the bytes mapped before; false,
  // with nothing mapped, when the file cannot be mapped (not a regular
  // file, a file system without mappings, no address space).
  bool Map(const TFile& file, std::int64_t offset, std::size_t count);
  void Unmap() noexcept;

  bool Mapped() const noexcept { return base_ != nullptr; }
  const std::uint8_t* Data() const noexcept {
    return static_cast<const std::uint8_t*>(base_) + skip_;
  }
  std::size_t Size() const noexcept { return size_; }

 private:
  void* base_ = nullptr;
  std::size_t length_ = 0;  // of the mapping, from the page boundary at or before offset
  std::size_t skip_ = 0;    // from the page boundary to offset
  std::size_t size_ = 0;
};

// Runs work(context), which reads bytes of `view`. When a byte turns out to
// lie beyond the end of the file (cut short since it was mapped), work is
// left at that byte and EInOutError "Read beyond end of file" is raised.
// work is left by a long jump: it must hold no object with a destructor and
// take no lock, only loop over raw pointers (a byte map, a scan), and write
// nothing that outlives it except plain bytes.
//
// Bytes beyond the end of the file on the page that holds the end read as
// zeros without any fault; a caller that must not take them checks the
// file's size after reading.
void ReadGuarded(const TFileView& view, void (*work)(void*), void* context);

}  // namespace pentrel
