// Resampling a raster onto another grid: each target pixel's centre is
// taken to the source's coordinate system (through the IDA projection of a
// target image, then PROJ) and on to a source pixel position, where the
// method picks or combines the source's values. Missing values stay
// missing; target pixels outside the source are missing. The target is
// computed and handed on in bands of rows, top to bottom, so that memory
// stays bounded whatever the sizes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "pentrel/format/header.h"
#include "pentrel/resample/raster.h"

namespace pentrel {

enum class Resampling : std::uint8_t {
  kNearest,   // the value of the source pixel that holds the centre
  kBilinear,  // weighted from the four source pixels around the centre
  kAverage,   // the mean of the source pixels the target pixel covers (for reducing)
  kMode,      // the most frequent value among them (for classes)
};

// The method of a name: "nearest", "bilinear", "average" or "mode".
std::optional<Resampling> ResamplingNamed(std::string_view name);
const char* ResamplingName(Resampling method);

// Receives each target row's values, top to bottom, NaN where missing.
using ResampledRow = std::function<void(std::int64_t row, std::span<const double> values)>;

// The target pixels' positions are worked out on `threads` threads (1 or
// 2); the values are the same to the bit whatever their number.
constexpr int kResampleThreads = 2;

// Onto the grid of the IDA image `target` (its projection, reference
// pixel and cell sizes; its Rows x Columns).
void ResampleOntoImage(RasterSource& source, const TIdaHeader& target, Resampling method,
                       const ResampledRow& row, int threads = kResampleThreads);

// Onto a north-up grid of another coordinate system.
void ResampleOntoGrid(RasterSource& source, const GridGeometry& target, Resampling method,
                      const ResampledRow& row, int threads = kResampleThreads);

}  // namespace pentrel
