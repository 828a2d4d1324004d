#include "pentrel/projection/extent.h"

#include <algorithm>
#include <cmath>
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

std::optional<LonLat> Georeference::PixelToLonLat(double Column, double Row) const {
  if (Column < 0 || Row < 0) return LonLat{-1.0, -1.0};
  const ExtendedPrecision precision;
  const Real48 column = Real48::FromValue(Column);
  const Real48 row = Real48::FromValue(Row);
  const auto position = FpChecked([&] {
    const Extended x = (static_cast<Extended>(column.Value()) - ref_column_) * cell_width_;
    const Extended y = (static_cast<Extended>(ref_row_) - row.Value()) * cell_height_;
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

Extent ComputeExtent(
    int rows, int columns,
    const std::function<std::optional<LonLat>(double Column, double Row)>& pixel_to_lon_lat) {
  if (rows <= 0 || columns <= 0) return {};
  const ExtendedPrecision precision;
  auto map = [&](double column, double row) {
    const auto position = pixel_to_lon_lat(column, row);
    if (!position) throw Exception("A pixel of the extent has no position");
    return *position;
  };
  const int mid = (rows - 1) / 2;
  const LonLat west = map(0, mid);
  const LonLat east = map(columns - 1, mid);
  // The span from the first to the last column holds columns - 1 steps; a
  // single column has no width to measure.
  const Extended size = columns == 1 ? 0 : FpChecked([&] {
    return Cosine(static_cast<Extended>(east.latitude) / 180 * std::numbers::pi_v<Extended>) *
           ((static_cast<Extended>(east.longitude) - west.longitude) * 4000) / ((columns - 1) * 36);
  });
  Extent extent;
  extent.pixel_size_km = FpChecked([&] { return static_cast<float>(size); });

  const double corners[4][2] = {
      {0.0, 0.0}, {0.0, rows - 1.0}, {columns - 1.0, 0.0}, {columns - 1.0, rows - 1.0}};
  for (int i = 0; i < 4; ++i) {
    const LonLat p = map(corners[i][0], corners[i][1]);
    if (i == 0) {
      extent.min_lon = extent.max_lon = p.longitude;
      extent.min_lat = extent.max_lat = p.latitude;
      continue;
    }
    extent.min_lon = std::min(extent.min_lon, p.longitude);
    extent.max_lon = std::max(extent.max_lon, p.longitude);
    extent.min_lat = std::min(extent.min_lat, p.latitude);
    extent.max_lat = std::max(extent.max_lat, p.latitude);
  }
  return extent;
}

}  // namespace pentrel
