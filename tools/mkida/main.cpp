// mkida: writes an IDA sample image. By default an NDVI-like image of type 6
// on a Lambert azimuthal equal-area grid centred on Europe (52° N, 10° E,
// 1000 m cells) with a few missing pixels. Rows are computed and written one
// at a time, so an image of any size needs one row of memory. Exit status 0
// when the image is written, 1 when it cannot be, 2 for a usage error.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "support/command_line.h"
#include "support/interruption.h"
#include "support/standard_output.h"
#include "pentrel/format/catalogue.h"
#include "pentrel/format/header.h"
#include "pentrel/format/windows1252.h"
#include "pentrel/platform/errors.h"
#include "pentrel/platform/file.h"
#include "pentrel/platform/replacement.h"

namespace {

using pentrel::Real48;
using pentrel::TIdaHeader;

struct Options {
  std::string output;
  int type = 6;
  int projection = 6;
  int rows = 300;
  int columns = 400;
  std::string pattern = "ndvi";
  double missing_fraction = 0.05;
  std::uint64_t seed = 1;
  double slope = 0.01;  // type 200 only: the others take their type's scaling
  double intercept = -1.0;
  std::string title = "Pentrel sample";  // UTF-8 as typed; the header holds Windows-1252
};

// Where each projection puts the grid: the origin, the cell size in the
// projection's map units and the standard parallels.
struct Grid {
  double center_lat, center_lon, cell, parallel1, parallel2;
};

Grid GridFor(int projection) {
  switch (projection) {
    case 2:
      return {0, 0, 0.001, 0, 0};  // Hammer, normalised plane units
    case 3:
      return {52, 10, 0.01, 0, 0};  // degrees
    case 4:
      return {52, 10, 1, 35, 65};  // Lambert conformal conic, km
    case 5:
      return {0, 0, 0.005, 0, 0};  // geostationary, degrees of view
    case 6:
      return {52, 10, 1000, 0, 0};  // Lambert azimuthal equal-area, m
    case 8:
      return {52, 10, 1000, 43, 62};  // Albers equal-area conic, m
    case 9:
      return {0, 0, 1000, 0, 0};  // Goode homolosine, m
    default:
      return {0, 0, 1, 0, 0};  // no mapping
  }
}

// The header with the type's own scaling, as readers of the image apply it.
TIdaHeader MakeHeader(const Options& o) {
  TIdaHeader h;
  h.ImageType = static_cast<std::uint8_t>(o.type);
  h.Projection = static_cast<std::uint8_t>(o.projection);
  h.Rows = static_cast<std::int16_t>(o.rows);
  h.Columns = static_cast<std::int16_t>(o.columns);
  std::string title = pentrel::Utf8ToWindows1252(o.title);
  title.resize(h.Title.size(), ' ');
  std::memcpy(h.Title.data(), title.data(), h.Title.size());
  const Grid g = GridFor(o.projection);
  h.CenterLat = Real48::FromValue(g.center_lat);
  h.CenterLon = Real48::FromValue(g.center_lon);
  // The grid's middle lies on the origin; y grows upwards.
  h.RefColumn = Real48::FromValue((o.columns - 1) / 2.0);
  h.RefRow = Real48::FromValue((o.rows - 1) / 2.0);
  h.CellWidth = Real48::FromValue(g.cell);
  h.CellHeight = Real48::FromValue(g.cell);
  h.Parallel1 = Real48::FromValue(g.parallel1);
  h.Parallel2 = Real48::FromValue(g.parallel2);
  h.Slope = Real48::FromValue(o.slope);
  h.Intercept = Real48::FromValue(o.intercept);
  pentrel::ApplyTypeDefaults(h);
  return h;
}

// A small fast generator (splitmix64); the same seed gives the same image.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

 private:
  std::uint64_t state_;
};

// Writes the rows of the raster. `ndvi`: smooth vegetation fields with lakes,
// quantised under the header's scaling; `ramp`: raw values 0, 1, ..., 255
// over and over, row after row; `random`: any raw value 0 .. 255.
class RowMaker {
 public:
  RowMaker(const Options& o, const TIdaHeader& h)
      : o_(o),
        h_(h),
        random_(o.seed),
        missing_threshold_(static_cast<std::uint64_t>(o.missing_fraction * 4294967296.0)) {
    const double two_pi = 2 * std::numbers::pi;
    for (int c = 0; c < o.columns; ++c) {
      const double u = static_cast<double>(c) / std::max(o.columns, 1);
      column_wave_.push_back(std::sin(two_pi * 1.5 * u));
      column_trend_.push_back(0.15 * std::cos(two_pi * 0.7 * u));
    }
  }

  void Fill(int r, std::vector<std::uint8_t>& row) {
    const double v = static_cast<double>(r) / std::max(o_.rows, 1);
    const double row_wave = std::cos(2 * std::numbers::pi * 1.2 * v);
    const double row_trend = 0.1 * std::sin(2 * std::numbers::pi * 0.4 * v);
    const double slope = h_.Slope.Value();
    const double intercept = h_.Intercept.Value();
    for (int c = 0; c < o_.columns; ++c) {
      const std::uint64_t bits = random_.Next();
      std::uint8_t raw;
      if (o_.pattern == "ramp") {
        raw = static_cast<std::uint8_t>((static_cast<long long>(r) * o_.columns + c) % 256);
      } else if (o_.pattern == "random") {
        raw = static_cast<std::uint8_t>(bits >> 56);
      } else {
        const double wave = column_wave_[static_cast<std::size_t>(c)] * row_wave;
        const double noise = (static_cast<double>((bits >> 8) & 0xFFFF) / 65536.0 - 0.5) * 0.06;
        const double ndvi =
            wave < -0.8
                ? -0.15 + noise
                : 0.4 + 0.3 * wave + column_trend_[static_cast<std::size_t>(c)] + row_trend + noise;
        const double q = std::nearbyint((ndvi - intercept) / slope);
        raw = static_cast<std::uint8_t>(
            std::clamp(q, static_cast<double>(h_.MinValue), static_cast<double>(h_.MaxValue)));
      }
      if ((bits & 0xFFFFFFFFull) < missing_threshold_) raw = h_.MissingValue;
      row[static_cast<std::size_t>(c)] = raw;
    }
  }

 private:
  const Options& o_;
  const TIdaHeader& h_;
  Random random_;
  std::uint64_t missing_threshold_;
  std::vector<double> column_wave_, column_trend_;
};

// Accepts the codes of one of the header's catalogues.
CLI::Validator InCatalogue(bool (*valid)(int), const std::string& what) {
  return CLI::Validator(
      [valid, what](std::string& text) {
        int code = -1;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), code);
        const bool whole = error == std::errc() && end == text.data() + text.size();
        return whole && valid(code) ? std::string() : "not a catalogued " + what + " code: " + text;
      },
      "", what);
}

int Write(const Options& o) {
  if (o.slope == 0) {
    std::fprintf(stderr, "mkida: the slope must not be 0\n");
    return 1;
  }
  const TIdaHeader header = MakeHeader(o);
  // Through the core's file replacement: the path holds its old file until
  // the whole image is written; devices and FIFOs are refused.
  try {
    pentrel::ReplaceFileWith(o.output, [&](const std::string& temporary_path) {
      pentrel::TFile file(temporary_path, pentrel::TFile::Mode::kWrite);
      const auto block = pentrel::EncodeHeaderBlock(header);
      file.WriteAllAt(0, block.data(), block.size());
      RowMaker maker(o, header);
      std::vector<std::uint8_t> row(static_cast<std::size_t>(o.columns));
      std::int64_t at = static_cast<std::int64_t>(block.size());
      for (int r = 0; r < o.rows; ++r) {
        maker.Fill(r, row);
        file.WriteAllAt(at, row.data(), row.size());
        at += static_cast<std::int64_t>(row.size());
      }
      file.Close();
    });
  } catch (const pentrel::EInOutError& e) {
    const std::string text = e.what();
    std::fprintf(stderr, "mkida: %s%s\n",
                 text.starts_with(o.output + ": ") ? "" : (o.output + ": ").c_str(), text.c_str());
    return 1;
  }
  std::printf("mkida: wrote %s: type %d, projection %d, %d rows x %d columns, pattern %s\n",
              o.output.c_str(), o.type, o.projection, o.rows, o.columns, o.pattern.c_str());
  return 0;
}

constexpr const char* kHelp =
    R"(Usage: mkida [OPTIONS] OUTPUT

Writes an IDA sample image to OUTPUT: a 512-byte header and one byte per
pixel, one row at a time. By default an NDVI-like image of type 6 on a
Lambert azimuthal equal-area grid over Europe.

Options:
  --type T             image type code (6): 0, 1, 6, 10, 11, 12, 13, 14, 100,
                       101, 106, 110, 111, 112, 113, 114 or 200
  --projection P       projection code (6): 0 or 7 none, 2 Hammer, 3
                       latitude/longitude grid, 4 Lambert conformal conic, 5
                       geostationary, 6 Lambert azimuthal equal-area, 8 Albers
                       equal-area conic, 9 Goode homolosine
  --rows R             number of rows, 0 to 32767 (300)
  --columns C          number of columns, 0 to 32767 (400)
  --pattern NAME       ndvi (fields and lakes), ramp (raw 0 .. 255 over and
                       over) or random (ndvi)
  --missing-fraction F share of pixels set to the missing value, 0 to 1 (0.05)
  --seed S             seed of the noise and the missing pixels (1)
  --slope S            slope written for type 200 (0.01); other types keep
                       their own scaling
  --intercept I        intercept written for type 200 (-1)
  --title T            title, written in Windows-1252 and cut to 80
                       characters ("Pentrel sample")
  -h, --help           print this help
  --version            print the version

Exit status: 0 written, 1 not written, 2 usage error.
)";

}  // namespace

static int Run(int argc, char** argv) {
  Options o;
  CLI::App app{"", "mkida"};
  pentrel::tools::SetHelpText(app, kHelp);
  pentrel::tools::AddVersionFlag(app);
  // The help is the text above: the options carry no texts of their own.
  app.add_option("OUTPUT", o.output)->required();
  app.add_option("--type", o.type)
      ->transform(pentrel::tools::DecimalInteger())
      ->check(InCatalogue(pentrel::IsValidImageType, "image type"));
  app.add_option("--projection", o.projection)
      ->transform(pentrel::tools::DecimalInteger())
      ->check(InCatalogue(pentrel::IsValidProjection, "projection"));
  app.add_option("--rows", o.rows)
      ->transform(pentrel::tools::DecimalInteger())
      ->check(CLI::Range(0, 32767));
  app.add_option("--columns", o.columns)
      ->transform(pentrel::tools::DecimalInteger())
      ->check(CLI::Range(0, 32767));
  app.add_option("--pattern", o.pattern)->check(CLI::IsMember({"ndvi", "ramp", "random"}));
  app.add_option("--missing-fraction", o.missing_fraction)->check(CLI::Range(0.0, 1.0));
  app.add_option("--seed", o.seed)->transform(pentrel::tools::DecimalInteger());
  app.add_option("--slope", o.slope);
  app.add_option("--intercept", o.intercept);
  app.add_option("--title", o.title);
  if (const auto exit = pentrel::tools::ParseCommandLine(app, argc, argv)) return *exit;
  try {
    pentrel::Utf8ToWindows1252(o.title);
  } catch (const pentrel::Exception& e) {
    return pentrel::tools::UsageError(app, std::string("--title: ") + e.what());
  }
  try {
    return Write(o);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mkida: %s\n", e.what());
    return 1;
  }
}

int main(int argc, char** argv) {
  pentrel::tools::PrepareStandardStreams();
  pentrel::tools::EndCleanlyOnSignals();
  pentrel::tools::Utf8Argv arguments(argc, argv);
  return pentrel::tools::FinishStandardOutput("mkida", Run(arguments.Count(), arguments.Values()));
}
