// The levels of an image resampled onto a grid of another coordinate
// system, band after band, computed as they are written: each level
// resampled from the image onto its own coarser grid, the raw bytes
// re-quantised with the image's scaling or the physical values as floats.
#pragma once

#include <memory>
#include <optional>

#include "pentrel/export/levels.h"
#include "pentrel/format/header.h"
#include "pentrel/image/scaling.h"
#include "pentrel/resample/resampler.h"

namespace pentrel {

class ResampledBands : public BandSource {
 public:
  // The full level is `grid`; `header` gives the scaling that the raw
  // bytes are quantised with.
  ResampledBands(RasterSource& source, const GridGeometry& grid, Resampling method,
                 const TIdaHeader& header);

  std::vector<std::uint8_t>& Band(const Level& level, std::uint32_t first,
                                  std::uint32_t count) override;
  const std::vector<float>* Values(const Level& level, std::uint32_t first,
                                   std::uint32_t count) override;

 private:
  // The resampler of `level`, made when the level changes; each value of
  // its rows `first` .. `first + count - 1` handed to `put` with its index
  // in the band.
  template <class Put>
  void Compute(const Level& level, std::uint32_t first, std::uint32_t count, Put put);

  RasterSource& source_;
  GridGeometry grid_;
  Resampling method_;
  PixelScaling scaling_;
  std::uint8_t missing_;
  std::uint32_t factor_ = 0;
  std::unique_ptr<Resampler> resampler_;
  std::vector<double> rows_;
  std::vector<std::uint8_t> bytes_;
  std::vector<float> values_;
};

}  // namespace pentrel
