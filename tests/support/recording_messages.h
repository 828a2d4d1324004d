// A message sink for tests: keeps every message, cursor change and console
// line.
#pragma once

#include <string>
#include <vector>

#include "pentrel/platform/messages.h"

namespace pentrel {

class TRecordingMessages : public TMessages {
 public:
  struct Entry {
    enum Kind { kError, kInformation } kind;
    std::string text;
    // Lets a test compare the whole list of entries with an expected one.
    bool operator==(const Entry&) const = default;
  };

  void ShowError(const std::string& text) override { entries.push_back({Entry::kError, text}); }
  void ShowInformation(const std::string& text) override {
    entries.push_back({Entry::kInformation, text});
  }
  TCursor Cursor() const override { return cursor; }
  // Records a call even when the shape stays the same, so setting and restoring a cursor shows as
  // two changes.
  void SetCursor(TCursor c) override {
    cursor = c;
    cursor_changes.push_back(c);
  }

  void ConsoleLine(const std::string& text) override { console_lines.push_back(text); }

  // Errors and information share one list, which keeps the order in which they came.
  std::vector<Entry> entries;
  TCursor cursor = TCursor::crDefault;
  std::vector<TCursor> cursor_changes;
  std::vector<std::string> console_lines;
};

}  // namespace pentrel
