#include "pentrel/export/resampled_bands.h"

#include <algorithm>
#include <cmath>

namespace pentrel {

namespace {
// Rows resampled at once: the band of tiles is filled in parts of this
// many rows.
constexpr std::uint32_t kPartRows = 16;
}  // namespace

ResampledBands::ResampledBands(RasterSource& source, const GridGeometry& grid,
                               Resampling method, const TIdaHeader& header)
    : source_(source),
      grid_(grid),
      method_(method),
      missing_(header.MissingValue),
      factor_(1),
      // Made now, so that PROJ's refusal comes before any file is written.
      resampler_(std::make_unique<Resampler>(source, grid, method)) {
  scaling_.Reset(header);
}

template <class Put>
void ResampledBands::Compute(const Level& level, std::uint32_t first, std::uint32_t count,
                             Put put) {
  if (level.factor != factor_) {
    // An overview's pixel covers factor x factor pixels of the full grid:
    // its centre lies at the middle of theirs.
    GridGeometry g = grid_;
    const double f = level.factor;
    g.x_origin = grid_.x_origin + 0.5 * (f - 1) * grid_.x_step;
    g.y_origin = grid_.y_origin - 0.5 * (f - 1) * grid_.y_step;
    g.x_step = grid_.x_step * f;
    g.y_step = grid_.y_step * f;
    g.columns = level.width;
    g.rows = level.height;
    resampler_.reset();
    resampler_ = std::make_unique<Resampler>(source_, g, method_);
    factor_ = level.factor;
  }
  const std::size_t width = level.width;
  for (std::uint32_t part = 0; part < count; part += kPartRows) {
    const std::uint32_t rows = std::min(kPartRows, count - part);
    rows_.resize(width * rows);
    resampler_->Read(first + part, rows, 0, static_cast<std::int64_t>(width), rows_);
    const std::size_t offset = std::size_t{part} * width;
    for (std::size_t i = 0; i < rows_.size(); ++i) put(offset + i, rows_[i]);
  }
}

std::vector<std::uint8_t>& ResampledBands::Band(const Level& level, std::uint32_t first,
                                                std::uint32_t count) {
  bytes_.resize(std::size_t{level.width} * count);
  // The image's own bytes where a value is one of them (nearest, mode);
  // other values rounded to the nearest byte of the scaling.
  Compute(level, first, count, [&](std::size_t i, double value) {
    bytes_[i] = std::isnan(value) ? missing_ : scaling_.Encode(value).byte;
  });
  return bytes_;
}

const std::vector<float>* ResampledBands::Values(const Level& level, std::uint32_t first,
                                                 std::uint32_t count) {
  values_.resize(std::size_t{level.width} * count);
  Compute(level, first, count,
          [&](std::size_t i, double value) { values_[i] = static_cast<float>(value); });
  return &values_;
}

}  // namespace pentrel
