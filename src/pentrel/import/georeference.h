// Where the pixels of a GeoTIFF lie: its grid (from the tie point and pixel
// scale, or a transformation without rotation), its coordinate system as
// PROJ takes it, and the IDA projection code with its parameters where the
// system is one that a code describes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pentrel/format/header.h"
#include "pentrel/import/tiff_band.h"

namespace pentrel {

// The centre of pixel (column, row) lies at
//   X = x_origin + column · x_step,   Y = y_origin − row · y_step;
// north-up files have both steps above 0.
struct FileGrid {
  double x_origin = 0, y_origin = 0;
  double x_step = 0, y_step = 0;
};

struct FileGeoreference {
  FileGrid grid;
  // The coordinate system for PROJ: a PROJ string or "EPSG:n".
  std::string crs;
  // The projection code and its parameters (CenterLat, CenterLon,
  // Parallel1, Parallel2) of a system a code describes; nothing otherwise.
  std::optional<TIdaHeader> ida;
};

// Reads the grid and the coordinate system of `band`'s file. Raises a
// FileError naming the file for a file without either, and for a rotated
// or sheared grid.
FileGeoreference ReadGeoreference(const TiffBand& band);

// Sets RefColumn, RefRow, CellWidth and CellHeight of `header` (whose
// projection and parameters are set) so that its pixel centres are those
// of `grid`; for the geographic grid (code 3), whose centre is free, the
// centre is that of the grid's middle pixel.
void PlaceGrid(TIdaHeader& header, const FileGrid& grid, std::int64_t columns, std::int64_t rows);

// The grid of `header`'s pixel centres in the coordinates of its system.
FileGrid GridOfHeader(const TIdaHeader& header);

}  // namespace pentrel
