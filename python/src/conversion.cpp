// The conversion of one image into another under a new scaling.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "module.h"
#include "pentrel/conversion/conversion.h"
#include "pentrel/image/idaimg.h"
#include "pentrel/platform/errors.h"
#include "pentrel/platform/messages.h"
#include "pentrel/platform/replacement.h"

namespace pentrel::python {

namespace {

// The conversion of the program's batch mode (which refuses one file named
// twice before anything else), with numbers in the texts the program takes ('.' as decimal
// separator). Returns the texts shown on the way; a conversion that does not
// complete raises.
py::list Rescale(const std::string& input, const std::string& output, const std::string& slope,
                 const std::string& intercept, py::object progress) {
  pentrel::CollectingMessages messages;
  pentrel::TIdaImg in(messages), out(messages);
  std::function<void(int)> set_progress = [](int) {};
  if (!progress.is_none()) {
    set_progress = [&progress](int percent) {
      py::gil_scoped_acquire acquire;
      progress(percent);
    };
  }
  std::string note;
  bool completed = false;
  {
    py::gil_scoped_release release;
    const auto outcome = pentrel::RunConversion(in, out, {input, output, slope, intercept},
                                                messages, set_progress, '.');
    completed = pentrel::TConversionResult{outcome} == pentrel::TConversionResult::kCompleted;
    if (completed) note = pentrel::TypeChangeNote(outcome, output);
  }
  if (!completed) {
    throw pentrel::Exception(messages.errors.empty() ? "No valid image attached"
                                                     : messages.errors.back());
  }
  std::vector<std::string> texts = messages.errors;
  texts.insert(texts.end(), messages.notes.begin(), messages.notes.end());
  if (!note.empty()) texts.push_back(note);
  // The texts name the files: decoded as file names, never refused.
  py::list shown;
  for (const auto& text : texts) shown.append(FileSystemText(text));
  return shown;
}

}  // namespace

void BindConversion(py::module_& m) {
  m.def(
      "_rescale",
      [](const std::string& input, const std::string& output, const std::string& slope,
         const std::string& intercept, py::object progress) {
        // A file error carries the file it concerns, input or output.
        return CoreCall(
            {}, [&] { return Rescale(input, output, slope, intercept, std::move(progress)); });
      },
      py::arg("input"), py::arg("output"), py::arg("slope"), py::arg("intercept"),
      py::arg("progress"));
}

}  // namespace pentrel::python
