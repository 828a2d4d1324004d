// A recording message sink that also takes the details below a completion
// box, as the window's message boxes show them.
#pragma once

#include <string>
#include <vector>

#include "app/presenter/window_presenter.h"
#include "recording_messages.h"

namespace pentrel {

class DetailedRecording : public TRecordingMessages, public DetailedInformation {
 public:
  using TRecordingMessages::ShowInformation;
  void ShowInformation(const std::string& text, const std::string& details_text) override {
    ShowInformation(text);
    details.push_back(details_text);
  }
  void ShowWarning(const std::string& text, const std::string& details_text) override {
    warnings.push_back(text);
    details.push_back(details_text);
  }
  std::vector<std::string> details;
  std::vector<std::string> warnings;
};

}  // namespace pentrel
