// _pentrel: the compiled half of the pentrel Python package. It holds an
// image component per opened file and moves pixels between files and numpy
// arrays in large blocks with the interpreter lock released; the package's
// Python modules give it its Python face (context manager, read-only header,
// argument handling, exception classes).
#include "module.h"
#include "pentrel/version.h"

#include <pybind11/pybind11.h>

#include "pentrel/image/check.h"

namespace pentrel::python {

// --- errors ---------------------------------------------------------------

[[noreturn]] void RaiseCoreError(const pentrel::Exception& e, const std::string& filename) {
  const char* kind = "error";
  int code = 0;
  std::string text = e.what();
  std::string file = filename;
  if (const auto* io = dynamic_cast<const pentrel::EInOutError*>(&e)) {
    kind = "file";
    code = io->ErrorCode();
    // The exception names the file once, in its filename; its text is the
    // system's alone.
    text = io->Text();
    if (!io->Path().empty()) file = io->Path();
  } else if (const auto* invalid = dynamic_cast<const pentrel::InvalidImageError*>(&e)) {
    // Not a valid image, or a damaged one: the reason, and the file.
    kind = "image";
    text = invalid->Text();
    file = invalid->Path();
  } else if (const auto* other = dynamic_cast<const pentrel::FileError*>(&e)) {
    text = other->Text();
    if (!other->Path().empty()) file = other->Path();
  } else if (dynamic_cast<const pentrel::EConvertError*>(&e) != nullptr) {
    kind = "number";
  } else if (dynamic_cast<const pentrel::EMathError*>(&e) != nullptr) {
    kind = "math";
  }
  py::object error = py::module_::import("pentrel._errors").attr("core_error")(
      kind, FileSystemText(text), code,
      file.empty() ? py::object(py::none()) : py::object(FileSystemText(file)));
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

pentrel::TDescriptorWait& ProcessDescriptors() {
  static pentrel::TDescriptorWait descriptors;
  return descriptors;
}

py::str FileSystemText(const std::string& text) {
  return py::reinterpret_steal<py::str>(
      PyUnicode_DecodeFSDefaultAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

}  // namespace pentrel::python

PYBIND11_MODULE(_pentrel, m) {
  m.doc() = "The compiled core of the pentrel package; use the package, not this module.";
  m.attr("__version__") = PENTREL_VERSION;

  // The input/output error codes of the core, by name, for the package's
  // exception classes; and the errno value a system error's code carries.
  py::dict codes;
  codes["file_not_found"] = pentrel::io_code::kFileNotFound;
  codes["too_many_open_files"] = pentrel::io_code::kTooManyOpenFiles;
  codes["access_denied"] = pentrel::io_code::kAccessDenied;
  codes["disk_full"] = pentrel::io_code::kDiskFull;
  m.attr("_io_codes") = codes;
  m.def("_errno_of_system_code", &pentrel::SystemErrnoOf, py::arg("code"));

  pentrel::python::BindImage(m);
  pentrel::python::BindWriting(m);
  pentrel::python::BindConversion(m);
  pentrel::python::BindFit(m);
  pentrel::python::BindExport(m);
#ifdef PENTREL_PYTHON_IMPORT
  pentrel::python::BindImport(m);
#endif
  pentrel::python::BindValues(m);
}
