// The opened image's pixels: raw values, and physical values through a
// table, read in blocks with the interpreter lock released.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

#include "image.h"
#include "pentrel/format/header.h"
#include "pentrel/image/bytemap.h"
#include "pentrel/image/scaling.h"
#include "pentrel/platform/errors.h"

namespace pentrel::python {

namespace {

// Below this many pixels physical() maps in one thread.
constexpr std::size_t kThreadedPixels = 16 << 20;

}  // namespace

py::array_t<std::uint8_t> TImage::Raw() {
  auto out = NewArray<std::uint8_t>();
  CoreCall(path_, [&] {
    py::gil_scoped_release release;
    std::lock_guard lock(mutex_);
    Readable();
    ReadPixels(0, out.mutable_data(), static_cast<std::size_t>(out.size()));
  });
  return out;
}

template <class T>
py::array_t<T> TImage::Physical() {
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
        pentrel::MapBytes(table, raw.data(), target + first, n);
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

void TImage::ReadPixels(std::size_t first, std::uint8_t* data, std::size_t count) {
  const std::size_t got =
      pixels_.ReadAt(static_cast<std::int64_t>(first) + pentrel::kHeaderSize, data, count);
  if (got < count) pentrel::RaiseInOutError(pentrel::io_code::kReadBeyondEof);
}

template <class T>
std::array<T, 256> TImage::PhysicalTable() const {
  pentrel::PixelScaling scaling;
  scaling.Reset(component_.Current());
  const auto& values = scaling.MarkedReadTable();
  std::array<T, 256> table{};
  std::transform(values.begin(), values.end(), table.begin(),
                 [](double v) { return static_cast<T>(v); });
  return table;
}

template py::array_t<float> TImage::Physical<float>();
template py::array_t<double> TImage::Physical<double>();

}  // namespace pentrel::python
