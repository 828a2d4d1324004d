#include "pentrel/export/geokeys.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <vector>

namespace pentrel {

namespace {

TIFFExtendProc previous_extender = nullptr;

// The six GeoTIFF tags: arrays of any length, written with their count;
// the ASCII parameters as one text.
void ExtendGeoTiffTags(TIFF* tif) {
  static const TIFFFieldInfo kFields[] = {
      {TIFFTAG_GEOPIXELSCALE, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1,
       const_cast<char*>("GeoPixelScale")},
      {TIFFTAG_GEOTIEPOINTS, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1,
       const_cast<char*>("GeoTiePoints")},
      {TIFFTAG_GEOTRANSMATRIX, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1,
       const_cast<char*>("GeoTransformationMatrix")},
      {TIFFTAG_GEOKEYDIRECTORY, -1, -1, TIFF_SHORT, FIELD_CUSTOM, 1, 1,
       const_cast<char*>("GeoKeyDirectory")},
      {TIFFTAG_GEODOUBLEPARAMS, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1,
       const_cast<char*>("GeoDoubleParams")},
      {TIFFTAG_GEOASCIIPARAMS, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0,
       const_cast<char*>("GeoASCIIParams")},
  };
  TIFFMergeFieldInfo(tif, kFields, sizeof kFields / sizeof kFields[0]);
  if (previous_extender) previous_extender(tif);
}

// Where a key's value lies: in the key entry itself (0) or in one of the
// parameter tags.
constexpr std::uint16_t kInEntry = 0;

}  // namespace

void RegisterGeoTiffTags() {
  static std::once_flag once;
  std::call_once(once, [] { previous_extender = TIFFSetTagExtender(ExtendGeoTiffTags); });
}

void GeoKeyDirectory::Put(GeoKey key, Value value) {
  const auto same = [key](const auto& entry) { return entry.first == key; };
  if (const auto it = std::find_if(keys_.begin(), keys_.end(), same); it != keys_.end())
    it->second = std::move(value);
  else
    keys_.emplace_back(key, std::move(value));
}

void GeoKeyDirectory::Set(GeoKey key, int value) { Put(key, value); }
void GeoKeyDirectory::Set(GeoKey key, double value) { Put(key, value); }
void GeoKeyDirectory::Set(GeoKey key, const std::string& value) {
  // '|' ends a text among the ASCII parameters: one inside it would cut it.
  std::string text = value;
  std::replace(text.begin(), text.end(), '|', '/');
  Put(key, std::move(text));
}

bool GeoKeyDirectory::Write(TIFF* tif) const {
  // One entry of four shorts per key: id, location, count, and the value
  // itself, the index among the doubles or the offset in the text. The
  // parameters follow the order in which the keys were set.
  using Entry = std::array<std::uint16_t, 4>;
  std::vector<Entry> entries;
  std::vector<double> doubles;
  std::string ascii;
  for (const auto& [key, value] : keys_) {
    if (const int* s = std::get_if<int>(&value)) {
      entries.push_back({key, kInEntry, 1, static_cast<std::uint16_t>(*s)});
    } else if (const double* d = std::get_if<double>(&value)) {
      entries.push_back({key, static_cast<std::uint16_t>(TIFFTAG_GEODOUBLEPARAMS), 1,
                         static_cast<std::uint16_t>(doubles.size())});
      doubles.push_back(*d);
    } else {
      const auto& text = std::get<std::string>(value);
      // Counts and offsets are shorts; the count takes in the closing '|'.
      if (ascii.size() + text.size() + 1 > 0xFFFF) return false;
      entries.push_back({key, static_cast<std::uint16_t>(TIFFTAG_GEOASCIIPARAMS),
                         static_cast<std::uint16_t>(text.size() + 1),
                         static_cast<std::uint16_t>(ascii.size())});
      ascii += text;
      ascii += '|';
    }
  }
  // The header (directory version 1, revision 1.0, the number of keys),
  // then the entries in the order of their ids.
  std::sort(entries.begin(), entries.end());
  std::vector<std::uint16_t> directory{1, 1, 0, static_cast<std::uint16_t>(entries.size())};
  for (const auto& e : entries) directory.insert(directory.end(), e.begin(), e.end());

  if (TIFFSetField(tif, TIFFTAG_GEOKEYDIRECTORY, static_cast<int>(directory.size()),
                   directory.data()) != 1)
    return false;
  if (!doubles.empty() && TIFFSetField(tif, TIFFTAG_GEODOUBLEPARAMS,
                                       static_cast<int>(doubles.size()), doubles.data()) != 1)
    return false;
  if (!ascii.empty() && TIFFSetField(tif, TIFFTAG_GEOASCIIPARAMS, ascii.c_str()) != 1) return false;
  return true;
}

// --- the georeferencing of an image --------------------------------------------

namespace {

// The grid: the tie point at the outer corner of pixel (0, 0), half a step
// before its centre, and the steps as the pixel scale; a grid whose rows or
// columns run the other way gets the full transformation instead.
void SetGridTags(const TiffFile& tif, const CoordinateSystem& cs) {
  const double corner_x = cs.x_origin - 0.5 * cs.x_step;
  const double corner_y = cs.y_origin + 0.5 * cs.y_step;
  if (cs.x_step > 0 && cs.y_step > 0) {
    double scale[3] = {cs.x_step, cs.y_step, 0};
    double tie[6] = {0, 0, 0, corner_x, corner_y, 0};
    tif.Check(TIFFSetField(tif.get(), TIFFTAG_GEOPIXELSCALE, 3, scale), "pixel scale");
    tif.Check(TIFFSetField(tif.get(), TIFFTAG_GEOTIEPOINTS, 6, tie), "tie point");
  } else {
    double matrix[16] = {cs.x_step, 0, 0, corner_x, 0, -cs.y_step, 0, corner_y,
                         0,         0, 0, 0,        0, 0,          0, 1};
    tif.Check(TIFFSetField(tif.get(), TIFFTAG_GEOTRANSMATRIX, 16, matrix), "transformation");
  }
}

}  // namespace

void WriteGeoreference(const TiffFile& tif, const TIdaHeader& h, const CoordinateSystem& cs) {
  SetGridTags(tif, cs);
  GeoKeyDirectory keys;
  keys.Set(GTRasterTypeGeoKey, RasterPixelIsArea);
  keys.Set(GTCitationGeoKey, std::string("IDA ") + ProjectionName(h.Projection));
  for (const auto& [key, value] : FindProjection(h.Projection)->geokeys(h, cs.proj))
    std::visit([&, key = key](const auto& v) { keys.Set(key, v); }, value);
  if (!keys.Write(tif.get())) tif.Fail("GeoTIFF keys cannot be written");
}

void WriteGridGeoreference(const TiffFile& tif, const GridGeometry& grid) {
  CoordinateSystem cs;
  cs.x_origin = grid.x_origin;
  cs.y_origin = grid.y_origin;
  cs.x_step = grid.x_step;
  cs.y_step = grid.y_step;
  GeoKeyDirectory keys;
  if (grid.crs == "EPSG:4326") {
    keys.Set(GTModelTypeGeoKey, ModelTypeGeographic);
    keys.Set(GTRasterTypeGeoKey, RasterPixelIsArea);
    keys.Set(GTCitationGeoKey, std::string("WGS 84"));
    keys.Set(GeographicTypeGeoKey, 4326);
  } else if (grid.crs == "EPSG:3857") {
    keys.Set(GTModelTypeGeoKey, ModelTypeProjected);
    keys.Set(GTRasterTypeGeoKey, RasterPixelIsArea);
    keys.Set(GTCitationGeoKey, std::string("WGS 84 / Pseudo-Mercator"));
    keys.Set(ProjectedCSTypeGeoKey, 3857);
  } else {
    throw Exception("GeoTIFF keys are written for EPSG:4326 and EPSG:3857 only, not " + grid.crs);
  }
  SetGridTags(tif, cs);
  if (!keys.Write(tif.get())) tif.Fail("GeoTIFF keys cannot be written");
}

}  // namespace pentrel
