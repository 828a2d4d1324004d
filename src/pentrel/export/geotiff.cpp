// The export's steps in order: the input checked, the levels written into
// a TIFF file (tiff_file.cpp) with their tiles (levels.cpp) and the
// georeferencing of the first (geokeys.cpp), the file put in place.
#include "pentrel/export/geotiff.h"

#include <tiffio.h>

#include <algorithm>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "pentrel/export/geokeys.h"
#include "pentrel/export/levels.h"
#include "pentrel/export/resampled_bands.h"
#include "pentrel/export/tiff_file.h"
#include "pentrel/image/idaimg.h"
#include "pentrel/image/scaling.h"
#include "pentrel/platform/file.h"
#include "pentrel/platform/replacement.h"
#include "pentrel/projection/coordinate_system.h"
#include "pentrel/resample/ida_raster.h"
#include "pentrel/resample/resampler.h"

namespace pentrel {

namespace {

// The byte that stands for a missing pixel in the raw values: the missing
// value where it lies outside the valid range, else the lowest byte that
// does; nothing where every byte is valid (types 0 and 100, whose missing
// value 0 is a valid byte: no pixel of theirs is missing).
std::optional<std::uint8_t> RawNodata(const TIdaHeader& h) {
  const auto valid = [&](int b) { return b >= h.MinValue && b <= h.MaxValue; };
  if (!valid(h.MissingValue)) return h.MissingValue;
  for (int b = 0; b < 256; ++b)
    if (!valid(b)) return static_cast<std::uint8_t>(b);
  return std::nullopt;
}

// The output of each raw byte under the header's scaling and valid range.
ByteValues ValuesOf(const TIdaHeader& h) {
  PixelScaling scaling;
  scaling.Reset(h);
  ByteValues v;
  // Without a missing byte the tiles' parts beyond the image take the
  // missing value; no pixel of the image is changed.
  v.raw_fill = RawNodata(h).value_or(h.MissingValue);
  const auto& physical = scaling.MarkedReadTable();
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    v.raw[byte] = scaling.IsValid(byte) ? byte : v.raw_fill;
    v.physical[byte] = static_cast<float>(physical[byte]);
  }
  return v;
}

// `text` as XML character data: the five characters that XML gives a
// meaning escaped, and the control characters XML 1.0 cannot hold (all
// below a blank but tab, line feed and carriage return) as blanks.
std::string XmlText(const std::string& text) {
  std::string xml;
  for (const char c : text) {
    switch (c) {
      case '&': xml += "&amp;"; break;
      case '<': xml += "&lt;"; break;
      case '>': xml += "&gt;"; break;
      case '"': xml += "&quot;"; break;
      case '\'': xml += "&apos;"; break;
      default:
        xml += static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r' ? ' ' : c;
    }
  }
  return xml;
}

}  // namespace

std::string TitleDescription(const TIdaHeader& record) {
  std::string title = TitleText(record);
  std::replace(title.begin(), title.end(), '\0', ' ');
  return title;
}

std::string TiffMetadata(const TIdaHeader& record, const TIdaHeader& current, TiffValues values) {
  std::string text = "<GDALMetadata>\n";
  for (const auto& field : HeaderFields()) {
    const THeaderValue value = HeaderFieldValue(record, field);
    std::string item;
    if (const auto* number = std::get_if<int>(&value)) {
      item = std::to_string(*number);
    } else if (const auto* real = std::get_if<double>(&value)) {
      item = HeaderRealText(*real);
    } else {
      item = XmlText(TitleDescription(record));
    }
    text += "  <Item name=\"" + std::string(field.name) + "\">" + item + "</Item>\n";
  }
  if (values == TiffValues::kRaw) {
    text += "  <Item name=\"SCALE\" sample=\"0\" role=\"scale\">" +
            HeaderRealText(current.Slope.Value()) +
            "</Item>\n  <Item name=\"OFFSET\" sample=\"0\" role=\"offset\">" +
            HeaderRealText(current.Intercept.Value()) + "</Item>\n";
  }
  return text + "</GDALMetadata>";
}

std::string NodataText(const TIdaHeader& h, TiffValues values) {
  if (values == TiffValues::kPhysical) return "nan";
  const auto byte = RawNodata(h);
  return byte ? std::to_string(*byte) : std::string();
}

GeoTiffOutcome ExportGeoTiff(const std::string& input, const std::string& output,
                             const GeoTiffOptions& options, const ExportProgress& progress) {
  // The input first: a valid image whose file holds all its pixels.
  const auto image = OpenImage(input);
  // The header as the file holds it goes into the metadata, so that the
  // import gives back the same bytes.
  const TIdaHeader& record = image->StoredHeader();
  const TIdaHeader h = image->Current();
  if (h.Rows <= 0 || h.Columns <= 0)
    throw FileError("An image without pixels cannot be written as TIFF", input);
  std::optional<BandReader> reader;
  OnFile(input, [&] { reader.emplace(input, h); });
  if (SameExistingFile(input, output))
    throw FileError("Ouput file and input file should be different", output);

  std::optional<CoordinateSystem> cs;
  // With a system to resample onto: the image as a raster and the grid
  // covering it there.
  std::optional<IdaRasterSource> raster;
  std::optional<GridGeometry> grid;
  std::optional<ResampledBands> resampled;
  if (!options.to.empty() && options.to != "EPSG:4326" && options.to != "EPSG:3857")
    throw FileError("Images are resampled onto EPSG:4326 or EPSG:3857 only, not " + options.to,
                    output);
  try {
    // The keys and the PROJ string say it all: no WKT text.
    cs = CoordinateSystemOf(h, WktText::kWithout);
    if (!options.to.empty()) {
      raster.emplace(input);
      grid = GridCoveringImage(h, options.to);
      resampled.emplace(*raster, *grid, options.resampling, h);
    }
  } catch (const FileError&) {
    throw;
  } catch (const Exception& e) {
    throw FileError(e.what(), input);
  }
  BandSource& source = resampled ? static_cast<BandSource&>(*resampled) : *reader;

  const Layout full{options.values, options.compression,
                    grid ? static_cast<std::uint32_t>(grid->columns)
                         : static_cast<std::uint32_t>(h.Columns),
                    grid ? static_cast<std::uint32_t>(grid->rows) : static_cast<std::uint32_t>(h.Rows)};
  const auto levels = LevelsOf(full.width, full.height, options.cloud_optimized);
  const ByteValues values = ValuesOf(h);
  const std::string nodata = NodataText(h, options.values);
  std::uint64_t total_rows = 0, done_rows = 0;
  for (const auto& l : levels) total_rows += l.height;
  const auto advance = [&](std::uint32_t rows) {
    done_rows += rows;
    if (progress) progress(done_rows, total_rows);
  };

  RegisterTags();
  try {
    TFileReplacement replacement(ReplacementTarget(output));
    {
      TiffFile tif(replacement.TemporaryPath(), NeedsBigTiff(levels, options.values));
      TIFF* t = tif.get();
      for (std::size_t i = 0; i < levels.size(); ++i) {
        Layout layout = full;
        layout.width = levels[i].width;
        layout.height = levels[i].height;
        SetImageTags(tif, layout, i > 0, nodata);
        if (i == 0) {
          tif.Check(TIFFSetField(t, TIFFTAG_SOFTWARE, "Pentrel ida2tiff"), "software");
          const std::string metadata = TiffMetadata(record, h, options.values);
          tif.Check(TIFFSetField(t, kMetadataTag, metadata.c_str()), "metadata");
          if (const std::string title = TitleDescription(record); !title.empty())
            tif.Check(TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, title.c_str()), "title");
          if (grid) {
            WriteGridGeoreference(tif, *grid);
          } else if (cs) {
            WriteGeoreference(tif, h, *cs);
          }
        }
        if (!options.cloud_optimized) break;
        // Every directory now, the pixel data after them.
        tif.Check(TIFFDeferStrileArrayWriting(t), "tile offsets cannot be deferred");
        tif.Check(TIFFWriteCheck(t, 1, "ida2tiff"), "directory check");
        tif.Check(TIFFWriteDirectory(t), "directory cannot be written");
      }
      if (options.cloud_optimized) {
        // The tile offset and byte count arrays of every directory next,
        // still before any pixel data, so that a reader gets the whole
        // index from the file's first bytes; each array is rewritten in
        // its place once its level's tiles are written.
        for (std::size_t i = 0; i < levels.size(); ++i) {
          tif.Check(TIFFSetDirectory(t, static_cast<tdir_t>(i)), "directory cannot be read");
          tif.Check(TIFFForceStrileArrayWriting(t), "tile offsets cannot be written");
        }
        // The smallest overview first, the full image last.
        for (std::size_t i = levels.size(); i-- > 0;) {
          tif.Check(TIFFSetDirectory(t, static_cast<tdir_t>(i)), "directory cannot be read");
          Layout layout = full;
          layout.width = levels[i].width;
          layout.height = levels[i].height;
          WriteLevel(tif, source, levels[i], layout, values, options.threads, advance);
          tif.Check(TIFFForceStrileArrayWriting(t), "tile offsets cannot be written");
        }
      } else {
        WriteLevel(tif, source, levels[0], full, values, options.threads, advance);
      }
      tif.Close();
    }
    replacement.Commit();
  } catch (const FileError&) {
    // The input's errors name it; the rest concern the output.
    RaiseConcerning(output);
  } catch (const Exception& e) {
    throw FileError(e.what(), output);
  }
  GeoTiffOutcome outcome;
  outcome.georeferenced = cs.has_value();
  outcome.overviews = static_cast<int>(levels.size()) - 1;
  outcome.width = full.width;
  outcome.height = full.height;
  return outcome;
}

}  // namespace pentrel
