/*
 * Finds where a GeoTIFF's pixels lie, and carries such a grid into an IDA header and back.
 * ReadGeoreference takes the grid from the file's tags, shifts it to pixel centres and has
 * libgeotiff decode the coordinate system. CodeOf, with UserDefinedCode for systems given by a
 * PROJ citation, matches that system to a projection code; no match is an empty result, not an
 * error, and the PROJ text still names the system. PlaceGrid needs a header whose projection and
 * parameters are already set, and GridOfHeader computes the grid a header stands for.
 */
#include "pentrel/import/georeference.h"

// The projection's key names first: libgeotiff's headers define some of
// the same names as macros.
#include "pentrel/platform/errors.h"
#include "pentrel/projection/coordinate_system.h"
#include "pentrel/projection/descriptor.h"

#include <geo_normalize.h>
#include <geotiff.h>
#include <geovalues.h>

#include <cmath>
#include <cstring>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <memory>
#include <numbers>
#include <sstream>
#include <vector>

namespace pentrel {

namespace {

constexpr ttag_t kPixelScaleTag = 33550;
constexpr ttag_t kTiePointsTag = 33922;
constexpr ttag_t kTransformationTag = 34264;

// The doubles of a tag, or none.
std::vector<double> Doubles(TIFF* tif, ttag_t tag) {
  const TIFFField* field = TIFFFindField(tif, tag, TIFF_ANY);
  if (!field) return {};
  double* values = nullptr;
  // libtiff writes the count through a pointer whose width depends on how the tag is registered,
  // so a 32-bit or a 16-bit variable must be passed to match. The array stays libtiff's own, hence
  // the copy.
  if (TIFFFieldReadCount(field) == TIFF_VARIABLE2) {
    std::uint32_t count = 0;
    if (TIFFGetField(tif, tag, &count, &values) != 1 || !values) return {};
    return {values, values + count};
  }
  std::uint16_t count = 0;
  if (TIFFGetField(tif, tag, &count, &values) != 1 || !values) return {};
  return {values, values + count};
}

// libgeotiff's complaints are kept, not printed.
void KeepGeoTiffError(GTIF*, int, const char*, ...) {}

// Deleters for unique_ptr, so that the errors thrown halfway through ReadGeoreference release
// libgeotiff's objects.
struct GtifFree {
  void operator()(GTIF* g) const { GTIFFree(g); }
};
struct DefnFree {
  void operator()(GTIFDefn* d) const { GTIFFreeDefn(d); }
};

// The ids stand in order of preference: an earlier one wins wherever it lies in the definition's
// list. `absent` comes back when none is there.
double ParameterOf(const GTIFDefn& d, std::initializer_list<int> ids, double absent) {
  for (const int id : ids)
    for (int i = 0; i < d.nParms; ++i)
      if (d.ProjParmId[i] == id) return d.ProjParm[i];
  return absent;
}

// False when either number is NaN, since the comparison then fails.
bool Near(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; }

// "+proj=x +a=1 +no_defs" as its keys and values ("" for a key alone).
std::map<std::string, std::string> ProjTokens(const std::string& text) {
  std::map<std::string, std::string> tokens;
  std::istringstream in(text);
  for (std::string word; in >> word;) {
    if (!word.starts_with('+')) continue;
    const auto equals = word.find('=');
    // "+proj=x" has its '=' at 5, so the key is the 4 characters after the '+'. A repeated key
    // keeps its last value.
    tokens[word.substr(1, equals == std::string::npos ? std::string::npos : equals - 1)] =
        equals == std::string::npos ? "" : word.substr(equals + 1);
  }
  return tokens;
}

// NaN for a missing key, for text that is no number and for a number with anything after it ("12m"
// uses 2 of 3 characters), so callers test the result with isfinite.
double Number(const std::map<std::string, std::string>& tokens, const std::string& key) {
  const auto it = tokens.find(key);
  if (it == tokens.end()) return NAN;
  try {
    std::size_t used = 0;
    const double v = std::stod(it->second, &used);
    return used == it->second.size() ? v : NAN;
  } catch (const std::exception&) {
    return NAN;
  }
}

// Whether two PROJ definitions say the same: the same keys, the same texts,
// numbers within `tolerance` of each other.
bool SameDefinition(const std::string& a, const std::string& b, double tolerance) {
  const auto ta = ProjTokens(a), tb = ProjTokens(b);
  // With equal sizes, finding each key of one in the other proves the key sets equal.
  if (ta.size() != tb.size()) return false;
  for (const auto& [key, value] : ta) {
    const auto it = tb.find(key);
    if (it == tb.end()) return false;
    // Equal texts pass unparsed, which lets names such as "hammer" match; only differing texts
    // such as "0" and "0.0" are compared as numbers.
    if (value == it->second) continue;
    const double x = Number(ta, key), y = Number(tb, key);
    if (!(std::isfinite(x) && std::isfinite(y) && Near(x, y, tolerance))) return false;
  }
  return true;
}

Real48 HeaderReal(double value) { return Real48::FromValue(value); }

// The shortest decimal of `value` (up to 15 digits) whose definition says
// the same as `definition` under `make`.
template <class Make>
double ShortestAgreeing(double value, const std::string& definition, Make make) {
  // A latitude worked back as 44.9999999 is tried as 40 with one digit, which disagrees, then as
  // 45 with two, which is taken if its definition agrees. The value itself is the fallback.
  for (int digits = 1; digits <= 15; ++digits) {
    char text[40];
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    const double candidate = std::strtod(text, nullptr);
    if (SameDefinition(make(candidate), definition, 1e-4)) return candidate;
  }
  return value;
}

// The user-defined systems that the export writes with their PROJ
// definition as citation: Hammer (2), the satellite view (5), Goode (9).
std::optional<TIdaHeader> UserDefinedCode(const std::string& citation) {
  const auto tokens = ProjTokens(citation);
  const auto proj = tokens.find("proj");
  if (proj == tokens.end()) return std::nullopt;
  TIdaHeader h;
  if (proj->second == "hammer") {
    h.Projection = 2;
    h.CenterLon = HeaderReal(Number(tokens, "lon_0"));
    // y_0 = −2R sin(φ0 / 2).
    const double y0 = Number(tokens, "y_0");
    // Beyond 2R the arcsine below has no value.
    if (!std::isfinite(y0) || std::fabs(y0) > 2 * kSphereRadius) return std::nullopt;
    // The formula above solved for φ0: a y_0 of −R gives asin(0.5) = 30 degrees, so a latitude of
    // 60.
    const double phi = 2 * std::asin(-y0 / (2 * kSphereRadius)) * 180 / std::numbers::pi;
    // The trial headers are copies of `h`, so its projection and longitude must be set before this
    // search.
    const double lat = ShortestAgreeing(phi, citation, [&](double v) {
      TIdaHeader c = h;
      c.CenterLat = HeaderReal(v);
      return FindProjection(2)->proj(c);
    });
    h.CenterLat = HeaderReal(lat);
  } else if (proj->second == "geos") {
    h.Projection = 5;
    h.CenterLon = HeaderReal(Number(tokens, "lon_0"));
  } else if (proj->second == "igh") {
    h.Projection = 9;
  } else {
    return std::nullopt;
  }
  if (!std::isfinite(h.CenterLon.Value())) return std::nullopt;
  // The definition made from the header must match the whole citation. This catches what was not
  // read above, such as another radius or an additional key.
  if (!SameDefinition(FindProjection(h.Projection)->proj(h), citation, 1e-4)) return std::nullopt;
  return h;
}

// The semi-axes in metres of the Clarke 1866 ellipsoid, which CodeOf requires for codes 4 and 8.
constexpr double kClarke1866Major = 6378206.4, kClarke1866Minor = 6356583.8;

// The system a projection code describes, from libgeotiff's reading of the keys.
std::optional<TIdaHeader> CodeOf(const GTIFDefn& d, const std::string& citation, int transform) {
  TIdaHeader h;
  if (d.Model == ::ModelTypeGeographic) {
    const bool degrees = Near(d.UOMAngleInDegrees, 1, 1e-12);
    const bool sphere = d.SemiMajor > 0 && d.SemiMajor == d.SemiMinor;
    // Code 3 is taken for WGS 84, by system or by datum, and for a sphere of any radius, in
    // degrees from Greenwich.
    if (degrees && d.PMLongToGreenwich == 0 && (d.GCS == 4326 || d.Datum == 6326 || sphere)) {
      h.Projection = 3;
      return h;
    }
    return std::nullopt;
  }
  if (d.Model != ::ModelTypeProjected || !Near(d.UOMLengthInMeters, 1, 1e-12)) return std::nullopt;
  if (transform == KvUserDefined) return UserDefinedCode(citation);
  const double false_easting =
      ParameterOf(d, {ProjFalseEastingGeoKey, ProjFalseOriginEastingGeoKey}, 0);
  const double false_northing =
      ParameterOf(d, {ProjFalseNorthingGeoKey, ProjFalseOriginNorthingGeoKey}, 0);
  // The parameters filled in here have no place for a false origin or another prime meridian, so
  // such systems get no code.
  if (false_easting != 0 || false_northing != 0 || d.PMLongToGreenwich != 0) return std::nullopt;
  // The origin may stand under different keys depending on the projection method. NaN marks its
  // absence because 0 is a real latitude and longitude.
  const double lat = ParameterOf(
      d, {ProjCenterLatGeoKey, ProjFalseOriginLatGeoKey, ProjNatOriginLatGeoKey}, NAN);
  const double lon = ParameterOf(
      d, {ProjCenterLongGeoKey, ProjFalseOriginLongGeoKey, ProjNatOriginLongGeoKey}, NAN);
  if (!std::isfinite(lat) || !std::isfinite(lon)) return std::nullopt;
  h.CenterLat = HeaderReal(lat);
  h.CenterLon = HeaderReal(lon);
  // The 5 cm tolerance absorbs rounding of the axes but keeps other ellipsoids out: WGS 84's major
  // axis, 6378137, is 69.4 m off.
  const bool clarke = Near(d.SemiMajor, kClarke1866Major, 0.05) && Near(d.SemiMinor, kClarke1866Minor, 0.05);
  if (d.CTProjection == CT_LambertAzimEqualArea) {
    if (!(Near(d.SemiMajor, kSphereRadius, 0.5) && Near(d.SemiMinor, kSphereRadius, 0.5)))
      return std::nullopt;
    h.Projection = 6;
    return h;
  }
  if ((d.CTProjection == CT_LambertConfConic_2SP || d.CTProjection == CT_AlbersEqualArea) && clarke) {
    const double p1 = ParameterOf(d, {ProjStdParallel1GeoKey}, NAN);
    const double p2 = ParameterOf(d, {ProjStdParallel2GeoKey}, NAN);
    if (!std::isfinite(p1) || !std::isfinite(p2)) return std::nullopt;
    h.Parallel1 = HeaderReal(p1);
    h.Parallel2 = HeaderReal(p2);
    h.Projection = d.CTProjection == CT_AlbersEqualArea ? 8 : 4;
    return h;
  }
  return std::nullopt;
}

std::string KeyText(GTIF* g, geokey_t key) {
  int size = 0;
  tagtype_t type;
  const int count = GTIFKeyInfo(g, key, &size, &type);
  // The count is tested first because `type` is not set for an absent key.
  if (count <= 0 || type != TYPE_ASCII) return {};
  std::string text(static_cast<std::size_t>(count) + 1, '\0');
  GTIFKeyGetASCII(g, key, text.data(), static_cast<int>(text.size()));
  // Cuts the text at its first NUL; the loop below then drops the '|' that ends strings in
  // GeoTIFF's ASCII parameters, so that the citation compares cleanly.
  text.resize(std::strlen(text.c_str()));
  while (!text.empty() && (text.back() == '|' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

FileGeoreference ReadGeoreference(const TiffBand& band) {
  TIFF* tif = band.Handle();
  const auto fail = [&](const std::string& what) -> FileError { return FileError(what, band.Path()); };
  FileGeoreference geo;

  // The grid.
  const auto scale = Doubles(tif, kPixelScaleTag);
  const auto ties = Doubles(tif, kTiePointsTag);
  const auto matrix = Doubles(tif, kTransformationTag);
  double corner_x = 0, corner_y = 0;  // of the raster space's point (0, 0)
  if (matrix.size() >= 16) {
    // The matrix is stored by rows: X = m[0] · column + m[1] · row + m[3], Y = m[4] · column +
    // m[5] · row + m[7]. Elements 1 and 4 must be 0 for rows and columns to follow the axes.
    if (matrix[1] != 0 || matrix[4] != 0)
      throw fail("a rotated or sheared grid cannot be imported (its transformation turns the rows)");
    geo.grid.x_step = matrix[0];
    // Y falls as rows go down in a north-up file, so m[5] is negative there and the step positive.
    geo.grid.y_step = -matrix[5];
    corner_x = matrix[3];
    corner_y = matrix[7];
  } else if (scale.size() >= 2 && ties.size() >= 6) {
    // Each tie point takes six numbers: column, row and level, then X, Y and Z.
    if (ties.size() > 6)
      throw fail("a grid of several tie points (possibly rotated or warped) cannot be imported");
    geo.grid.x_step = scale[0];
    geo.grid.y_step = scale[1];
    // Steps back from the tie point to raster point (0, 0): a tie of (10, 20) to (500000, 4000000)
    // at scale 30 gives the corner (499700, 4000600).
    corner_x = ties[3] - ties[0] * scale[0];
    corner_y = ties[4] + ties[1] * scale[1];
  } else {
    throw fail("no grid: the file has neither a tie point with a pixel scale nor a transformation");
  }
  // Negative steps pass here; ImportGeoTiff refuses them only when it has to resample.
  if (!(std::isfinite(geo.grid.x_step) && std::isfinite(geo.grid.y_step) && geo.grid.x_step != 0 &&
        geo.grid.y_step != 0 && std::isfinite(corner_x) && std::isfinite(corner_y)))
    throw fail("the grid has a pixel size of 0 or no number");

  std::unique_ptr<GTIF, GtifFree> gtif(GTIFNewEx(tif, KeepGeoTiffError, nullptr));
  if (!gtif) throw fail("the GeoTIFF keys cannot be read");
  // Pixel-is-point files tie pixel centres, the others pixel corners.
  unsigned short raster_type = ::RasterPixelIsArea;
  // A file without this key leaves the variable as set above, and so counts as pixel-is-area.
  GTIFKeyGetSHORT(gtif.get(), ::GTRasterTypeGeoKey, &raster_type, 0, 1);
  const double half = raster_type == ::RasterPixelIsPoint ? 0 : 0.5;
  // With the corner (499700, 4000600) and steps of 30, the first centre of a pixel-is-area file is
  // (499715, 4000585).
  geo.grid.x_origin = corner_x + half * geo.grid.x_step;
  geo.grid.y_origin = corner_y - half * geo.grid.y_step;

  // The coordinate system.
  std::unique_ptr<GTIFDefn, DefnFree> defn(GTIFAllocDefn());
  if (!GTIFGetDefn(gtif.get(), defn.get()) || !defn->DefnSet)
    throw fail("no coordinate system: the file has no GeoTIFF keys that define one");
  unsigned short transform = 0;
  GTIFKeyGetSHORT(gtif.get(), ::ProjCoordTransGeoKey, &transform, 0, 1);
  const std::string citation = KeyText(gtif.get(), ::PCSCitationGeoKey);
  geo.ida = CodeOf(*defn, citation, transform);

  // The citation comes first because it holds the definition of a user-defined system in full. An
  // EPSG code is next, and libgeotiff's own translation of the keys is the last resort.
  if (defn->Model == ::ModelTypeProjected && transform == KvUserDefined && citation.starts_with("+proj=")) {
    geo.crs = citation;
  } else if (defn->Model == ::ModelTypeProjected && defn->PCS > 0 && defn->PCS != KvUserDefined) {
    geo.crs = "EPSG:" + std::to_string(defn->PCS);
  } else {
    char* proj = GTIFGetProj4Defn(defn.get());
    if (proj) {
      geo.crs = proj;
      // The string belongs to the caller and has to go back through libgeotiff's own free.
      GTIFFreeMemory(proj);
    }
    while (!geo.crs.empty() && geo.crs.back() == ' ') geo.crs.pop_back();
  }
  // A geographic system without a code must at least translate to "longlat"; a projected one needs
  // only some text.
  if (geo.crs.empty() || (!geo.ida && defn->Model == ::ModelTypeGeographic && geo.crs.find("longlat") == std::string::npos))
    throw fail("the coordinate system of the GeoTIFF keys is not understood");
  return geo;
}

void PlaceGrid(TIdaHeader& h, const FileGrid& grid, std::int64_t columns, std::int64_t rows) {
  const ProjectionDescriptor* d = FindProjection(h.Projection);
  if (d && d->geographic) {
    // The middle pixel is the centre.
    const std::int64_t c = columns / 2, r = rows / 2;
    // For 360 columns from −179.5 in steps of 1, the middle column is 180 and the centre longitude
    // 0.5.
    h.CenterLon = HeaderReal(grid.x_origin + static_cast<double>(c) * grid.x_step);
    h.CenterLat = HeaderReal(grid.y_origin - static_cast<double>(r) * grid.y_step);
    h.RefColumn = HeaderReal(static_cast<double>(c));
    h.RefRow = HeaderReal(static_cast<double>(r));
  }
  // The scale is computed from the header, so the projection and its parameters, and for code 3
  // the centre set above, must be in place by now.
  const MapScale s = d ? d->scale(h) : MapScale{};
  h.CellWidth = HeaderReal(grid.x_step / s.x_factor);
  h.CellHeight = HeaderReal(grid.y_step / s.y_factor);
  if (!(d && d->geographic)) {
    // X = x_offset + (column − RefColumn) · x_step, and so for Y.
    h.RefColumn = HeaderReal((s.x_offset - grid.x_origin) / grid.x_step);
    // Rows count southwards, so the difference is reversed: a first centre at 3000, an offset of 0
    // and a step of 30 put the reference row at 100.
    h.RefRow = HeaderReal((grid.y_origin - s.y_offset) / grid.y_step);
  }
}

// FileGrid subtracts its y step for each row, whereas the step from CfGridOf is added, so its sign
// is turned: −30 becomes 30. ImportGeoTiff's check of a recorded header relies on both grids
// having the same sign.
FileGrid GridOfHeader(const TIdaHeader& h) {
  const CfGrid cf = CfGridOf(h);
  return {cf.x.origin, cf.y.origin, cf.x.step, -cf.y.step};
}

}  // namespace pentrel
