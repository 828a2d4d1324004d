// The GeoTIFF keys of a coordinate system, as numbers: the ids of the keys
// and the values of GeoTIFF's code lists that the projections' systems use.
// Writing them into a TIFF file is the export's job.
#pragma once

#include <cstdint>

namespace pentrel {

// The GeoKeys that describe the coordinate systems of the projections, by
// GeoTIFF's names and ids.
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

// Key values of GeoTIFF's code lists that the coordinate systems use.
constexpr int ModelTypeProjected = 1;
constexpr int ModelTypeGeographic = 2;
constexpr int RasterPixelIsArea = 1;
constexpr int Linear_Meter = 9001;
constexpr int Angular_Degree = 9102;
constexpr int KvUserDefined = 32767;

}  // namespace pentrel
