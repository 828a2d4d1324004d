// The opened image's pixels: raw values, and physical values through a
// table, read in blocks with the interpreter lock released; the same and the
// pixels' positions for a block (a window) of the image.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <limits>
#include <shared_mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "image.h"
#include "pentrel/format/header.h"
#include "pentrel/image/bytemap.h"
#include "pentrel/image/pixel_block.h"
#include "pentrel/image/scaling.h"
#include "pentrel/platform/errors.h"

namespace pentrel::python {

namespace {

// Below this many pixels physical() maps in one thread.
constexpr std::size_t kThreadedPixels = 16 << 20;

// Threads for the positions of a block: two where this process may run on
// two processors or more (the ones it is bound to, where the system says).
int PositionThreads() {
#if defined(__linux__)
  cpu_set_t usable;
  if (sched_getaffinity(0, sizeof usable, &usable) == 0) return CPU_COUNT(&usable) >= 2 ? 2 : 1;
#endif
  return std::thread::hardware_concurrency() >= 2 ? 2 : 1;
}

}  // namespace

py::array_t<std::uint8_t> TImage::Raw() {
  auto out = NewArray<std::uint8_t>();
  CoreCall(path_, [&] {
    py::gil_scoped_release release;
    std::shared_lock lock(mutex_);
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
    std::shared_lock lock(mutex_);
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
  pixels_.ReadExactlyAt(static_cast<std::int64_t>(first) + pentrel::kHeaderSize, data, count);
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

// The raw bytes of `block`, straight from the file.
py::array_t<std::uint8_t> TImage::RawBlock(const pentrel::TPixelBlock& block) {
  py::array_t<std::uint8_t> out({py::ssize_t{block.rows}, py::ssize_t{block.columns}});
  CoreCall(path_, [&] {
    py::gil_scoped_release release;
    std::shared_lock lock(mutex_);
    Readable();
    pentrel::ReadPixelBlock(pixels_, Rows(), Columns(), block,
                            {out.mutable_data(), static_cast<std::size_t>(out.size())});
  });
  return out;
}

// The physical values of `block`: its rows read a few at a time (about
// one block of bytes) and mapped through the table.
template <class T>
py::array_t<T> TImage::PhysicalBlock(const pentrel::TPixelBlock& block) {
  py::array_t<T> out({py::ssize_t{block.rows}, py::ssize_t{block.columns}});
  CoreCall(path_, [&] {
    py::gil_scoped_release release;
    std::shared_lock lock(mutex_);
    Readable();
    const auto table = PhysicalTable<T>();
    const auto width = static_cast<std::size_t>(block.columns);
    if (width == 0 || block.rows == 0) return;
    const int rows_at_once =
        static_cast<int>(std::clamp<std::size_t>(kBlockBytes / width, 1, block.rows));
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(rows_at_once) * width);
    T* target = out.mutable_data();
    for (int done = 0; done < block.rows; done += rows_at_once) {
      pentrel::TPixelBlock part = block;
      part.first_row = block.first_row + done * block.row_step;
      part.rows = std::min(rows_at_once, block.rows - done);
      const std::size_t count = static_cast<std::size_t>(part.rows) * width;
      pentrel::ReadPixelBlock(pixels_, Rows(), Columns(), part, {raw.data(), count});
      pentrel::MapBytes(table, raw.data(), target + static_cast<std::size_t>(done) * width, count);
    }
  });
  return out;
}

// Longitude and latitude of every pixel of `block`, as LonLat gives them,
// with the interpreter lock released; a large block on two threads where
// the process has two processors.
py::tuple TImage::LonLatBlock(const pentrel::TPixelBlock& block, bool markers) {
  const std::vector<py::ssize_t> shape{block.rows, block.columns};
  py::array_t<double> lon(shape), lat(shape);
  CoreCall(path_, [&] {
    py::gil_scoped_release release;
    std::shared_lock lock(mutex_);
    if (!pentrel::BlockFits(block, Rows(), Columns())) {
      throw std::invalid_argument("the block does not lie within the image");
    }
    pentrel::PixelGrid grid;
    grid.first_column = block.first_column;
    grid.column_step = block.column_step;
    grid.columns = block.columns;
    grid.first_row = block.first_row;
    grid.row_step = block.row_step;
    grid.rows = block.rows;
    component_.PixelGeoreference().GridToLonLat(grid, markers, lon.mutable_data(),
                                                lat.mutable_data(), PositionThreads());
  });
  return py::make_tuple(lon, lat);
}

template py::array_t<float> TImage::Physical<float>();
template py::array_t<double> TImage::Physical<double>();
template py::array_t<float> TImage::PhysicalBlock<float>(const pentrel::TPixelBlock&);
template py::array_t<double> TImage::PhysicalBlock<double>(const pentrel::TPixelBlock&);

}  // namespace pentrel::python
