// A test fixture with a temporary folder, a recording message sink and a
// few image builders shared by the image component's suites.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "pentrel/image/idaimg.h"
#include "pentrel/platform/errors.h"
#include "testkit.h"
#include "recording_messages.h"

class ImageTest : public ::testing::Test {
 protected:
  // A type-10 image (range 0..253, missing 254, slope 1, intercept 0) whose
  // pixel (r, c) holds (r * 16 + c) % 256.
  std::string Type10(const std::string& name, int rows, int columns) {
    testkit::TestImage s;
    s.image_type = 10;
    s.Raster(rows, columns, [](int r, int c) { return (r * 16 + c) % 256; });
    return testkit::WriteImage(dir.file(name), s);
  }

  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const auto& e : messages.entries) texts.push_back(e.text);
    return texts;
  }

  testkit::TempDir dir;
  pentrel::TRecordingMessages messages;
};

// Runs `call` and returns the text of the pentrel::Exception it raised, or
// "no error".
template <class Call>
std::string ErrorText(Call&& call) {
  try {
    call();
  } catch (const pentrel::Exception& e) {
    // The text alone: the file an error concerns is data of its own.
    return pentrel::ErrorText(e);
  }
  return "no error";
}
