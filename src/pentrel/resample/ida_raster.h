// An IDA image as a raster to resample from: its physical values through
// its scaling, NaN for missing pixels, on the grid of its coordinate system.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "pentrel/format/header.h"
#include "pentrel/platform/file.h"
#include "pentrel/resample/raster.h"

namespace pentrel {

class IdaRasterSource : public RasterSource {
 public:
  // Opens the image `path` (checked as OpenImage checks it). Raises a
  // FileError naming it where it is no valid image, has no pixels, its
  // file is shorter than its pixels, or its projection code has no map.
  explicit IdaRasterSource(const std::string& path);

  const GridGeometry& Grid() const override { return grid_; }
  const TIdaHeader& Header() const { return header_; }
  void ReadWindow(std::int64_t first_row, std::int64_t rows, std::int64_t first_column,
                  std::int64_t columns, std::span<double> out) override;

 private:
  std::string path_;
  TIdaHeader header_;
  GridGeometry grid_;
  TFile file_;
  std::array<double, 256> values_{};
  std::vector<std::uint8_t> bytes_;
};

}  // namespace pentrel
