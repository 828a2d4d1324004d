// How the core shows a person something: modal message boxes with one OK
// button and the hourglass cursor. The window, the batch mode and the tests
// each provide an implementation.
#pragma once

#include <string>
#include <vector>

namespace pentrel {

enum class TCursor { crDefault, crHourGlass };

class TMessages {
 public:
  virtual ~TMessages() = default;
  // A modal error box; returns when the user closed it.
  virtual void ShowError(const std::string& text) = 0;
  // A modal information box; returns when the user closed it.
  virtual void ShowInformation(const std::string& text) = 0;
  virtual TCursor Cursor() const = 0;
  virtual void SetCursor(TCursor cursor) = 0;
};

// Keeps every message and cursor change, for tests and for callers that show
// the messages later.
class TRecordingMessages : public TMessages {
 public:
  struct Entry {
    enum Kind { kError, kInformation } kind;
    std::string text;
    bool operator==(const Entry&) const = default;
  };

  void ShowError(const std::string& text) override { entries.push_back({Entry::kError, text}); }
  void ShowInformation(const std::string& text) override {
    entries.push_back({Entry::kInformation, text});
  }
  TCursor Cursor() const override { return cursor; }
  void SetCursor(TCursor c) override {
    cursor = c;
    cursor_changes.push_back(c);
  }

  std::vector<Entry> entries;
  TCursor cursor = TCursor::crDefault;
  std::vector<TCursor> cursor_changes;
};

}  // namespace pentrel
