// What the harnesses share: an image file made from the fuzzer's bytes, and
// messages that go nowhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pentrel/platform/messages.h"

namespace pentrel::fuzz {

// Stops the run with a finding: the fuzzer keeps the input that caused it.
[[noreturn]] inline void Finding() { std::abort(); }

// The messages of the image components, dropped.
class TQuietMessages : public TMessages {
 public:
  void ShowError(const std::string&) override {}
  void ShowInformation(const std::string&) override {}
  void ConsoleLine(const std::string&) override {}
  TCursor Cursor() const override { return cursor_; }
  void SetCursor(TCursor cursor) override { cursor_ = cursor; }

 private:
  TCursor cursor_ = TCursor::crDefault;
};

// A folder of this process for the harness's files, made once.
const std::string& WorkFolder();

// Writes `size` bytes to `path` (replacing it).
void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size);

}  // namespace pentrel::fuzz
