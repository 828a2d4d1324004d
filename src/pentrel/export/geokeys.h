#ifndef PENTREL_EXPORT_GEOKEYS_H
#define PENTREL_EXPORT_GEOKEYS_H

// The GeoTIFF tags of a TIFF file written with libtiff alone: the grid tags
// and the GeoKey directory with its double and ASCII parameters, as
// GeoTIFF 1.1 lays them out.

#include <tiffio.h>

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace pentrel {

// The GeoTIFF tags.
constexpr ttag_t TIFFTAG_GEOPIXELSCALE = 33550;
constexpr ttag_t TIFFTAG_GEOTIEPOINTS = 33922;
constexpr ttag_t TIFFTAG_GEOTRANSMATRIX = 34264;
constexpr ttag_t TIFFTAG_GEOKEYDIRECTORY = 34735;
constexpr ttag_t TIFFTAG_GEODOUBLEPARAMS = 34736;
constexpr ttag_t TIFFTAG_GEOASCIIPARAMS = 34737;

// The GeoKeys the export sets, by GeoTIFF's names and ids.
enum GeoKey : std::uint16_t {
  GTModelTypeGeoKey = 1024,
  GTRasterTypeGeoKey = 1025,
  GTCitationGeoKey = 1026,
  GeographicTypeGeoKey = 2048,
  GeogCitationGeoKey = 2049,
  GeogGeodeticDatumGeoKey = 2050,
  GeogPrimeMeridianGeoKey = 2051,
  GeogAngularUnitsGeoKey = 2054,
  GeogEllipsoidGeoKey = 2056,
  GeogSemiMajorAxisGeoKey = 2057,
  GeogSemiMinorAxisGeoKey = 2058,
  ProjectedCSTypeGeoKey = 3072,
  PCSCitationGeoKey = 3073,
  ProjectionGeoKey = 3074,
  ProjCoordTransGeoKey = 3075,
  ProjLinearUnitsGeoKey = 3076,
  ProjStdParallel1GeoKey = 3078,
  ProjStdParallel2GeoKey = 3079,
  ProjFalseEastingGeoKey = 3082,
  ProjFalseNorthingGeoKey = 3083,
  ProjFalseOriginLongGeoKey = 3084,
  ProjFalseOriginLatGeoKey = 3085,
  ProjFalseOriginEastingGeoKey = 3086,
  ProjFalseOriginNorthingGeoKey = 3087,
  ProjCenterLongGeoKey = 3088,
  ProjCenterLatGeoKey = 3089,
};

// Key values of GeoTIFF's code lists that the export uses.
constexpr int ModelTypeProjected = 1;
constexpr int ModelTypeGeographic = 2;
constexpr int RasterPixelIsArea = 1;
constexpr int Linear_Meter = 9001;
constexpr int Angular_Degree = 9102;
constexpr int KvUserDefined = 32767;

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

}  // namespace pentrel

#endif  // PENTREL_EXPORT_GEOKEYS_H
