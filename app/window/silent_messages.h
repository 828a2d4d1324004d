// A message sink that shows nothing: for image components attached only to
// read a header or pixels, whose failures the caller handles itself.
#pragma once

#include <string>

#include "pentrel/platform/messages.h"

namespace pentrel {

class SilentMessages : public TMessages {
 public:
  void ShowError(const std::string&) override {}
  void ShowInformation(const std::string&) override {}
  TCursor Cursor() const override { return TCursor::crDefault; }
  void SetCursor(TCursor) override {}
};

}  // namespace pentrel
