// The import's steps: the band and its georeferencing read, the header
// ida2tiff wrote taken back where it agrees with the file, the output's
// grid (the file's own, a template's or a latitude/longitude grid over the
// file's extent), its scaling, then the rows written.
#include "pentrel/import/geotiff_import.h"

#include <proj.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <variant>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "pentrel/conversion/conversion.h"
#include "pentrel/format/catalogue.h"
#include "pentrel/format/windows1252.h"
#include "pentrel/image/idaimg.h"
#include "pentrel/image/new_image.h"
#include "pentrel/import/georeference.h"
#include "pentrel/import/tiff_band.h"
#include "pentrel/platform/clock.h"
#include "pentrel/platform/errors.h"
#include "pentrel/platform/fpu.h"
#include "pentrel/projection/descriptor.h"

namespace pentrel {

namespace {

// --- the band's metadata ---------------------------------------------------------

std::string XmlUnescaped(const std::string& text) {
  static const std::pair<const char*, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '&') {
      for (const auto& [entity, c] : kEntities) {
        if (text.compare(i, std::strlen(entity), entity) == 0) {
          out += c;
          i += std::strlen(entity);
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

std::string Attribute(const std::string& tag, const std::string& name) {
  const std::string key = name + "=\"";
  const auto at = tag.find(key);
  if (at == std::string::npos) return {};
  const auto end = tag.find('"', at + key.size());
  return end == std::string::npos ? std::string() : tag.substr(at + key.size(), end - at - key.size());
}

// The items of the metadata text: those of the file by name, those of
// band `sample` by role ("scale", "offset").
struct Metadata {
  std::map<std::string, std::string> items;
  std::map<std::string, std::string> band_roles;
};

Metadata ParseMetadata(const std::string& text, int sample) {
  Metadata m;
  for (std::size_t at = 0; (at = text.find("<Item", at)) != std::string::npos;) {
    const auto close = text.find('>', at);
    const auto end = text.find("</Item>", close);
    if (close == std::string::npos || end == std::string::npos) break;
    const std::string tag = text.substr(at, close - at);
    const std::string value = XmlUnescaped(text.substr(close + 1, end - close - 1));
    const std::string name = Attribute(tag, "name");
    const std::string band = Attribute(tag, "sample");
    if (band.empty()) {
      m.items[name] = value;
    } else if (band == std::to_string(sample)) {
      m.band_roles[Attribute(tag, "role").empty() ? name : Attribute(tag, "role")] = value;
    }
    at = end;
  }
  return m;
}

std::optional<double> NumberText(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  while (end && *end == ' ') ++end;
  if (end == text.c_str() || (end && *end != '\0')) return std::nullopt;
  return v;
}

// The title typed into a header: Windows-1252, a character the set lacks
// as '?'.
std::array<char, 80> TitleOf(const std::string& utf8) {
  try {
    return TitleBytes(utf8);
  } catch (const Exception&) {
    std::string plain;
    for (std::size_t i = 0; i < utf8.size();) {
      const auto c = static_cast<unsigned char>(utf8[i]);
      const std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      const std::string one = utf8.substr(i, length);
      try {
        plain += Utf8ToWindows1252(one);
      } catch (const Exception&) {
        plain += '?';
      }
      i += length;
    }
    return TitleBytes(Windows1252ToUtf8(plain));
  }
}

// The header ida2tiff wrote into the metadata: all 19 fields, or nothing.
std::optional<TIdaHeader> WrittenHeader(const Metadata& m) {
  TIdaHeader h;
  for (const auto& field : HeaderFields()) {
    const auto it = m.items.find(field.name);
    if (it == m.items.end()) return std::nullopt;
    const std::string& text = it->second;
    bool ok = true;
    std::visit(
        [&](auto member) {
          using Member = std::remove_reference_t<decltype(h.*member)>;
          if constexpr (std::is_same_v<Member, std::array<char, 80>>) {
            h.*member = TitleOf(text);
          } else if constexpr (std::is_same_v<Member, Real48>) {
            const auto v = NumberText(text);
            if (!v || !std::isfinite(*v)) {
              ok = false;
              return;
            }
            try {
              h.*member = Real48::FromValue(*v);
            } catch (const EMathError&) {
              ok = false;
            }
          } else {
            const auto v = NumberText(text);
            if (!v || *v != std::floor(*v) || *v < std::numeric_limits<Member>::min() ||
                *v > std::numeric_limits<Member>::max()) {
              ok = false;
              return;
            }
            h.*member = static_cast<Member>(*v);
          }
        },
        field.member);
    if (!ok) return std::nullopt;
  }
  return h;
}

bool SameGrid(const FileGrid& a, const FileGrid& b) {
  const auto near = [](double x, double y, double step) {
    return std::fabs(x - y) <= 1e-6 * std::fabs(step);
  };
  return near(a.x_step, b.x_step, a.x_step) && near(a.y_step, b.y_step, a.y_step) &&
         near(a.x_origin, b.x_origin, a.x_step) && near(a.y_origin, b.y_origin, a.y_step);
}

// Whether the written header describes the file: its size, its system and its grid.
bool Agrees(const TIdaHeader& written, const TiffBand& band, const FileGeoreference& geo) {
  if (written.Rows != band.Rows() || written.Columns != band.Columns()) return false;
  if (!geo.ida || geo.ida->Projection != written.Projection) return false;
  const ProjectionDescriptor* d = FindProjection(written.Projection);
  if (!d) return false;
  TIdaHeader system = *geo.ida;
  system.RefColumn = written.RefColumn;
  system.RefRow = written.RefRow;
  system.CellWidth = written.CellWidth;
  system.CellHeight = written.CellHeight;
  if (d->proj(system) != d->proj(written)) {
    // Parameters that came back through a definition's decimals.
    if (written.Projection != 2 || std::fabs(written.CenterLat.Value() - system.CenterLat.Value()) > 1e-6 ||
        written.CenterLon != system.CenterLon)
      return false;
  }
  return SameGrid(GridOfHeader(written), geo.grid);
}

void CopyGrid(TIdaHeader& to, const TIdaHeader& from) {
  to.Projection = from.Projection;
  to.CenterLat = from.CenterLat;
  to.CenterLon = from.CenterLon;
  to.RefColumn = from.RefColumn;
  to.RefRow = from.RefRow;
  to.CellWidth = from.CellWidth;
  to.CellHeight = from.CellHeight;
  to.Parallel1 = from.Parallel1;
  to.Parallel2 = from.Parallel2;
}

void CopyScaling(TIdaHeader& to, const TIdaHeader& from) {
  to.ImageType = from.ImageType;
  to.MinValue = from.MinValue;
  to.MaxValue = from.MaxValue;
  to.MissingValue = from.MissingValue;
  to.Slope = from.Slope;
  to.Intercept = from.Intercept;
  to.Decimals = from.Decimals;
}

bool SameScaling(const TIdaHeader& a, const TIdaHeader& b) {
  TIdaHeader x, y;
  CopyScaling(x, a);
  CopyScaling(y, b);
  return x == y;
}

// --- the band's values --------------------------------------------------------------

// Stored values to physical ones: the nodata value and NaN missing, the
// others times the scale plus the offset.
struct Values {
  double scale = 1, offset = 0;
  std::optional<double> nodata;

  void ToPhysical(std::span<double> row) const {
    for (double& v : row) {
      if (std::isnan(v) || (nodata && (v == *nodata || (std::isnan(*nodata) && std::isnan(v)))))
        v = std::numeric_limits<double>::quiet_NaN();
      else
        v = v * scale + offset;
    }
  }
};

// The band as a raster source: physical values, NaN for missing.
class BandSource : public RasterSource {
 public:
  BandSource(TiffBand& band, const FileGeoreference& geo, const Values& values)
      : band_(band), values_(values) {
    grid_.crs = geo.crs;
    grid_.x_origin = geo.grid.x_origin;
    grid_.y_origin = geo.grid.y_origin;
    grid_.x_step = geo.grid.x_step;
    grid_.y_step = geo.grid.y_step;
    grid_.columns = band.Columns();
    grid_.rows = band.Rows();
  }
  const GridGeometry& Grid() const override { return grid_; }
  void ReadWindow(std::int64_t first_row, std::int64_t rows, std::int64_t first_column,
                  std::int64_t columns, std::span<double> out) override {
    band_.ReadStoredWindow(first_row, rows, first_column, columns, out);
    values_.ToPhysical(out.first(static_cast<std::size_t>(rows * columns)));
  }

 private:
  TiffBand& band_;
  Values values_;
  GridGeometry grid_;
};

// --- the latitude/longitude grid over the file's extent ------------------------------

struct ProjContext {
  PJ_CONTEXT* ctx = proj_context_create();
  PJ* pj = nullptr;
  ~ProjContext() {
    if (pj) proj_destroy(pj);
    proj_context_destroy(ctx);
  }
};

// A code-3 header at the file's resolution over its extent: pixel steps of
// the longitude and latitude one column and one row span at the file's
// centre, the extent from points along its edges.
TIdaHeader GeographicGridOver(const FileGeoreference& geo, std::int64_t columns, std::int64_t rows,
                              const std::string& input) {
  ProjContext p;
  p.pj = proj_create_crs_to_crs(p.ctx, geo.crs.c_str(), "+proj=longlat +datum=WGS84 +no_defs", nullptr);
  if (p.pj) {
    PJ* normalised = proj_normalize_for_visualization(p.ctx, p.pj);
    proj_destroy(p.pj);
    p.pj = normalised;
  }
  if (!p.pj)
    throw FileError("PROJ does not take the coordinate system " + geo.crs + " (" +
                        proj_context_errno_string(p.ctx, proj_context_errno(p.ctx)) + ")",
                    input);
  const auto lonlat = [&](double column, double row) {
    PJ_COORD c = proj_coord(geo.grid.x_origin + column * geo.grid.x_step,
                            geo.grid.y_origin - row * geo.grid.y_step, 0, 0);
    return proj_trans(p.pj, PJ_FWD, c);
  };
  double west = HUGE_VAL, east = -HUGE_VAL, south = HUGE_VAL, north = -HUGE_VAL;
  const auto include = [&](double column, double row) {
    const PJ_COORD c = lonlat(column, row);
    if (!std::isfinite(c.xy.x) || !std::isfinite(c.xy.y)) return;
    west = std::min(west, c.xy.x);
    east = std::max(east, c.xy.x);
    south = std::min(south, c.xy.y);
    north = std::max(north, c.xy.y);
  };
  // The outer edges of the pixels, 256 points a side.
  const double left = -0.5, right = static_cast<double>(columns) - 0.5;
  const double top = -0.5, bottom = static_cast<double>(rows) - 0.5;
  constexpr int kPoints = 256;
  for (int i = 0; i <= kPoints; ++i) {
    const double t = static_cast<double>(i) / kPoints;
    include(left + t * (right - left), top);
    include(left + t * (right - left), bottom);
    include(left, top + t * (bottom - top));
    include(right, top + t * (bottom - top));
  }
  const double mc = static_cast<double>(columns / 2), mr = static_cast<double>(rows / 2);
  const PJ_COORD centre = lonlat(mc, mr), across = lonlat(mc + 1, mr), down = lonlat(mc, mr + 1);
  const double x_step = std::hypot(across.xy.x - centre.xy.x, down.xy.x - centre.xy.x);
  const double y_step = std::hypot(across.xy.y - centre.xy.y, down.xy.y - centre.xy.y);
  if (!(std::isfinite(west) && std::isfinite(north) && x_step > 0 && y_step > 0))
    throw FileError("the file's extent has no longitude and latitude", input);
  // The steps as the header holds them, the size that covers the extent.
  const double cell_width = Real48::FromValue(std::min(x_step, y_step)).Value();
  const double cell_height = cell_width;
  const double out_columns = std::ceil((east - west) / cell_width);
  const double out_rows = std::ceil((north - south) / cell_height);
  if (out_columns > 32767 || out_rows > 32767)
    throw FileError("a latitude/longitude grid at the file's resolution would be " +
                        std::to_string(static_cast<long long>(out_columns)) + " x " +
                        std::to_string(static_cast<long long>(out_rows)) +
                        " pixels, more than the 32767 an image holds; give --grid",
                    input);
  TIdaHeader h;
  h.Projection = 3;
  h.Columns = static_cast<std::int16_t>(std::max(1.0, out_columns));
  h.Rows = static_cast<std::int16_t>(std::max(1.0, out_rows));
  FileGrid grid{west + 0.5 * cell_width, north - 0.5 * cell_height, cell_width, cell_height};
  PlaceGrid(h, grid, h.Columns, h.Rows);
  return h;
}

// --- writing -----------------------------------------------------------------------

// Physical values into bytes under the header's scaling, counting the
// valid values that found no byte. A value of a float32 band that lies
// beyond an end of the valid range by no more than float32's rounding of
// it is that end: such a file cannot say the end more closely (ida2tiff's
// physical values of the lowest and highest byte).
class RowEncoder {
 public:
  RowEncoder(const TIdaHeader& header, double relative_precision)
      : relative_precision_(relative_precision) {
    scaling_.Reset(header);
    const auto& table = scaling_.ReadTable();
    low_ = std::min(table[scaling_.MinValue()], table[scaling_.MaxValue()]);
    high_ = std::max(table[scaling_.MinValue()], table[scaling_.MaxValue()]);
  }
  void Encode(std::span<const double> given, std::span<std::uint8_t> bytes, TLostPixels& lost) {
    std::span<const double> values = given;
    if (relative_precision_ > 0) {
      snapped_.assign(given.begin(), given.end());
      for (double& v : snapped_) {
        const double hair = std::fabs(v) * relative_precision_;
        if (v < low_ && v >= low_ - hair) v = low_;
        if (v > high_ && v <= high_ + hair) v = high_;
      }
      values = snapped_;
    }
    WriteFault fault = WriteFault::kNone;
    if (scaling_.EncodeRow(values, bytes.data(), fault, true) != values.size()) RaiseWriteFault(fault);
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (std::isnan(values[i])) continue;
      ++lost.valid;
      if (bytes[i] != scaling_.MissingValue() || scaling_.IsValid(bytes[i])) continue;
      const auto beyond = scaling_.BeyondRange(scaling_.QuotientOf(values[i]).value);
      (beyond == PixelScaling::Beyond::kBelow ? lost.below : lost.above) += 1;
    }
  }

 private:
  PixelScaling scaling_;
  double relative_precision_;
  double low_ = 0, high_ = 0;
  std::vector<double> snapped_;
};

// The physical values of an 8-bit band's 256 stored bytes, and the byte
// of each value: under nearest and mode a resampled value is one of
// them. One byte whose value is missing (the nodata byte) marks the
// missing pixels; a band without one has no table.
class ByteValues {
 public:
  static std::optional<ByteValues> Of(const TiffBand& band, const Values& values) {
    if (band.IsFloat() || band.Bits() != 8) return std::nullopt;
    ByteValues table;
    for (int b = 0; b < 256; ++b)
      table.values_[static_cast<std::size_t>(b)] =
          band.Kind() == SampleKind::kSigned ? static_cast<std::int8_t>(b) : b;
    values.ToPhysical(table.values_);
    std::optional<std::uint8_t> missing;
    for (int b = 0; b < 256; ++b) {
      const double v = table.values_[static_cast<std::size_t>(b)];
      if (std::isnan(v)) {
        if (!missing) missing = static_cast<std::uint8_t>(b);
      } else {
        table.sorted_.push_back({v, static_cast<std::uint8_t>(b)});
      }
    }
    if (!missing) return std::nullopt;
    table.missing_ = *missing;
    std::sort(table.sorted_.begin(), table.sorted_.end());
    return table;
  }

  double Value(std::uint8_t byte) const { return values_[byte]; }
  // The byte of a value of the table or NaN.
  std::uint8_t Byte(double value) const {
    if (std::isnan(value)) return missing_;
    const auto at = std::lower_bound(sorted_.begin(), sorted_.end(),
                                     std::pair<double, std::uint8_t>{value, 0});
    if (at == sorted_.end() || at->first != value)
      throw Exception("a resampled value that no byte of the band holds");
    return at->second;
  }

 private:
  std::array<double, 256> values_{};
  std::vector<std::pair<double, std::uint8_t>> sorted_;
  std::uint8_t missing_ = 0;
};

std::optional<ValueRange> RangeOf(std::span<const double> values, std::optional<ValueRange> range) {
  for (const double v : values) {
    if (std::isnan(v)) continue;
    if (!range)
      range = ValueRange{v, v};
    else
      range->Include(ValueRange{v, v});
  }
  return range;
}

TIdaHeader TemplateHeader(const std::string& path) {
  return OpenImage(path)->HeaderRecord();
}

}  // namespace

ImportOutcome ImportGeoTiff(const std::string& input, const std::string& output,
                            const ImportOptions& options, const ImportProgress& progress) {
  RequireDifferentFiles(input, output);
  const ExtendedPrecision precision;
  TiffBand band(input, options.band);
  const FileGeoreference geo = ReadGeoreference(band);
  const Metadata metadata = ParseMetadata(band.MetadataText(), options.band - 1);
  Values values;
  if (const auto it = metadata.band_roles.find("scale"); it != metadata.band_roles.end())
    values.scale = NumberText(it->second).value_or(1);
  if (const auto it = metadata.band_roles.find("offset"); it != metadata.band_roles.end())
    values.offset = NumberText(it->second).value_or(0);
  if (const std::string nodata = band.NodataText(); !nodata.empty()) {
    values.nodata = NumberText(nodata);
    if (!values.nodata) throw FileError("the nodata value '" + nodata + "' is no number", input);
  }

  std::optional<TIdaHeader> written = WrittenHeader(metadata);
  if (written && !Agrees(*written, band, geo)) written.reset();

  ImportOutcome outcome;
  outcome.header_from_file = written.has_value();
  TIdaHeader& header = outcome.header;

  // The grid.
  if (!options.grid.empty()) {
    const TIdaHeader target = TemplateHeader(options.grid);
    CopyGrid(header, target);
    header.Rows = target.Rows;
    header.Columns = target.Columns;
    outcome.resampled = true;
  } else if (geo.ida) {
    if (band.Columns() > 32767 || band.Rows() > 32767)
      throw FileError(std::to_string(band.Columns()) + " x " + std::to_string(band.Rows()) +
                          " pixels are more than the 32767 a side an image holds; give --grid",
                      input);
    if (written) {
      CopyGrid(header, *written);
    } else {
      CopyGrid(header, *geo.ida);
      PlaceGrid(header, geo.grid, band.Columns(), band.Rows());
    }
    header.Rows = static_cast<std::int16_t>(band.Rows());
    header.Columns = static_cast<std::int16_t>(band.Columns());
  } else {
    outcome.resampled = true;
  }
  if (outcome.resampled && !(geo.grid.x_step > 0 && geo.grid.y_step > 0))
    throw FileError("a grid whose rows or columns run south or west cannot be resampled", input);
  if (outcome.resampled && options.grid.empty()) {
    const TIdaHeader grid = GeographicGridOver(geo, band.Columns(), band.Rows(), input);
    CopyGrid(header, grid);
    header.Rows = grid.Rows;
    header.Columns = grid.Columns;
  }

  BandSource source(band, geo, values);
  // The engine's cache is the one that holds the source's values.
  if (outcome.resampled) band.KeepBlocksForWindows(kSourceWindowRows);
  const std::int64_t rows = header.Rows, columns = header.Columns;
  // The output's rows of physical values, top to bottom, to `take`.
  const auto each_row = [&](const std::function<void(std::int64_t, std::span<const double>)>& take) {
    if (outcome.resampled) {
      try {
        ResampleOntoImage(source, header, options.resampling,
                          [&](std::int64_t row, std::span<const double> v) { take(row, v); });
      } catch (const FileError&) {
        throw;
      } catch (const Exception& e) {
        throw FileError(e.what(), input);
      }
    } else {
      std::vector<double> row(static_cast<std::size_t>(columns));
      for (std::int64_t r = 0; r < rows; ++r) {
        band.ReadStored(r, 0, row);
        values.ToPhysical(row);
        take(r, row);
      }
    }
  };

  // The scaling.
  ImportScaling scaling = options.scaling;
  if (scaling == ImportScaling::kFromFile && !written) scaling = ImportScaling::kFit;
  const std::uint64_t passes = scaling == ImportScaling::kFit ? 2 : 1;
  const std::uint64_t total = passes * static_cast<std::uint64_t>(rows);
  std::uint64_t done = 0;
  const auto advance = [&] {
    ++done;
    if (progress) progress(done, total);
  };
  const auto set_scaling = [&](double slope, double intercept) {
    header.Slope = Real48::FromValue(slope);
    header.Intercept = Real48::FromValue(intercept);
    header.Decimals = 0;
    if (header.Slope.Value() == 0) throw EZeroDivide();
    ApplyTypeDefaults(header);
  };
  const auto fit_to = [&](const std::optional<ValueRange>& range) {
    if (!range) throw FileError("no valid value to fit a scaling to", input);
    try {
      outcome.fit = FitScaling(*range, FitStep::kRound);
    } catch (const Exception& e) {
      throw FileError(std::string("no scaling fits its values: ") + e.what(), input);
    }
    set_scaling(outcome.fit->slope, outcome.fit->intercept);
  };
  // A fit of values resampled by nearest or mode from an 8-bit band
  // resamples once: the output's file holds each pixel's stored byte
  // while the range is gathered, then the bytes of the fitted scaling
  // replace them. The values, and so the scaling and the bytes, are those
  // of a first pass for the range and a second to write. Other values are
  // resampled twice (a file of them as doubles would be 8 bytes a pixel).
  std::optional<ByteValues> byte_values;
  if (scaling == ImportScaling::kFit && outcome.resampled &&
      (options.resampling == Resampling::kNearest || options.resampling == Resampling::kMode))
    byte_values = ByteValues::Of(band, values);
  switch (scaling) {
    case ImportScaling::kFromFile:
      CopyScaling(header, *written);
      break;
    case ImportScaling::kLike:
      CopyScaling(header, TemplateHeader(options.like));
      break;
    case ImportScaling::kGiven:
    case ImportScaling::kFit:
      header.ImageType = 200;
      if (scaling == ImportScaling::kGiven) {
        set_scaling(options.slope, options.intercept);
      } else if (byte_values) {
        // Fitted once the values are written (below); a slope the header
        // check takes until then.
        set_scaling(1, 0);
      } else {
        std::optional<ValueRange> range;
        each_row([&](std::int64_t, std::span<const double> v) {
          range = RangeOf(v, range);
          advance();
        });
        fit_to(range);
      }
      break;
  }

  NewImageOptions write_options;
  write_options.keep_title = options.keep_title;
  if (options.keep_title) {
    const std::string description = band.Description();
    header.Title = description.empty() && written ? written->Title : TitleOf(description);
  }

  // A band of the bytes ida2tiff wrote, under the scaling they were
  // written with, goes back byte for byte.
  const bool raw_copy = written && !outcome.resampled && band.Kind() == SampleKind::kUnsigned &&
                        band.Bits() == 8 && SameScaling(header, *written);
  // The header goes out as given (the one ida2tiff recorded holds the
  // fields as its file held them); the bytes are those a reader of it
  // sees, under its type's defaults.
  TIdaHeader as_read = header;
  ApplyTypeDefaults(as_read);
  // float32's rounding: half a unit in the last of its 24 bits.
  const double float32_rounding = band.IsFloat() && band.Bits() == 32 ? std::ldexp(1.0, -24) : 0;
  WriteNewImage(
      output, header,
      [&](TFile& file) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(columns));
        if (byte_values) {
          std::optional<ValueRange> range;
          each_row([&](std::int64_t r, std::span<const double> v) {
            range = RangeOf(v, range);
            for (std::size_t i = 0; i < v.size(); ++i) bytes[i] = byte_values->Byte(v[i]);
            file.WriteAllAt(kHeaderSize + r * columns, bytes.data(), bytes.size());
            advance();
          });
          fit_to(range);
          std::array<std::uint8_t, kHeaderSize> block{};
          file.ReadAt(0, block.data(), block.size());
          TIdaHeader fitted = DecodeHeader(block);
          CopyScaling(fitted, header);
          const auto encoded = EncodeHeaderBlock(fitted);
          file.WriteAllAt(0, encoded.data(), encoded.size());
          RowEncoder encoder(header, float32_rounding);
          std::vector<double> row(static_cast<std::size_t>(columns));
          for (std::int64_t r = 0; r < rows; ++r) {
            const std::int64_t at = kHeaderSize + r * columns;
            if (file.ReadAt(at, bytes.data(), bytes.size()) != bytes.size())
              throw FileError("the output's rows cannot be read back", output);
            for (std::size_t i = 0; i < row.size(); ++i) row[i] = byte_values->Value(bytes[i]);
            encoder.Encode(row, bytes, outcome.lost);
            file.WriteAllAt(at, bytes.data(), bytes.size());
            advance();
          }
          return;
        }
        RowEncoder encoder(as_read, float32_rounding);
        if (raw_copy) {
          std::vector<double> stored(static_cast<std::size_t>(columns));
          PixelScaling check;
          check.Reset(as_read);
          for (std::int64_t r = 0; r < rows; ++r) {
            band.ReadStored(r, 0, stored);
            for (std::size_t i = 0; i < stored.size(); ++i) {
              const bool missing = values.nodata && stored[i] == *values.nodata;
              bytes[i] = missing ? as_read.MissingValue : static_cast<std::uint8_t>(stored[i]);
              if (!missing && check.IsValid(bytes[i])) ++outcome.lost.valid;
            }
            file.WriteAllAt(kHeaderSize + r * columns, bytes.data(), bytes.size());
            advance();
          }
          return;
        }
        each_row([&](std::int64_t r, std::span<const double> v) {
          encoder.Encode(v, bytes, outcome.lost);
          file.WriteAllAt(kHeaderSize + r * columns, bytes.data(), bytes.size());
          advance();
        });
      },
      write_options);
  if (!options.keep_title) header.Title = CreditTitle(LocalYear());
  return outcome;
}

std::string ImportLossNote(const ImportOutcome& outcome, const std::string& output) {
  TConversionOutcome conversion;
  conversion.lost = outcome.lost;
  return LostPixelsNote(conversion, output);
}

}  // namespace pentrel
