#ifndef PENTREL_EXPORT_GEOKEYS_H
#define PENTREL_EXPORT_GEOKEYS_H

// The GeoTIFF tags of a TIFF file written with libtiff alone: the grid tags
// and the GeoKey directory with its double and ASCII parameters, as
// GeoTIFF 1.1 lays them out; and the georeferencing of an image in them.

#include <tiffio.h>

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "pentrel/export/tiff_file.h"
#include "pentrel/format/header.h"
#include "pentrel/projection/coordinate_system.h"
#include "pentrel/projection/geotiff_keys.h"
#include "pentrel/resample/raster.h"

namespace pentrel {

// The GeoTIFF tags.
constexpr ttag_t TIFFTAG_GEOPIXELSCALE = 33550;
constexpr ttag_t TIFFTAG_GEOTIEPOINTS = 33922;
constexpr ttag_t TIFFTAG_GEOTRANSMATRIX = 34264;
constexpr ttag_t TIFFTAG_GEOKEYDIRECTORY = 34735;
constexpr ttag_t TIFFTAG_GEODOUBLEPARAMS = 34736;
constexpr ttag_t TIFFTAG_GEOASCIIPARAMS = 34737;

// Makes the GeoTIFF tags known to every TIFF handle opened from now on
// (libtiff refuses unknown tags in TIFFSetField); once per process, any tag
// extender set before runs as well.
void RegisterGeoTiffTags();

// The GeoKeys of one image, each with a single value: a short, a double or
// a text. Setting a key again replaces its value in its place.
class GeoKeyDirectory {
 public:
  void Set(GeoKey key, int value);
  void Set(GeoKey key, double value);
  void Set(GeoKey key, const std::string& value);

  // Writes the key directory (version 1, revision 1.0, the entries sorted
  // by key id), the double parameters and the ASCII parameters (each text
  // closed by '|') into the current directory of `tif`, whose tags are
  // registered. The parameters lie in the order their keys were first set.
  // The parameter tags are left out when no key needs them. False when
  // libtiff refuses a tag or a text does not fit the directory's shorts.
  bool Write(TIFF* tif) const;

 private:
  using Value = std::variant<int, double, std::string>;
  void Put(GeoKey key, Value value);

  std::vector<std::pair<GeoKey, Value>> keys_;  // in the order first set
};

// The georeferencing of `header`'s image (a code with a map, whose system
// is `cs`) in the current directory of `tif`: the grid tags and the GeoKeys
// of the system, as the projection's descriptor gives them.
void WriteGeoreference(const TiffFile& tif, const TIdaHeader& header, const CoordinateSystem& cs);

// The georeferencing of a north-up grid of EPSG:4326 or EPSG:3857: the
// grid tags and the system by its code. Raises Exception for another system.
void WriteGridGeoreference(const TiffFile& tif, const GridGeometry& grid);

}  // namespace pentrel

#endif  // PENTREL_EXPORT_GEOKEYS_H
