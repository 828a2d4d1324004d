// The projection codes, each registered once below with all that differs
// between them; the inverses live in their own files (hammer.cpp, ...).
#include "pentrel/projection/descriptor.h"

#include <array>
#include <charconv>
#include <cmath>
#include <numbers>
#include <string_view>

#include "pentrel/projection/coordinate_system.h"
#include "pentrel/projection/detail/projections.h"

namespace pentrel {

namespace {

// --- what several codes share ---------------------------------------------------

// A header real as the shortest text that reads back as the same real, and
// that text's value: the PROJ definition and the CF attributes say the same
// number (52.3, not the seventeen digits of its binary value).
std::string Decimal(double value) { return HeaderRealText(value); }
double DecimalValue(double value) {
  const std::string text = Decimal(value);
  double back = value;
  std::from_chars(text.data(), text.data() + text.size(), back);
  return back;
}

std::string Parallels(const TIdaHeader& h) {
  return " +lat_1=" + Decimal(h.Parallel1.Value()) + " +lat_2=" + Decimal(h.Parallel2.Value());
}

std::string Centre(const TIdaHeader& h) {
  return " +lat_0=" + Decimal(h.CenterLat.Value()) + " +lon_0=" + Decimal(h.CenterLon.Value());
}

constexpr std::string_view kFalseOrigin = " +x_0=0 +y_0=0";
constexpr std::string_view kMetres = " +units=m +no_defs";

// Systems in the image's own map units (metres): nothing to scale.
MapScale Unscaled(const TIdaHeader&) { return {}; }

// Earth figures as CF gives them.
constexpr double kClarke1866Major = 6378206.4, kClarke1866Minor = 6356583.8;
constexpr double kGeostationaryMajor = 6378155.0, kGeostationaryMinor = 6356751.8;

void AddSphere(CfAttributes& a) { a.emplace_back("earth_radius", kSphereRadius); }
void AddClarke1866(CfAttributes& a) {
  a.emplace_back("semi_major_axis", kClarke1866Major);
  a.emplace_back("semi_minor_axis", kClarke1866Minor);
}
void AddNoFalseOrigin(CfAttributes& a) {
  a.emplace_back("false_easting", 0.0);
  a.emplace_back("false_northing", 0.0);
}

// Projections CF has no name for: described by the WKT text alone.
CfGridMapping NoCfName(const TIdaHeader&) { return {}; }

// GeoTIFF codes of geographic systems and methods.
constexpr int kGcsClarke1866 = 4008;
constexpr int kGcsWgs84 = 4326;
constexpr int kGcsAuthalicSphere = 4052;  // Clarke 1866 authalic sphere, R = 6370997 m
constexpr int kCtLambertConformalConic2Sp = 8;
constexpr int kCtLambertAzimuthalEqualArea = 10;
constexpr int kCtAlbersEqualArea = 11;

// The keys every projected (metre) system begins with.
GeoKeyList ProjectedKeys() {
  return {{GTModelTypeGeoKey, ModelTypeProjected},
          {ProjectedCSTypeGeoKey, KvUserDefined},
          {ProjectionGeoKey, KvUserDefined},
          {ProjLinearUnitsGeoKey, Linear_Meter},
          {GeogAngularUnitsGeoKey, Angular_Degree}};
}

// A method GeoTIFF has none for: user-defined, the PROJ definition cited.
void AddUserDefinedMethod(GeoKeyList& keys, const std::string& proj) {
  keys.emplace_back(ProjCoordTransGeoKey, KvUserDefined);
  keys.emplace_back(PCSCitationGeoKey, proj);
}

// The two conic projections (codes 4 and 8) on the Clarke 1866 ellipsoid.
GeoKeyList ConicKeys(const TIdaHeader& h, int method) {
  GeoKeyList keys = ProjectedKeys();
  keys.emplace_back(GeographicTypeGeoKey, kGcsClarke1866);
  keys.emplace_back(ProjCoordTransGeoKey, method);
  keys.emplace_back(ProjStdParallel1GeoKey, h.Parallel1.Value());
  keys.emplace_back(ProjStdParallel2GeoKey, h.Parallel2.Value());
  keys.emplace_back(ProjFalseOriginLatGeoKey, h.CenterLat.Value());
  keys.emplace_back(ProjFalseOriginLongGeoKey, h.CenterLon.Value());
  keys.emplace_back(ProjFalseOriginEastingGeoKey, 0.0);
  keys.emplace_back(ProjFalseOriginNorthingGeoKey, 0.0);
  return keys;
}

CfGridMapping ConicGridMapping(const TIdaHeader& h, const char* name) {
  CfGridMapping m{name, {}};
  m.attributes.emplace_back("standard_parallel", std::vector<double>{DecimalValue(h.Parallel1.Value()),
                                                                     DecimalValue(h.Parallel2.Value())});
  m.attributes.emplace_back("longitude_of_central_meridian", DecimalValue(h.CenterLon.Value()));
  m.attributes.emplace_back("latitude_of_projection_origin", DecimalValue(h.CenterLat.Value()));
  AddNoFalseOrigin(m.attributes);
  AddClarke1866(m.attributes);
  return m;
}

// --- code 2: Hammer ----------------------------------------------------------------
// The Hammer map is normalised (x within ±1, y within ±1/√2 about the
// centre's parallel): PROJ's Hammer on the sphere of radius R gives
// 2√2·R·x and √2·R·(y + y0), y0 = sin φ0 / √(1 + cos φ0).

double HammerFalseNorthing(const TIdaHeader& h) {
  const long double phi0 = h.CenterLat.Value() * std::numbers::pi_v<long double> / 180;
  return static_cast<double>(-std::numbers::sqrt2_v<long double> * kSphereRadius * std::sin(phi0) /
                             std::sqrt(1 + std::cos(phi0)));
}

constexpr ProjectionDescriptor kHammer{
    2,
    "Hammer",
    "1",
    false,
    nullptr,
    ReadLatitudes::kCentre,
    [](const TIdaHeader&) {
      return MapScale{2 * std::numbers::sqrt2 * kSphereRadius, std::numbers::sqrt2 * kSphereRadius};
    },
    [](const TIdaHeader& h) {
      return "+proj=hammer +lon_0=" + Decimal(h.CenterLon.Value()) +
             " +x_0=0 +y_0=" + ExactText(HammerFalseNorthing(h)) + " +R=6370997" +
             std::string(kMetres);
    },
    NoCfName,
    [](const TIdaHeader&, const std::string& proj) {
      GeoKeyList keys = ProjectedKeys();
      keys.emplace_back(GeographicTypeGeoKey, kGcsAuthalicSphere);
      AddUserDefinedMethod(keys, proj);
      return keys;
    },
    detail::SetUpHammer};

// --- code 3: latitude/longitude grid ------------------------------------------
// Map units are degrees; the system is WGS 84's, the grid shifted by its centre.

constexpr ProjectionDescriptor kGeographic{
    3,
    "geographic latitude/longitude grid",
    "degrees",
    true,
    "EPSG:4326",
    ReadLatitudes::kCentre,
    [](const TIdaHeader& h) { return MapScale{1, 1, h.CenterLon.Value(), h.CenterLat.Value()}; },
    [](const TIdaHeader&) { return std::string("+proj=longlat +datum=WGS84 +no_defs"); },
    [](const TIdaHeader&) {
      return CfGridMapping{"latitude_longitude",
                           {{"semi_major_axis", 6378137.0}, {"inverse_flattening", 298.257223563}}};
    },
    [](const TIdaHeader&, const std::string&) {
      return GeoKeyList{{GTModelTypeGeoKey, ModelTypeGeographic},
                        {GeographicTypeGeoKey, kGcsWgs84},
                        {GeogAngularUnitsGeoKey, Angular_Degree}};
    },
    detail::SetUpGeographic};

// --- code 4: Lambert conformal conic ------------------------------------------
// Map units are kilometres.

constexpr ProjectionDescriptor kLcc{
    4,
    "Lambert conformal conic",
    "km",
    false,
    nullptr,
    ReadLatitudes::kCentreAndParallels,
    [](const TIdaHeader&) { return MapScale{1000, 1000}; },
    [](const TIdaHeader& h) {
      return "+proj=lcc" + Parallels(h) + Centre(h) + std::string(kFalseOrigin) + " +ellps=clrk66" +
             std::string(kMetres);
    },
    [](const TIdaHeader& h) { return ConicGridMapping(h, "lambert_conformal_conic"); },
    [](const TIdaHeader& h, const std::string&) {
      return ConicKeys(h, kCtLambertConformalConic2Sp);
    },
    detail::SetUpLcc};

// --- code 5: geostationary satellite view -------------------------------------
// Map units are viewing angles in degrees; the system's metres are the
// angle in radians times the satellite's height.

constexpr ProjectionDescriptor kGeostationary{
    5,
    "geostationary satellite view",
    "degrees",
    false,
    nullptr,
    ReadLatitudes::kCentre,
    [](const TIdaHeader&) {
      return MapScale{kGeostationaryMetresPerDegree, kGeostationaryMetresPerDegree};
    },
    [](const TIdaHeader& h) {
      return "+proj=geos +h=35785845 +lon_0=" + Decimal(h.CenterLon.Value()) +
             std::string(kFalseOrigin) + " +a=6378155 +b=6356751.8" + std::string(kMetres);
    },
    [](const TIdaHeader& h) {
      CfGridMapping m{"geostationary", {}};
      m.attributes.emplace_back("perspective_point_height", kGeostationaryHeight);
      m.attributes.emplace_back("longitude_of_projection_origin", DecimalValue(h.CenterLon.Value()));
      m.attributes.emplace_back("latitude_of_projection_origin", 0.0);
      m.attributes.emplace_back("sweep_angle_axis", std::string("y"));
      AddNoFalseOrigin(m.attributes);
      m.attributes.emplace_back("semi_major_axis", kGeostationaryMajor);
      m.attributes.emplace_back("semi_minor_axis", kGeostationaryMinor);
      return m;
    },
    [](const TIdaHeader&, const std::string& proj) {
      GeoKeyList keys = ProjectedKeys();
      // The ellipsoid of the satellite view, user-defined as well.
      keys.emplace_back(GeographicTypeGeoKey, KvUserDefined);
      keys.emplace_back(GeogCitationGeoKey, std::string("IDA geostationary ellipsoid"));
      keys.emplace_back(GeogGeodeticDatumGeoKey, KvUserDefined);
      keys.emplace_back(GeogEllipsoidGeoKey, KvUserDefined);
      keys.emplace_back(GeogPrimeMeridianGeoKey, 8901);  // Greenwich
      keys.emplace_back(GeogSemiMajorAxisGeoKey, kGeostationaryMajor);
      keys.emplace_back(GeogSemiMinorAxisGeoKey, kGeostationaryMinor);
      AddUserDefinedMethod(keys, proj);
      return keys;
    },
    detail::SetUpGeostationary};

// --- code 6: Lambert azimuthal equal-area -------------------------------------

constexpr ProjectionDescriptor kLambertAzimuthal{
    6,
    "Lambert azimuthal equal-area",
    "m",
    false,
    nullptr,
    ReadLatitudes::kCentre,
    Unscaled,
    [](const TIdaHeader& h) {
      return "+proj=laea" + Centre(h) + std::string(kFalseOrigin) + " +R=6370997" +
             std::string(kMetres);
    },
    [](const TIdaHeader& h) {
      CfGridMapping m{"lambert_azimuthal_equal_area", {}};
      m.attributes.emplace_back("longitude_of_projection_origin", DecimalValue(h.CenterLon.Value()));
      m.attributes.emplace_back("latitude_of_projection_origin", DecimalValue(h.CenterLat.Value()));
      AddNoFalseOrigin(m.attributes);
      AddSphere(m.attributes);
      return m;
    },
    [](const TIdaHeader& h, const std::string&) {
      GeoKeyList keys = ProjectedKeys();
      keys.emplace_back(GeographicTypeGeoKey, kGcsAuthalicSphere);
      keys.emplace_back(ProjCoordTransGeoKey, kCtLambertAzimuthalEqualArea);
      keys.emplace_back(ProjCenterLatGeoKey, h.CenterLat.Value());
      keys.emplace_back(ProjCenterLongGeoKey, h.CenterLon.Value());
      keys.emplace_back(ProjFalseEastingGeoKey, 0.0);
      keys.emplace_back(ProjFalseNorthingGeoKey, 0.0);
      return keys;
    },
    detail::SetUpLambertAzimuthal};

// --- code 8: Albers equal-area conic -------------------------------------------

constexpr ProjectionDescriptor kAlbers{
    8,
    "Albers equal-area conic",
    "m",
    false,
    nullptr,
    ReadLatitudes::kCentreAndParallels,
    Unscaled,
    [](const TIdaHeader& h) {
      return "+proj=aea" + Parallels(h) + Centre(h) + std::string(kFalseOrigin) + " +ellps=clrk66" +
             std::string(kMetres);
    },
    [](const TIdaHeader& h) { return ConicGridMapping(h, "albers_conical_equal_area"); },
    [](const TIdaHeader& h, const std::string&) { return ConicKeys(h, kCtAlbersEqualArea); },
    detail::SetUpAlbers};

// --- code 9: Goode homolosine, interrupted ---------------------------------------
// Always centred on Greenwich; the header's centre is not read.

constexpr ProjectionDescriptor kGoode{
    9,
    "Goode homolosine, interrupted",
    "m",
    false,
    nullptr,
    ReadLatitudes::kNone,
    Unscaled,
    [](const TIdaHeader&) {
      return "+proj=igh +lon_0=0" + std::string(kFalseOrigin) + " +R=6370997" + std::string(kMetres);
    },
    NoCfName,
    [](const TIdaHeader&, const std::string& proj) {
      GeoKeyList keys = ProjectedKeys();
      keys.emplace_back(GeographicTypeGeoKey, kGcsAuthalicSphere);
      AddUserDefinedMethod(keys, proj);
      return keys;
    },
    [](const TIdaHeader&) { return detail::SetUpGoode(); }};

constexpr std::array<const ProjectionDescriptor*, 7> kDescriptors{
    &kHammer, &kGeographic, &kLcc, &kGeostationary, &kLambertAzimuthal, &kAlbers, &kGoode};

}  // namespace

const ProjectionDescriptor* FindProjection(int code) {
  for (const ProjectionDescriptor* d : kDescriptors)
    if (d->code == code) return d;
  return nullptr;
}

}  // namespace pentrel
