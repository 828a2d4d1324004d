#include "pentrel/projection/extent.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>

#include "pentrel/format/real48.h"
#include "pentrel/platform/errors.h"
#include "pentrel/platform/fpu.h"
#include "pentrel/projection/projmath.h"

namespace pentrel {

Georeference::Georeference(const TIdaHeader& header)
    : code_(header.Projection),
      ref_column_(header.RefColumn.Value()),
      ref_row_(header.RefRow.Value()),
      cell_width_(header.CellWidth.Value()),
      cell_height_(header.CellHeight.Value()),
      projection_(SetUpProjection(header)) {}

Extended Georeference::MapX(double Column) const {
  return (static_cast<Extended>(Real48::FromValue(Column).Value()) - ref_column_) * cell_width_;
}

Extended Georeference::MapY(double Row) const {
  return (static_cast<Extended>(ref_row_) - Real48::FromValue(Row).Value()) * cell_height_;
}

std::optional<LonLat> Georeference::PixelToLonLat(double Column, double Row) const {
  if (Column < 0 || Row < 0) return LonLat{-1.0, -1.0};
  const ExtendedPrecision precision;
  const auto position = FpChecked([&] {
    const Extended x = MapX(Column);
    const Extended y = MapY(Row);
    return projection_->Inverse(x, y);
  });
  if (!position) return std::nullopt;
  return LonLat{position->longitude.Value(), position->latitude.Value()};
}

PixelPlace Georeference::Locate(double Column, double Row) const {
  if (Column < 0 || Row < 0) return {std::nullopt, "negative column or row"};
  if (!HasMapping(code_)) return {std::nullopt, "no projection"};
  const auto position = PixelToLonLat(Column, Row);
  if (!position) return {std::nullopt, "beyond the projection's reach"};
  // The interruptions of code 9 give this marker in both results.
  if (code_ == 9 && position->longitude == -9999.0 && position->latitude == -9999.0)
    return {std::nullopt, "between the lobes of the map"};
  if (!(std::fabs(position->latitude) <= 90)) return {std::nullopt, "latitude beyond 90 degrees"};
  return {position, {}};
}

namespace {

// Rows (and columns within a row) looked at where a corner has no
// position: at most this many and one more, evenly spaced, the first and
// the last included.
constexpr int kSampleSteps = 512;

// Position `i` of `count` evenly spaced ones over 0 .. size - 1.
int Spaced(int i, int count, int size) {
  if (count <= 1) return 0;
  return static_cast<int>(std::int64_t{i} * (size - 1) / (count - 1));
}

// The pixel size from two pixels of a row `steps` columns apart, as far
// apart along the parallel of the eastern one.
float PixelSize(const LonLat& west, const LonLat& east, int steps) {
  if (steps <= 0) return 0;
  const Extended size = FpChecked([&] {
    return Cosine(static_cast<Extended>(east.latitude) / 180 * std::numbers::pi_v<Extended>) *
           ((static_cast<Extended>(east.longitude) - west.longitude) * 4000) / (steps * 36);
  });
  return FpChecked([&] { return static_cast<float>(size); });
}

void Include(Extent& extent, bool& any, const LonLat& p) {
  if (!any) {
    extent.min_lon = extent.max_lon = p.longitude;
    extent.min_lat = extent.max_lat = p.latitude;
    any = true;
    return;
  }
  extent.min_lon = std::min(extent.min_lon, p.longitude);
  extent.max_lon = std::max(extent.max_lon, p.longitude);
  extent.min_lat = std::min(extent.min_lat, p.latitude);
  extent.max_lat = std::max(extent.max_lat, p.latitude);
}

using PixelMap = std::function<std::optional<LonLat>(double Column, double Row)>;

// The first and the last column of `row` with a position, with their
// positions: sampled columns from each end, then halving between the last
// sample without a position and the first with one. Nothing where no
// sampled column has one.
struct RowEnds {
  int west_column, east_column;
  LonLat west, east;
};

std::optional<RowEnds> EndsOfRow(int row, int columns, const PixelMap& map) {
  const int count = std::min(columns, kSampleSteps + 1);
  const auto at = [&](int column) { return map(column, row); };
  // From `outside` (no position) towards `inside` (a position): the
  // column next to the last one without.
  const auto edge = [&](int outside, int inside, LonLat& position) {
    while (std::abs(inside - outside) > 1) {
      const int middle = outside + (inside - outside) / 2;
      if (const auto p = at(middle)) {
        inside = middle;
        position = *p;
      } else {
        outside = middle;
      }
    }
    return inside;
  };
  int first = -1;
  RowEnds ends{};
  for (int i = 0; i < count; ++i) {
    const int column = Spaced(i, count, columns);
    if (const auto p = at(column)) {
      ends.west = *p;
      ends.west_column = i == 0 ? column : edge(Spaced(i - 1, count, columns), column, ends.west);
      first = i;
      break;
    }
  }
  if (first < 0) return std::nullopt;
  for (int i = count - 1; i >= first; --i) {
    const int column = Spaced(i, count, columns);
    if (const auto p = at(column)) {
      ends.east = *p;
      ends.east_column =
          i == count - 1 ? column : edge(Spaced(i + 1, count, columns), column, ends.east);
      break;
    }
  }
  return ends;
}

// The extent of the pixels that have a position where a corner or an end
// of the middle row has none: the bounding box of the first and the last
// pixel with a position in each sampled row, the pixel size from those of
// the middle row.
Extent ExtentOfPlacedPixels(int rows, int columns, const PixelMap& map) {
  const ExtendedPrecision precision;
  Extent extent;
  bool any = false;
  const int mid = (rows - 1) / 2;
  const int count = std::min(rows, kSampleSteps + 1);
  bool mid_done = false;
  for (int i = 0; i <= count; ++i) {
    // The sampled rows, then the middle row if it was not one of them.
    int row;
    if (i < count) {
      row = Spaced(i, count, rows);
    } else if (!mid_done) {
      row = mid;
    } else {
      break;
    }
    const auto ends = EndsOfRow(row, columns, map);
    if (row == mid) {
      mid_done = true;
      if (ends)
        extent.pixel_size_km =
            PixelSize(ends->west, ends->east, ends->east_column - ends->west_column);
    }
    if (!ends) continue;
    Include(extent, any, ends->west);
    Include(extent, any, ends->east);
  }
  if (!any) throw Exception("No pixel of the image has a position");
  return extent;
}

}  // namespace

Extent ComputeExtent(int rows, int columns, const PixelMap& pixel_to_lon_lat) {
  const ExtendedPrecision precision;
  if (rows <= 0 || columns <= 0) return {};
  const int mid = (rows - 1) / 2;
  const double corners[4][2] = {
      {0.0, 0.0}, {0.0, rows - 1.0}, {columns - 1.0, 0.0}, {columns - 1.0, rows - 1.0}};
  const auto west = pixel_to_lon_lat(0, mid);
  const auto east = pixel_to_lon_lat(columns - 1, mid);
  std::optional<LonLat> corner[4];
  bool all = west && east;
  for (int i = 0; i < 4 && all; ++i) {
    corner[i] = pixel_to_lon_lat(corners[i][0], corners[i][1]);
    all = corner[i].has_value();
  }
  if (!all) return ExtentOfPlacedPixels(rows, columns, pixel_to_lon_lat);

  // The span from the first to the last column holds columns - 1 steps; a
  // single column has no width to measure.
  Extent extent;
  extent.pixel_size_km = PixelSize(*west, *east, columns - 1);
  bool any = false;
  for (const auto& p : corner) Include(extent, any, *p);
  return extent;
}

}  // namespace pentrel
