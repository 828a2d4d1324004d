#include "pentrel/projection/block.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <exception>
#include <limits>
#include <vector>

#include "pentrel/platform/fpu.h"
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

}  // namespace

void Georeference::GridToLonLat(const PixelGrid& grid, bool markers, double* longitude,
                                double* latitude) const {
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
  // their markers) and nothing faults. After any fault or error the pixels
  // are taken one by one, which raises what the first pixel that faults
  // raises.
  const auto last = [](double first, double step, int n) { return Position(first, step, n - 1); };
  if (grid.first_column >= 0 && last(grid.first_column, grid.column_step, grid.columns) >= 0 &&
      grid.first_row >= 0 && last(grid.first_row, grid.row_step, grid.rows) >= 0) {
    bool done = false;
    try {
      std::vector<Extended> xs(columns), ys(rows);
      ClearFpFaults();
      for (int j = 0; j < grid.columns; ++j)
        xs[j] = MapX(Position(grid.first_column, grid.column_step, j));
      for (int i = 0; i < grid.rows; ++i)
        ys[i] = MapY(Position(grid.first_row, grid.row_step, i));
      projection_->InverseGrid(xs, ys, longitude, latitude);
      asm volatile("" : : : "memory");
      RaiseFpFaults();
      done = true;
    } catch (const std::exception&) {
    }
    if (done) {
      // Locate's answers beyond those of PixelToLonLat: no position between
      // the lobes of code 9 and for latitudes beyond 90 degrees.
      if (markers) return;
      for (std::size_t k = 0; k < count; ++k) {
        const bool lobes = code_ == 9 && longitude[k] == -9999.0 && latitude[k] == -9999.0;
        if (lobes || !(std::fabs(latitude[k]) <= 90)) longitude[k] = latitude[k] = nan;
      }
      return;
    }
  }
  for (int i = 0; i < grid.rows; ++i) {
    const double row = Position(grid.first_row, grid.row_step, i);
    for (int j = 0; j < grid.columns; ++j, ++longitude, ++latitude) {
      const double column = Position(grid.first_column, grid.column_step, j);
      const auto position =
          markers ? PixelToLonLat(column, row) : Locate(column, row).position;
      *longitude = position ? position->longitude : nan;
      *latitude = position ? position->latitude : nan;
    }
  }
}

}  // namespace pentrel
