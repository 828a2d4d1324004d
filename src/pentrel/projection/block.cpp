#include "pentrel/projection/block.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <exception>
#include <limits>
#include <span>
#include <vector>

#include "pentrel/platform/fpu.h"
#include "pentrel/platform/helper_thread.h"
#include "pentrel/projection/extent.h"
#include "pentrel/projection/projection.h"

namespace pentrel {

void Projection::InverseGrid(std::span<const Extended> xs, std::span<const Extended> ys,
                             double* longitude, double* latitude) const {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  for (const Extended y : ys) {
    for (const Extended x : xs) {
      const auto position = Inverse(x, y);
      *longitude++ = position ? position->longitude.Value() : nan;
      *latitude++ = position ? position->latitude.Value() : nan;
    }
  }
}

namespace {

double Position(double first, double step, int i) { return first + i * step; }

// A thread claims this many pixels' rows at a time (at least a row), and a
// block has at least eight bands: a thread that the system leaves waiting
// holds up no more than a band.
constexpr std::size_t kBandPixels = std::size_t{1} << 14;

}  // namespace

// The second thread's start and its last band's hand-over take some
// 100-200 microseconds on a shared two-core machine; a block pays for them
// where half its time is well beyond that. A pixel takes 40 ns in code 9
// and 40-400 ns in codes 2, 4, 5, 6 and 8, where two threads took
// 0.55-0.68 of one thread's time at 2^14 pixels (the bound is twice that,
// for a busier machine) and 0.46-0.61 at 1000 x 1000, and code 9 0.70 at
// 2^16. Code 3 (a linear grid) and the codes without a mapping take 1-3 ns
// a pixel, as fast as the results can be written to memory: a second
// thread lost at 1000 x 1000 (2.2 times one thread's time), and they are
// never split.
std::size_t TwoThreadBlockPixels(int code) {
  if (code == 3 || !HasMapping(code)) return std::numeric_limits<std::size_t>::max();
  if (code == 9) return std::size_t{1} << 16;
  return std::size_t{1} << 15;
}

namespace {

// Runs `compute(first_row, rows)` and then `finish(first_row, rows)` over
// the rows 0 .. rows − 1 of a block of `pixels`, in bands that the calling
// thread and, where `split`, a helper thread claim one after the other.
// Each thread computes in extended precision with its own floating-point
// flags, cleared before each band's computation and checked after it.
// False where a computation faulted or raised: the results are then
// incomplete.
template <class Compute, class Finish>
bool RunBands(std::size_t rows, std::size_t pixels, bool split, const Compute& compute,
              const Finish& finish) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  const std::size_t band_rows = split ? std::clamp<std::size_t>(kBandPixels / (pixels / rows), 1,
                                                                std::max<std::size_t>(1, rows / 8))
                                      : rows;
  const auto work = [&] {
    const ExtendedPrecision precision;
    try {
      for (std::size_t first;
           !failed.load(std::memory_order_relaxed) && (first = next.fetch_add(band_rows)) < rows;) {
        const std::size_t n = std::min(band_rows, rows - first);
        ClearFpFaults();
        compute(first, n);
        asm volatile("" : : : "memory");
        RaiseFpFaults();
        finish(first, n);
      }
    } catch (const std::exception&) {
      failed = true;
    }
  };
  if (!split) {
    work();
    return !failed;
  }
  HelperThread helper;
  helper.Start(work);
  work();
  helper.Wait();
  return !failed;
}

}  // namespace

void Georeference::GridToLonLat(const PixelGrid& grid, bool markers, double* longitude,
                                double* latitude, int threads) const {
  if (grid.columns <= 0 || grid.rows <= 0) return;
  const auto columns = static_cast<std::size_t>(grid.columns);
  const auto rows = static_cast<std::size_t>(grid.rows);
  const std::size_t count = columns * rows;
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  const bool mapping = HasMapping(code_);
  if (!markers && !mapping) {
    std::fill(longitude, longitude + count, nan);
    std::fill(latitude, latitude + count, nan);
    return;
  }
  const ExtendedPrecision precision;

  // The grid at once, where no pixel position is negative (those have
  // their markers) and nothing faults. After any fault or error, in any
  // thread, the pixels are taken one by one in this one, which raises what
  // the first pixel that faults raises.
  const auto last = [](double first, double step, int n) { return Position(first, step, n - 1); };
  if (grid.first_column >= 0 && last(grid.first_column, grid.column_step, grid.columns) >= 0 &&
      grid.first_row >= 0 && last(grid.first_row, grid.row_step, grid.rows) >= 0) {
    bool done = false;
    std::vector<Extended> xs, ys;
    try {
      xs.resize(columns);
      ys.resize(rows);
      ClearFpFaults();
      for (int j = 0; j < grid.columns; ++j)
        xs[j] = MapX(Position(grid.first_column, grid.column_step, j));
      for (int i = 0; i < grid.rows; ++i) ys[i] = MapY(Position(grid.first_row, grid.row_step, i));
      asm volatile("" : : : "memory");
      RaiseFpFaults();
      done = true;
    } catch (const std::exception&) {
    }
    // Rows first .. first + n − 1, and Locate's answers beyond those of
    // PixelToLonLat: no position between the lobes of code 9 and for
    // latitudes beyond 90 degrees (comparisons with NaN that set the
    // invalid flag, so after the check).
    const auto compute = [&](std::size_t first, std::size_t n) {
      projection_->InverseGrid(xs, std::span<const Extended>(ys).subspan(first, n),
                               longitude + first * columns, latitude + first * columns);
    };
    const auto finish = [&](std::size_t first, std::size_t n) {
      if (markers) return;
      double* const lon = longitude + first * columns;
      double* const lat = latitude + first * columns;
      for (std::size_t k = 0; k < n * columns; ++k) {
        const bool lobes = code_ == 9 && lon[k] == -9999.0 && lat[k] == -9999.0;
        if (lobes || !(std::fabs(lat[k]) <= 90)) lon[k] = lat[k] = nan;
      }
    };
    const bool split = threads > 1 && rows > 1 && count >= TwoThreadBlockPixels(code_);
    if (done && RunBands(rows, count, split, compute, finish)) return;
  }
  for (int i = 0; i < grid.rows; ++i) {
    const double row = Position(grid.first_row, grid.row_step, i);
    for (int j = 0; j < grid.columns; ++j, ++longitude, ++latitude) {
      const double column = Position(grid.first_column, grid.column_step, j);
      const auto position = markers ? PixelToLonLat(column, row) : Locate(column, row).position;
      *longitude = position ? position->longitude : nan;
      *latitude = position ? position->latitude : nan;
    }
  }
}

}  // namespace pentrel
