// What the parts of the compiled module share: the way a core error becomes
// its Python exception, the texts the core shows, the block size pixels
// move in, and each part's bindings.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <exception>
#include <string>
#include <vector>

#include "pentrel/platform/descriptors.h"
#include "pentrel/platform/errors.h"
#include "pentrel/platform/messages.h"

namespace py = pybind11;

namespace pentrel::python {

// Pixels move between the file and an array in blocks of this size: large
// enough that the system calls cost nothing, small enough to stay in cache.
constexpr std::size_t kBlockBytes = 1 << 20;

// Raises the Python exception that stands for a core error: the package's
// factory picks the class (a file error becomes an OSError, a number text a
// ValueError) and keeps the system's text. A file error's filename is the
// path it carries, else `filename`. Needs the interpreter lock.
[[noreturn]] void RaiseCoreError(const pentrel::Exception& e, const std::string& filename);

// A text that may hold file names, which are bytes: decoded as os.fsdecode
// decodes them (bytes that are not UTF-8 become surrogate escapes), so that
// it never raises UnicodeDecodeError.
py::str FileSystemText(const std::string& text);

// Runs `work`, turning a core error into its Python exception. `work`
// releases the interpreter lock itself where it waits on files; the lock
// is held again when an error arrives here.
template <class Work>
auto CoreCall(const std::string& filename, Work&& work) {
  try {
    return work();
  } catch (const pentrel::Exception& e) {
    RaiseCoreError(e, filename);
  }
}

// The descriptors of the process, shared by the conversions and exports
// that run at once on the threads of an executor.
pentrel::TDescriptorWait& ProcessDescriptors();

// Whether `e` is the error of a process that ran out of descriptors.
inline bool RanOutOfDescriptors(const std::exception& e) {
  const auto* io = dynamic_cast<const pentrel::EInOutError*>(&e);
  return io != nullptr && io->ErrorCode() == pentrel::io_code::kTooManyOpenFiles;
}

// Runs `work`, which opens files and raises the core's errors: when it
// runs out of descriptors (`out_of_descriptors` says so of its error)
// while other calls hold some, it waits until one of them ends and runs
// again, as the programs do with their jobs. Its last error is raised.
// Call it with the interpreter lock released.
template <class Work, class OutOfDescriptors>
void WaitingForDescriptors(Work&& work, OutOfDescriptors&& out_of_descriptors) {
  std::exception_ptr failure;
  ProcessDescriptors().Run([&] {
    failure = nullptr;
    try {
      work();
      return true;
    } catch (const std::exception& e) {
      failure = std::current_exception();
      return !out_of_descriptors(e);
    }
  });
  if (failure) std::rethrow_exception(failure);
}

// The bindings of each part: the opened image (image.cpp, with its pixels
// in pixels.cpp and its analysis in analysis.cpp), writing a new image
// (writing.cpp) and the conversion (conversion.cpp).
void BindImage(py::module_& m);
void BindWriting(py::module_& m);
void BindConversion(py::module_& m);
// The scaling fitted to a range of values (analysis.cpp).
void BindFit(py::module_& m);
// The coordinate system of an image's map and the GeoTIFF export (export.cpp).
void BindExport(py::module_& m);
// A GeoTIFF written as an image (import.cpp), where the build has the import.
void BindImport(py::module_& m);
// Physical values encoded as a type-200 image's bytes (values.cpp).
void BindValues(py::module_& m);

}  // namespace pentrel::python
