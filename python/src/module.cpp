// _pentrel: the compiled half of the pentrel Python package. It holds an
// image component per opened file and moves pixels between files and numpy
// arrays in large blocks with the interpreter lock released; the package's
// __init__.py gives it its Python face (context manager, read-only header,
// argument handling, exception classes).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "pentrel/conversion/conversion.h"
#include "pentrel/analysis/analysis.h"
#include "pentrel/format/catalogue.h"
#include "pentrel/format/header.h"
#include "pentrel/format/real48.h"
#include "pentrel/image/idaimg.h"
#include "pentrel/image/scaling.h"
#include "pentrel/platform/errors.h"
#include "pentrel/platform/file.h"
#include "pentrel/platform/replacement.h"
#include "pentrel/platform/messages.h"

namespace py = pybind11;

namespace {

using pentrel::Real48;
using pentrel::TIdaHeader;

// Pixels move between the file and an array in blocks of this size: large
// enough that the system calls cost nothing, small enough to stay in cache.
constexpr std::size_t kBlockBytes = 1 << 20;
// Below this many pixels physical() maps in one thread.
constexpr std::size_t kThreadedPixels = 16 << 20;

// target[i] = table[raw[i]] for i < count. With AVX2, several pixels at a
// time through the processor's gather; the same values either way.
template <class T>
void MapPixelsPlain(const std::array<T, 256>& table, const std::uint8_t* raw, T* target,
                    std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) target[i] = table[raw[i]];
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void MapPixelsAvx2(const std::array<float, 256>& table,
                                                   const std::uint8_t* raw, float* target,
                                                   std::size_t count) {
  const __m256 all = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    long long eight;
    std::memcpy(&eight, raw + i, sizeof eight);
    const __m256i index = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(eight));
    _mm256_storeu_ps(target + i,
                     _mm256_mask_i32gather_ps(_mm256_setzero_ps(), table.data(), index, all, 4));
  }
  MapPixelsPlain(table, raw + i, target + i, count - i);
}

__attribute__((target("avx2"))) void MapPixelsAvx2(const std::array<double, 256>& table,
                                                   const std::uint8_t* raw, double* target,
                                                   std::size_t count) {
  const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    int four;
    std::memcpy(&four, raw + i, sizeof four);
    const __m128i index = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(four));
    _mm256_storeu_pd(target + i,
                     _mm256_mask_i32gather_pd(_mm256_setzero_pd(), table.data(), index, all, 8));
  }
  MapPixelsPlain(table, raw + i, target + i, count - i);
}
#endif

template <class T>
void MapPixels(const std::array<T, 256>& table, const std::uint8_t* raw, T* target,
               std::size_t count) {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return MapPixelsAvx2(table, raw, target, count);
#endif
  MapPixelsPlain(table, raw, target, count);
}

// --- errors ---------------------------------------------------------------

// Raises the Python exception that stands for a core error: the package's
// factory picks the class (a file error becomes an OSError, a number text a
// ValueError) and keeps the system's text. Needs the interpreter lock.
[[noreturn]] void RaiseCoreError(const pentrel::Exception& e, const std::string& filename) {
  const char* kind = "error";
  int code = 0;
  if (const auto* io = dynamic_cast<const pentrel::EInOutError*>(&e)) {
    kind = "file";
    code = io->ErrorCode();
  } else if (dynamic_cast<const pentrel::EConvertError*>(&e) != nullptr) {
    kind = "number";
  } else if (dynamic_cast<const pentrel::EMathError*>(&e) != nullptr) {
    kind = "math";
  }
  py::object error = py::module_::import("pentrel").attr("_core_error")(
      kind, e.what(), code,
      filename.empty() ? py::object(py::none()) : py::object(py::str(filename)));
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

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

// Collects what the core would show a person, so that the caller can raise
// or pass on the texts.
class TRecordingMessages : public pentrel::TMessages {
 public:
  void ShowError(const std::string& text) override { errors.push_back(text); }
  void ShowInformation(const std::string& text) override { notes.push_back(text); }
  pentrel::TCursor Cursor() const override { return cursor_; }
  void SetCursor(pentrel::TCursor cursor) override { cursor_ = cursor; }

  std::vector<std::string> errors, notes;

 private:
  pentrel::TCursor cursor_ = pentrel::TCursor::crDefault;
};

// --- header ---------------------------------------------------------------

// The title as text: its bytes one character each (Latin-1), trailing blanks
// and zero bytes dropped (a header cut short reads as zeros).
py::str TitleText(const TIdaHeader& h) {
  std::string title(h.Title.begin(), h.Title.end());
  title.erase(title.find_last_not_of(std::string(" \0", 2)) + 1);
  return py::reinterpret_steal<py::str>(
      PyUnicode_DecodeLatin1(title.data(), static_cast<Py_ssize_t>(title.size()), nullptr));
}

py::dict HeaderDict(const TIdaHeader& h) {
  py::dict d;
  d["ImageType"] = int{h.ImageType};
  d["Projection"] = int{h.Projection};
  d["Rows"] = int{h.Rows};
  d["Columns"] = int{h.Columns};
  d["Title"] = TitleText(h);
  d["CenterLat"] = h.CenterLat.Value();
  d["CenterLon"] = h.CenterLon.Value();
  d["RefColumn"] = h.RefColumn.Value();
  d["RefRow"] = h.RefRow.Value();
  d["CellWidth"] = h.CellWidth.Value();
  d["CellHeight"] = h.CellHeight.Value();
  d["Parallel1"] = h.Parallel1.Value();
  d["Parallel2"] = h.Parallel2.Value();
  d["MinValue"] = int{h.MinValue};
  d["MaxValue"] = int{h.MaxValue};
  d["MissingValue"] = int{h.MissingValue};
  d["Slope"] = h.Slope.Value();
  d["Intercept"] = h.Intercept.Value();
  d["Decimals"] = int{h.Decimals};
  return d;
}

// --- the image ------------------------------------------------------------

class TImage {
 public:
  explicit TImage(const std::string& path) : path_(path), component_(messages_) {
    CoreCall(path_, [&] {
      py::gil_scoped_release release;
      component_.SetFileName(path_);
      // The pixels are read through a handle of our own, opened now, so
      // that they come from the file whose header was just read.
      if (Valid()) pixels_ = pentrel::TFile(path_, pentrel::TFile::Mode::kRead);
    });
  }

  bool Valid() const { return component_.Status() == pentrel::TImgStatus::imgValid; }
  bool Closed() const { return closed_; }
  const std::string& Path() const { return path_; }

  py::dict Header() const { return HeaderDict(component_.HeaderRecord()); }

  // (pixel size in km, (west, east), (south, north)), or the reason why the
  // extent is unavailable.
  py::object Extent() const {
    if (!Valid() || !component_.ExtentError().empty()) return py::none();
    return py::make_tuple(static_cast<double>(component_.PixelSizeKm()),
                          py::make_tuple(component_.MinLon(), component_.MaxLon()),
                          py::make_tuple(component_.MinLat(), component_.MaxLat()));
  }
  py::object ExtentError() const {
    if (!Valid()) return py::str("not a valid image");
    if (!component_.ExtentError().empty()) return py::str(component_.ExtentError());
    return py::none();
  }

  void Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    CoreCall(path_, [&] { pixels_.Close(); });
  }

  py::array_t<std::uint8_t> Raw() {
    auto out = NewArray<std::uint8_t>();
    CoreCall(path_, [&] {
      py::gil_scoped_release release;
      std::lock_guard lock(mutex_);
      Readable();
      ReadPixels(0, out.mutable_data(), static_cast<std::size_t>(out.size()));
    });
    return out;
  }

  // Physical values: raw values through a 256-entry table, block by block,
  // so that the only large allocation is the result. For a large image as
  // many threads as the processor has cores (at most four) take the next
  // block in turn: filling fresh memory is what takes the time, and the
  // cores do it side by side, a busy core simply taking fewer blocks.
  template <class T>
  py::array_t<T> Physical() {
    auto out = NewArray<T>();
    CoreCall(path_, [&] {
      py::gil_scoped_release release;
      std::lock_guard lock(mutex_);
      Readable();
      const auto table = PhysicalTable<T>();
      T* const target = out.mutable_data();
      const auto total = static_cast<std::size_t>(out.size());
      const std::size_t blocks = (total + kBlockBytes - 1) / kBlockBytes;
      std::atomic<std::size_t> next{0};
      auto work = [&] {
        std::vector<std::uint8_t> raw(std::min(kBlockBytes, total));
        for (std::size_t block; (block = next.fetch_add(1)) < blocks;) {
          const std::size_t first = block * kBlockBytes;
          const std::size_t n = std::min(kBlockBytes, total - first);
          ReadPixels(first, raw.data(), n);
          MapPixels(table, raw.data(), target + first, n);
        }
      };
      const std::size_t helpers =
          total < kThreadedPixels
              ? 0
              : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4) - 1;
      std::vector<std::exception_ptr> failures(helpers);
      std::vector<std::thread> threads;
      for (std::size_t i = 0; i < helpers; ++i) {
        threads.emplace_back([&, i] {
          try {
            work();
          } catch (...) {
            failures[i] = std::current_exception();
            next = blocks;  // the others stop after their current block
          }
        });
      }
      std::exception_ptr failure;
      try {
        work();
      } catch (...) {
        failure = std::current_exception();
        next = blocks;
      }
      for (auto& thread : threads) thread.join();
      if (failure) std::rethrow_exception(failure);
      for (const auto& f : failures)
        if (f) std::rethrow_exception(f);
    });
    return out;
  }

  // Longitude and latitude of each (column, row), through the component.
  // With `markers` the component's values come back as they are: (-1, -1)
  // for a negative position and -9999 for a position between the lobes of
  // the Goode projection; without, those positions give NaN as well.
  py::tuple LonLat(py::array_t<double, py::array::c_style | py::array::forcecast> columns,
                   py::array_t<double, py::array::c_style | py::array::forcecast> rows,
                   bool markers) {
    if (columns.ndim() != rows.ndim() ||
        !std::equal(columns.shape(), columns.shape() + columns.ndim(), rows.shape())) {
      throw py::value_error("columns and rows must have the same shape");
    }
    std::vector<py::ssize_t> shape(columns.shape(), columns.shape() + columns.ndim());
    py::array_t<double> lon(shape), lat(shape);
    CoreCall(path_, [&] {
      py::gil_scoped_release release;
      std::lock_guard lock(mutex_);
      if (!Valid()) throw pentrel::Exception("No valid image attached");
      const double* c = columns.data();
      const double* r = rows.data();
      double* lo = lon.mutable_data();
      double* la = lat.mutable_data();
      constexpr double nan = std::numeric_limits<double>::quiet_NaN();
      for (py::ssize_t i = 0, n = columns.size(); i < n; ++i) {
        component_.PixelToLonLat(c[i], r[i], lo[i], la[i]);
        const bool marker = (c[i] < 0 || r[i] < 0) || (lo[i] == -9999.0 && la[i] == -9999.0);
        if (!markers && marker) lo[i] = la[i] = nan;
      }
    });
    return py::make_tuple(lon, lat);
  }

  // The input statistics of the analysis, as idainfo --json gives them.
  py::dict Stats() {
    const auto& histogram = Histogram();
    const auto s = pentrel::Statistics(component_.Current(), histogram);
    auto number = [](const std::optional<double>& v) {
      return v ? py::object(py::float_(*v)) : py::object(py::none());
    };
    py::dict d;
    d["valid"] = s.valid;
    d["missing"] = s.missing;
    d["min"] = number(s.min);
    d["max"] = number(s.max);
    d["mean"] = number(s.mean);
    d["stddev"] = number(s.stddev);
    d["histogram"] = HistogramArray(histogram);
    return d;
  }

  // What a conversion to this scaling would do, from the texts as the
  // conversion reads them ('.' as decimal separator).
  py::dict Plan(const std::string& slope, const std::string& intercept) {
    const auto& histogram = Histogram();
    const auto p = CoreCall(path_, [&] {
      return pentrel::PlanScaling(component_.Current(), histogram, slope, intercept, '.');
    });
    py::dict d;
    d["slope"] = p.slope;
    d["intercept"] = p.intercept;
    d["output_type"] = p.output_type;
    d["type_changes"] = p.type_changes;
    d["range"] = py::make_tuple(p.range_low, p.range_high);
    d["step"] = p.step;
    d["kept"] = p.kept;
    d["rounded"] = p.rounded;
    d["max_rounding_change"] = p.max_rounding_change;
    d["below"] = p.below;
    d["above"] = p.above;
    d["already_missing"] = p.already_missing;
    d["output_histogram"] = HistogramArray(p.output_histogram);
    d["summary"] = pentrel::PlanSummary(p, '.');
    return d;
  }

  // One row through the component's own ReadRow (-1.0 for a pixel outside
  // the valid range), for comparing the fast ways with it.
  py::array_t<double> ReadRow(double row) {
    const int columns = std::max<int>(component_.Current().Columns, 0);
    py::array_t<double> out(columns);
    CoreCall(path_, [&] {
      py::gil_scoped_release release;
      std::lock_guard lock(mutex_);
      Readable();
      messages_.errors.clear();
      component_.Open();
      component_.ReadRow(std::span<double>(out.mutable_data(), static_cast<std::size_t>(columns)),
                         row);
      component_.Close();
      if (!messages_.errors.empty()) throw pentrel::Exception(messages_.errors.front());
    });
    return out;
  }

 private:
  template <class T>
  py::array_t<T> NewArray() const {
    const TIdaHeader& h = component_.Current();
    const py::ssize_t rows = Valid() ? std::max<int>(h.Rows, 0) : 0;
    const py::ssize_t columns = Valid() ? std::max<int>(h.Columns, 0) : 0;
    return py::array_t<T>({rows, columns});
  }

  // The histogram of the raw values, counted once per opened image.
  const pentrel::TRawHistogram& Histogram() {
    CoreCall(path_, [&] {
      py::gil_scoped_release release;
      std::lock_guard lock(mutex_);
      Readable();
      if (!histogram_) histogram_ = pentrel::ReadHistogram(component_);
    });
    return *histogram_;
  }

  static py::array_t<std::uint64_t> HistogramArray(const pentrel::TRawHistogram& histogram) {
    py::array_t<std::uint64_t> out(static_cast<py::ssize_t>(histogram.size()));
    std::copy(histogram.begin(), histogram.end(), out.mutable_data());
    return out;
  }

  void Readable() const {
    if (!Valid()) throw pentrel::Exception("No valid image attached");
    if (closed_) throw pentrel::Exception("Cannot perform this action on a closed image");
  }

  // `count` pixels from pixel `first` on; a file that ends before them is
  // "Read beyond end of file".
  void ReadPixels(std::size_t first, std::uint8_t* data, std::size_t count) {
    const std::size_t got =
        pixels_.ReadAt(static_cast<std::int64_t>(first) + pentrel::kHeaderSize, data, count);
    if (got < count) pentrel::RaiseInOutError(pentrel::io_code::kReadBeyondEof);
  }

  // What ReadRow gives for each raw value, with NaN in place of its -1.0
  // for a value outside the valid range (the core's marked read table),
  // rounded to T.
  template <class T>
  std::array<T, 256> PhysicalTable() const {
    pentrel::PixelScaling scaling;
    scaling.Reset(component_.Current());
    const auto& values = scaling.MarkedReadTable();
    std::array<T, 256> table{};
    std::transform(values.begin(), values.end(), table.begin(),
                   [](double v) { return static_cast<T>(v); });
    return table;
  }

  std::string path_;
  TRecordingMessages messages_;
  pentrel::TIdaImg component_;
  pentrel::TFile pixels_;
  bool closed_ = false;
  std::optional<pentrel::TRawHistogram> histogram_;
  std::mutex mutex_;
};

// --- writing ----------------------------------------------------------------

// A header real as Real48 holds it; a value the format cannot hold is
// refused naming its field.
Real48 HeaderReal(const char* name, double value) {
  try {
    if (!std::isfinite(value)) throw pentrel::EInvalidOp();
    return Real48::FromValue(value);
  } catch (const pentrel::Exception&) {
    throw py::value_error(std::string(name) + " " +
                          py::repr(py::float_(value)).cast<std::string>() +
                          " is beyond the range of the header's reals");
  }
}

// Writes `data` as a new image at `path`, through the replacement the
// conversion uses: a temporary file beside it, renamed over the path once
// complete (a symbolic link is written through to its file, a replaced file
// keeps its permission bits), so that the path holds either what it held
// before or the whole new image.
void WriteImageFile(const std::string& path, const TIdaHeader& h, const std::uint8_t* data,
                    std::size_t count) {
  if (path.empty()) pentrel::RaiseInOutError(pentrel::io_code::kFileNotFound);
  pentrel::TFileReplacement replacement(pentrel::ReplacementTarget(path));
  pentrel::TFile file(replacement.TemporaryPath(), pentrel::TFile::Mode::kWrite);
  const auto block = pentrel::EncodeHeaderBlock(h);
  file.WriteAllAt(0, block.data(), block.size());
  for (std::size_t done = 0; done < count;) {
    const std::size_t n = std::min<std::size_t>(16 * kBlockBytes, count - done);
    file.WriteAllAt(static_cast<std::int64_t>(done) + pentrel::kHeaderSize, data + done, n);
    done += n;
  }
  file.Close();
  replacement.Commit();
}

void Write(const std::string& path, const py::array& raw_in, int type, int projection,
           const py::bytes& title, const std::array<double, 8>& reals, std::optional<double> slope,
           std::optional<double> intercept, std::optional<int> decimals) {
  if (raw_in.dtype().kind() != 'u' || raw_in.dtype().itemsize() != 1) {
    throw py::type_error("raw must be a numpy array of dtype uint8, not " +
                         py::str(raw_in.dtype()).cast<std::string>());
  }
  if (raw_in.ndim() != 2) {
    throw py::value_error("raw must have two dimensions (rows, columns), not " +
                          std::to_string(raw_in.ndim()));
  }
  const py::ssize_t rows = raw_in.shape(0), columns = raw_in.shape(1);
  for (const auto& [what, n] : {std::pair{"rows", rows}, std::pair{"columns", columns}}) {
    if (n < 1 || n > 32767) {
      throw py::value_error(std::string("the number of ") + what +
                            " must lie within 1..32767, not " + std::to_string(n));
    }
  }
  if (!pentrel::IsValidImageType(type)) {
    throw py::value_error("ImageType " + std::to_string(type) + " is not a catalogued image type");
  }
  if (!pentrel::IsValidProjection(projection)) {
    throw py::value_error("Projection " + std::to_string(projection) +
                          " is not a catalogued projection");
  }
  const std::string title_bytes = title;
  if (title_bytes.size() > 80) {
    throw py::value_error("Title has " + std::to_string(title_bytes.size()) +
                          " characters; the header holds 80");
  }

  TIdaHeader h;
  h.ImageType = static_cast<std::uint8_t>(type);
  h.Projection = static_cast<std::uint8_t>(projection);
  h.Rows = static_cast<std::int16_t>(rows);
  h.Columns = static_cast<std::int16_t>(columns);
  std::string padded = title_bytes;
  padded.resize(h.Title.size(), ' ');
  std::memcpy(h.Title.data(), padded.data(), h.Title.size());
  static constexpr const char* kRealNames[8] = {"CenterLat", "CenterLon", "RefColumn",
                                                "RefRow",    "CellWidth", "CellHeight",
                                                "Parallel1", "Parallel2"};
  Real48 TIdaHeader::*const kRealFields[8] = {&TIdaHeader::CenterLat, &TIdaHeader::CenterLon,
                                              &TIdaHeader::RefColumn, &TIdaHeader::RefRow,
                                              &TIdaHeader::CellWidth, &TIdaHeader::CellHeight,
                                              &TIdaHeader::Parallel1, &TIdaHeader::Parallel2};
  for (std::size_t i = 0; i < 8; ++i) h.*kRealFields[i] = HeaderReal(kRealNames[i], reals[i]);

  if (type == 200) {
    if (!slope || !intercept) throw py::value_error("type 200 needs Slope and Intercept");
    h.Slope = HeaderReal("Slope", *slope);
    h.Intercept = HeaderReal("Intercept", *intercept);
    if (h.Slope.Value() == 0) throw py::value_error("Slope must not be 0");
    if (decimals && (*decimals < 0 || *decimals > 255)) {
      throw py::value_error("Decimals must lie within 0..255, not " + std::to_string(*decimals));
    }
    pentrel::ApplyTypeDefaults(h);
    // 0 is written as given: readers derive the decimals from the range.
    h.Decimals = static_cast<std::uint8_t>(decimals.value_or(0));
  } else {
    // The other types read with their own fixed scaling, whatever the
    // header holds; a different one asked for would silently be lost.
    pentrel::ApplyTypeDefaults(h);
    const auto differs = [](std::optional<double> given, double own) {
      return given && HeaderReal("Slope or Intercept", *given).Value() != own;
    };
    if (differs(slope, h.Slope.Value()) || differs(intercept, h.Intercept.Value()) ||
        (decimals && *decimals != h.Decimals)) {
      throw py::value_error(
          "type " + std::to_string(type) +
          " keeps a fixed scaling; Slope, Intercept and Decimals of another value need type 200");
    }
  }

  const auto raw =
      py::array_t<std::uint8_t, py::array::c_style | py::array::forcecast>::ensure(raw_in);
  CoreCall(path, [&] {
    py::gil_scoped_release release;
    WriteImageFile(path, h, raw.data(), static_cast<std::size_t>(raw.size()));
  });
}

// --- conversion -------------------------------------------------------------

// The conversion of the program's batch mode: the same-file test, then the
// pipeline, with numbers in the texts the program takes ('.' as decimal
// separator). Returns the texts shown on the way; a conversion that does not
// complete raises.
std::vector<std::string> Rescale(const std::string& input, const std::string& output,
                                 const std::string& slope, const std::string& intercept,
                                 py::object progress) {
  if (pentrel::SameFile(input, output)) throw pentrel::Exception(pentrel::kSameFileMessage);
  TRecordingMessages messages;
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
  std::vector<std::string> shown = messages.errors;
  shown.insert(shown.end(), messages.notes.begin(), messages.notes.end());
  if (!note.empty()) shown.push_back(note);
  return shown;
}

}  // namespace

PYBIND11_MODULE(_pentrel, m) {
  m.doc() = "The compiled core of the pentrel package; use the package, not this module.";
  m.attr("__version__") = PENTREL_VERSION;

  py::class_<TImage>(m, "_Image")
      .def(py::init<const std::string&>(), py::arg("path"))
      .def_property_readonly("path", &TImage::Path)
      .def_property_readonly("valid", &TImage::Valid)
      .def_property_readonly("closed", &TImage::Closed)
      .def("header", &TImage::Header)
      .def("extent", &TImage::Extent)
      .def("extent_error", &TImage::ExtentError)
      .def("close", &TImage::Close)
      .def("raw", &TImage::Raw)
      .def("physical32", &TImage::Physical<float>)
      .def("physical64", &TImage::Physical<double>)
      .def("lonlat", &TImage::LonLat, py::arg("columns"), py::arg("rows"), py::arg("markers"))
      .def("read_row", &TImage::ReadRow, py::arg("row"))
      .def("stats", &TImage::Stats)
      .def("plan", &TImage::Plan, py::arg("slope"), py::arg("intercept"));

  m.def(
      "_write",
      [](const std::string& path, const py::array& raw, int type, int projection,
         const py::bytes& title, const std::array<double, 8>& reals, std::optional<double> slope,
         std::optional<double> intercept, std::optional<int> decimals) {
        Write(path, raw, type, projection, title, reals, slope, intercept, decimals);
      },
      py::arg("path"), py::arg("raw"), py::arg("type"), py::arg("projection"), py::arg("title"),
      py::arg("reals"), py::arg("slope"), py::arg("intercept"), py::arg("decimals"));

  m.def(
      "_rescale",
      [](const std::string& input, const std::string& output, const std::string& slope,
         const std::string& intercept, py::object progress) {
        // A file error may belong to either file; the text says what
        // happened, as the program's message does.
        return CoreCall(
            {}, [&] { return Rescale(input, output, slope, intercept, std::move(progress)); });
      },
      py::arg("input"), py::arg("output"), py::arg("slope"), py::arg("intercept"),
      py::arg("progress"));
}
