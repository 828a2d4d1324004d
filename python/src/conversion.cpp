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
#include "pentrel/platform/replacement.h"

namespace pentrel::python {

namespace {

// The conversion of the program's batch mode (which refuses one file named
// twice before anything else), with numbers in the texts the program takes
// ('.' as decimal separator). Returns the texts shown on the way ("shown"),
// the output's type and what the conversion counted of the valid pixels it
// turned missing, with its note; a conversion that does not complete raises.
py::dict Rescale(const std::string& input, const std::string& output, const std::string& slope,
                 const std::string& intercept, py::object progress, bool keep_title) {
  std::function<void(int)> set_progress = [](int) {};
  if (!progress.is_none()) {
    set_progress = [&progress](int percent) {
      py::gil_scoped_acquire acquire;
      progress(percent);
    };
  }
  pentrel::TConversionOutcome outcome;
  {
    py::gil_scoped_release release;
    WaitingForDescriptors(
        [&] {
          // Each attempt starts afresh.
          pentrel::TIdaImg in, out;
          outcome = pentrel::RunConversion(in, out, {input, output, slope, intercept, keep_title},
                                           set_progress, '.');
        },
        RanOutOfDescriptors);
  }
  std::vector<std::string> texts;
  const std::string type_note = pentrel::TypeChangeNote(outcome, output);
  const std::string lost_note = pentrel::LostPixelsNote(outcome, output, '.');
  for (const auto& note : {type_note, lost_note}) {
    if (!note.empty()) texts.push_back(note);
  }
  // The texts name the files: decoded as file names, never refused.
  py::list shown;
  for (const auto& text : texts) shown.append(FileSystemText(text));
  py::dict result;
  result["shown"] = shown;
  result["output_type"] = outcome.type_changed ? 200 : outcome.input_type;
  // The valid pixels are counted only where some could be lost.
  result["valid"] = outcome.lost.Lost() > 0 || outcome.lost.valid > 0
                        ? py::object(py::int_(outcome.lost.valid))
                        : py::object(py::none());
  result["below"] = outcome.lost.below;
  result["above"] = outcome.lost.above;
  result["note"] = lost_note.empty() ? py::object(py::none()) : py::object(FileSystemText(lost_note));
  return result;
}

}  // namespace

void BindConversion(py::module_& m) {
  m.def(
      "_rescale",
      [](const std::string& input, const std::string& output, const std::string& slope,
         const std::string& intercept, py::object progress, bool keep_title) {
        // A file error carries the file it concerns, input or output.
        return CoreCall(
            {}, [&] { return Rescale(input, output, slope, intercept, std::move(progress), keep_title);
            });
      },
      py::arg("input"), py::arg("output"), py::arg("slope"), py::arg("intercept"),
      py::arg("progress"), py::arg("keep_title"));
}

}  // namespace pentrel::python
