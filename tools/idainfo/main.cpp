// idainfo: shows what the system knows about IDA images: whether each is a
// sound image (a header the catalogues accept and a file that holds every
// pixel it promises) or a damaged one and why, its header, its extent, the
// longitude and latitude of pixel positions given on the command line, and
// on request the statistics of its pixels, what a conversion to a new
// scaling would do to them, a quick-look picture, and the coordinate system
// of the map for other software. --check reports only the damaged and
// unreadable files of a list, then the counts.
//
//   idainfo [--json] [--crs] [--stats] [--plan SLOPE INTERCEPT] [--png OUT] FILE...
//           [COLUMN ROW]...
//   idainfo --check FILE...
//
// Exit status 0 for valid images, 3 when a file is damaged (its header is
// still shown), 1 when a file or its pixels cannot be read or the picture
// cannot be written, 2 for a usage error as in every program. With several
// files the first of 1, 3, 0 in that order.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>
#include <variant>

#include "support/command_line.h"
#include "fit_report.h"
#include "series_check.h"
#include "support/interruption.h"
#include "support/json_text.h"
#include "support/standard_output.h"
#include "pentrel/analysis/analysis.h"
#include "pentrel/conversion/conversion.h"
#include "pentrel/format/real48.h"
#include "pentrel/image/check.h"
#include "pentrel/image/idaimg.h"
#include "pentrel/image/scaling.h"
#include "pentrel/format/catalogue.h"
#include "pentrel/platform/errors.h"
#include "pentrel/platform/text.h"
#include "pentrel/projection/coordinate_system.h"
#include "pentrel/projection/projection.h"
#include "support/plan_json.h"
#include "support/png_file.h"
#include "support/terminal_text.h"

namespace {

using pentrel::TIdaHeader;
using pentrel::TIdaImg;
using Json = nlohmann::ordered_json;

using pentrel::tools::EscapeForTerminal;

constexpr int kExitValid = 0;
constexpr int kExitUnreadable = 1;
constexpr int kExitInvalid = 3;

// A header real, or a value at the header's precision, for a person: the
// shortest decimal that reads back to the same Real48.
std::string Real48Text(const pentrel::Real48& value) { return pentrel::Real48Text(value, '.'); }
std::string Real48Text(double value) { return pentrel::Real48Text(value, '.'); }

// A position typed on the command line, as a person typed it: 15
// significant digits, general format.
std::string Real(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

// A statistic of physical values for a person. The values come from header
// reals of 40 significant bits, about 12 decimal digits: 12 significant
// digits show what the header holds and none of the noise of its rounding.
std::string Statistic(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.12g", value);
  return text;
}

struct TPixel {
  double column = 0;
  double row = 0;
  pentrel::PixelPlace place;  // the position, or why there is none
  std::string error;          // the error's text where mapping failed
};

std::vector<TPixel> MapPixels(const TIdaImg& img, const std::vector<double>& positions) {
  std::vector<TPixel> pixels;
  for (std::size_t i = 0; i + 1 < positions.size(); i += 2) {
    TPixel p;
    p.column = positions[i];
    p.row = positions[i + 1];
    try {
      p.place = img.LocatePixel(p.column, p.row);
    } catch (const pentrel::Exception& e) {
      p.error = e.what();
    }
    pixels.push_back(p);
  }
  return pixels;
}

// Why the image has no extent, or nothing when it has one or has none to
// have (no projection, no pixels).
std::optional<std::string> ExtentUnavailable(const TIdaImg& img) {
  if (img.Status() != pentrel::TImgStatus::imgValid) return "not a valid image";
  if (!img.ExtentError().empty()) return img.ExtentError();
  return std::nullopt;
}

void PrintText(const std::string& file, const TIdaImg& img, const pentrel::TImageCheck& check) {
  const TIdaHeader& h = img.HeaderRecord();
  std::printf("File:         %s\n", EscapeForTerminal(file).c_str());
  std::printf("Status:       %s\n", check.Sound() ? "valid" : "damaged");
  for (const auto& problem : check.problems) std::printf("Problem:      %s\n", problem.c_str());
  for (const auto& note : check.notes) std::printf("Note:         %s\n", note.c_str());
  std::printf("Image type:   %d\n", h.ImageType);
  // A code the catalogue lacks is said to be so, not given a name.
  std::printf("Projection:   %d (%s)\n", h.Projection,
              pentrel::IsValidProjection(h.Projection) ? pentrel::ProjectionName(h.Projection)
                                                       : "not in the catalogue");
  std::printf("Rows:         %d\n", h.Rows);
  std::printf("Columns:      %d\n", h.Columns);
  std::printf("Title:        %s\n", EscapeForTerminal(pentrel::TitleText(h)).c_str());
  const struct {
    const char* name;
    const pentrel::Real48& value;
  } reals[] = {{"CenterLat", h.CenterLat}, {"CenterLon", h.CenterLon}, {"RefColumn", h.RefColumn},
               {"RefRow", h.RefRow},       {"CellWidth", h.CellWidth}, {"CellHeight", h.CellHeight},
               {"Parallel1", h.Parallel1}, {"Parallel2", h.Parallel2}};
  for (const auto& r : reals)
    std::printf("%-13s %s\n", (std::string(r.name) + ":").c_str(), Real48Text(r.value).c_str());
  std::printf("Valid range:  %d .. %d\n", h.MinValue, h.MaxValue);
  std::printf("Missing:      %d\n", h.MissingValue);
  std::printf("Slope:        %s\n", Real48Text(h.Slope).c_str());
  std::printf("Intercept:    %s\n", Real48Text(h.Intercept).c_str());
  std::printf("Decimals:     %d\n", h.Decimals);
  if (const auto reason = ExtentUnavailable(img)) {
    std::printf("Extent:       unavailable (%s)\n", EscapeForTerminal(*reason).c_str());
  } else if (!img.HasExtent()) {
    std::printf("Extent:       none\n");
  } else {
    std::printf("Pixel size:   %.9g km\n", static_cast<double>(img.PixelSizeKm()));
    std::printf("Longitude:    %s .. %s\n", Real48Text(img.MinLon()).c_str(),
                Real48Text(img.MaxLon()).c_str());
    std::printf("Latitude:     %s .. %s\n", Real48Text(img.MinLat()).c_str(),
                Real48Text(img.MaxLat()).c_str());
  }
}

void PrintPixelText(const TPixel& p) {
  std::printf("Pixel %s, %s: ", Real(p.column).c_str(), Real(p.row).c_str());
  if (!p.error.empty()) {
    std::printf("error: %s\n", EscapeForTerminal(p.error).c_str());
  } else if (!p.place.position) {
    std::printf("no position (%s)\n", p.place.reason.c_str());
  } else {
    std::printf("longitude %s, latitude %s\n", Real48Text(p.place.position->longitude).c_str(),
                Real48Text(p.place.position->latitude).c_str());
  }
}

// Every header field by its name in the format, in the file's order.
Json HeaderJson(const TIdaHeader& h) {
  Json header = Json::object();
  for (const auto& field : pentrel::HeaderFields())
    std::visit([&](const auto& value) { header[field.name] = value; },
               pentrel::HeaderFieldValue(h, field));
  return header;
}

Json ReportJson(const std::string& file, const TIdaImg& img, const pentrel::TImageCheck& check,
                const std::vector<TPixel>& pixels) {
  Json report;
  report["file"] = file;
  report["status"] = check.Sound() ? "valid" : "damaged";
  report["error"] = nullptr;
  report["problems"] = check.problems;
  report["notes"] = check.notes;
  report["header"] = HeaderJson(img.HeaderRecord());
  if (const auto reason = ExtentUnavailable(img)) {
    report["extent"] = nullptr;
    report["extent_error"] = *reason;
  } else if (!img.HasExtent()) {
    report["extent"] = nullptr;
    report["extent_error"] = nullptr;
  } else {
    report["extent"] = Json{{"PixelSizeKm", static_cast<double>(img.PixelSizeKm())},
                            {"MinLat", img.MinLat()},
                            {"MaxLat", img.MaxLat()},
                            {"MinLon", img.MinLon()},
                            {"MaxLon", img.MaxLon()}};
    report["extent_error"] = nullptr;
  }
  Json list = Json::array();
  for (const auto& p : pixels) {
    Json entry{{"column", p.column}, {"row", p.row}};
    if (!p.error.empty()) {
      entry["error"] = p.error;
    } else if (!p.place.position) {
      entry["lon"] = nullptr;
      entry["lat"] = nullptr;
      entry["no_position"] = p.place.reason;
    } else {
      entry["lon"] = p.place.position->longitude;
      entry["lat"] = p.place.position->latitude;
    }
    list.push_back(entry);
  }
  report["pixels"] = list;
  return report;
}

// --- coordinate system -----------------------------------------------------

// The coordinate system of a valid image's map, nothing for a code without
// a map, or why it is unavailable.
struct TCrs {
  std::optional<pentrel::CoordinateSystem> system;
  std::string error;
};

TCrs CrsOf(const TIdaImg& img) {
  TCrs crs;
  if (img.Status() != pentrel::TImgStatus::imgValid) {
    crs.error = "not a valid image";
    return crs;
  }
  try {
    crs.system = pentrel::CoordinateSystemOf(img.HeaderRecord());
  } catch (const pentrel::Exception& e) {
    crs.error = e.what();
  }
  return crs;
}

void PrintCrsText(const TCrs& crs) {
  if (!crs.error.empty()) {
    std::printf("CRS:          unavailable (%s)\n", EscapeForTerminal(crs.error).c_str());
  } else if (!crs.system) {
    std::printf("CRS:          none (the projection code has no map)\n");
  } else {
    std::printf("CRS:          %s\n", crs.system->proj.c_str());
    // A build without PROJ has no WKT text.
    if (crs.system->wkt.empty()) {
      std::printf("WKT:          none (this build has no PROJ to write it)\n");
    } else {
      std::printf("WKT:\n%s\n", crs.system->wkt.c_str());
    }
  }
}

void AddCrsJson(const TCrs& crs, Json& report) {
  if (!crs.error.empty()) {
    report["crs"] = nullptr;
    report["crs_error"] = crs.error;
    return;
  }
  if (!crs.system) {
    report["crs"] = nullptr;
    return;
  }
  const auto& cs = *crs.system;
  report["crs"] = Json{{"proj", cs.proj},
                       {"wkt", cs.wkt.empty() ? Json(nullptr) : Json(cs.wkt)},
                       {"units", cs.geographic ? "degree" : "metre"},
                       {"origin", {cs.x_origin, cs.y_origin}},
                       {"step", {cs.x_step, cs.y_step}}};
}

// --- statistics, plan and quick-look ----------------------------------------

struct TOptions {
  bool json = false;
  bool check = false;
  bool verbose = false;
  bool crs = false;
  bool stats = false;
  std::vector<std::string> plan;  // SLOPE INTERCEPT as typed
  std::string png;
  int png_side = 1024;
  std::vector<std::string> files;
  std::vector<double> positions;
  pentrel::tools::FitRequest fit;
};

// What --stats, --plan and --png found for one image.
struct TAnalysis {
  std::optional<pentrel::TImageStats> stats;
  pentrel::TRawHistogram histogram{};
  std::string read_error;  // why the pixels could not be counted
  std::optional<pentrel::TScalingPlan> plan;
  std::string plan_error;
  int status = kExitValid;
};

TAnalysis Analyse(const TOptions& o, TIdaImg& img) {
  TAnalysis a;
  if (!o.stats && o.plan.empty() && !o.fit.fit) return a;
  try {
    a.histogram = pentrel::ReadHistogram(img);
    a.stats = pentrel::Statistics(img.Current(), a.histogram);
  } catch (const pentrel::Exception& e) {
    a.read_error = pentrel::ErrorText(e);
    // A damaged image has its own status already; only a sound one whose
    // pixels cannot be read is unreadable.
    a.status = kExitUnreadable;
  }
  if (o.plan.empty()) return a;
  if (!a.stats) {
    a.plan_error = a.read_error;
    return a;
  }
  try {
    a.plan = pentrel::PlanScaling(img.Current(), a.histogram, o.plan[0], o.plan[1]);
  } catch (const pentrel::Exception& e) {
    a.plan_error = pentrel::ErrorText(e);
  }
  return a;
}

// Writes the quick-look picture of `img`, with the plan's colours when
// there is a plan. Returns the exit status.
int WriteQuickLook(const TOptions& o, const std::string& file, TIdaImg& img, const TAnalysis& a) {
  const int failed = img.Status() == pentrel::TImgStatus::imgValid ? kExitUnreadable : kExitInvalid;
  // The picture never replaces the image it shows.
  if (pentrel::SameFile(file, o.png)) {
    std::fprintf(stderr, "idainfo: %s: %s\n", EscapeForTerminal(o.png).c_str(),
                 pentrel::kSameFileMessage);
    return failed;
  }
  pentrel::TQuickLook look;
  std::vector<std::uint32_t> colours;
  try {
    look = pentrel::ReadQuickLook(img, o.png_side);
    colours = pentrel::QuickLookColours(look, img.Current(), a.plan ? &*a.plan : nullptr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "idainfo: %s\n", EscapeForTerminal(pentrel::FileErrorLine(e, file)).c_str());
    return failed;
  }
  try {
    pentrel::tools::WritePng(o.png, look.columns, look.rows, colours);
    return kExitValid;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "idainfo: %s\n", EscapeForTerminal(pentrel::FileErrorLine(e, o.png)).c_str());
  }
  return failed;
}

std::string Short(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

std::string Percent(std::uint64_t part, std::uint64_t whole) {
  if (whole == 0) return "";
  return " (" + pentrel::PercentText(part, whole) + " %)";
}

// Valid pixels by raw value in 64 bars of 4 values, eight heights.
std::string HistogramSketch(const TIdaHeader& current, const pentrel::TRawHistogram& histogram) {
  static const char* const kBars[] = {" ",      "\u2581", "\u2582", "\u2583", "\u2584",
                                      "\u2585", "\u2586", "\u2587", "\u2588"};
  std::array<std::uint64_t, 64> bars{};
  for (int b = current.MinValue; b <= current.MaxValue; ++b)
    bars[static_cast<std::size_t>(b / 4)] += histogram[static_cast<std::size_t>(b)];
  const std::uint64_t highest = *std::max_element(bars.begin(), bars.end());
  std::string sketch;
  for (const std::uint64_t n : bars) {
    const std::uint64_t level = n == 0 ? 0 : 1 + (n * 7 + highest - 1) / highest;  // 1 .. 8
    sketch += kBars[std::min<std::uint64_t>(level, 8)];
  }
  return sketch;
}

void PrintStatsText(const TIdaHeader& current, const TAnalysis& a) {
  if (!a.stats) {
    std::printf("Statistics:   unavailable (%s)\n", a.read_error.c_str());
    return;
  }
  const auto& s = *a.stats;
  std::printf("Pixels:       %llu valid, %llu missing\n", static_cast<unsigned long long>(s.valid),
              static_cast<unsigned long long>(s.missing));
  if (s.valid > 0) {
    std::printf("Minimum:      %s\nMaximum:      %s\nMean:         %s\nStd. dev.:    %s\n",
                Statistic(*s.min).c_str(), Statistic(*s.max).c_str(), Statistic(*s.mean).c_str(),
                Statistic(*s.stddev).c_str());
  }
  std::printf("Histogram:    |%s|\n", HistogramSketch(current, a.histogram).c_str());
  std::printf("              valid pixels by raw value 0 .. 255, 4 values a bar\n");
  std::printf("  Raw    Valid pixels  Physical\n");
  // The values of the valid bytes as the conversion reads them.
  pentrel::PixelScaling scaling;
  scaling.Reset(current);
  const auto& values = scaling.ReadTable();
  for (int first = 0; first < 256; first += 32) {
    std::uint64_t n = 0;
    std::string physical = "missing";
    const int low = std::max<int>(first, current.MinValue),
              high = std::min<int>(first + 31, current.MaxValue);
    for (int b = low; b <= high; ++b) n += a.histogram[static_cast<std::size_t>(b)];
    if (low <= high) {
      const double p = values[static_cast<std::size_t>(low)];
      const double q = values[static_cast<std::size_t>(high)];
      physical = Short(std::min(p, q)) + " .. " + Short(std::max(p, q));
    }
    std::printf("  %3d .. %3d %10llu  %s\n", first, first + 31, static_cast<unsigned long long>(n),
                physical.c_str());
  }
}

void PrintPlanText(const TOptions& o, const TAnalysis& a) {
  std::printf("Plan:         slope %s, intercept %s\n", EscapeForTerminal(o.plan[0]).c_str(),
              EscapeForTerminal(o.plan[1]).c_str());
  if (!a.plan) {
    std::printf("              error: %s\n", EscapeForTerminal(a.plan_error).c_str());
    return;
  }
  const auto& p = *a.plan;
  std::printf("              %s\n", pentrel::PlanSummary(p, '.').c_str());
  std::printf("As Real48:    slope %s, intercept %s\n", Real48Text(p.slope).c_str(),
              Real48Text(p.intercept).c_str());
  std::printf("Output type:  %d\n", p.output_type);
  const auto [low, high] = pentrel::ShownRange(p);
  std::printf("New range:    %s .. %s, step %s\n", pentrel::FloatToStr(low, '.').c_str(),
              pentrel::FloatToStr(high, '.').c_str(), Real48Text(p.step).c_str());
  // Percentages of the valid pixels, as in the summary line above.
  const struct {
    const char* label;
    std::uint64_t count;
  } counts[] = {{"Kept:", p.kept},
                {"Rounded:", p.rounded},
                {"Below range:", p.below},
                {"Above range:", p.above}};
  for (const auto& c : counts) {
    std::printf("%-13s %llu%s\n", c.label, static_cast<unsigned long long>(c.count),
                Percent(c.count, p.Valid()).c_str());
  }
  std::printf("%-13s %llu\n", "Was missing:", static_cast<unsigned long long>(p.already_missing));
  std::printf("Max. change:  %s\n",
              pentrel::FloatToStr(pentrel::ShownRoundingChange(p), '.').c_str());
}

Json StatsJson(const TAnalysis& a) {
  const auto& s = *a.stats;
  auto number = [](const std::optional<double>& v) { return v ? Json(*v) : Json(nullptr); };
  return Json{{"valid", s.valid},        {"missing", s.missing},   {"min", number(s.min)},
              {"max", number(s.max)},    {"mean", number(s.mean)}, {"stddev", number(s.stddev)},
              {"histogram", a.histogram}};
}

void AddAnalysisJson(const TOptions& o, const TAnalysis& a, Json& report) {
  if (o.stats) {
    report["stats"] = a.stats ? StatsJson(a) : Json(nullptr);
    if (!a.stats) report["stats_error"] = a.read_error;
  }
  if (!o.plan.empty()) {
    if (a.plan) {
      report["plan"] = pentrel::tools::PlanJson(*a.plan);
    } else {
      report["plan_error"] = a.plan_error;
    }
  }
}

// The positional arguments: files, then from the first later argument that
// reads as a number, COLUMN ROW pairs. Returns a usage error's text.
std::optional<std::string> SplitArguments(const std::vector<std::string>& args, TOptions& o) {
  auto number = [](const std::string& text, double& value) {
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && at == end;
  };
  std::size_t i = 0;
  double value = 0;
  for (; i < args.size() && (i == 0 || !number(args[i], value)); ++i) o.files.push_back(args[i]);
  for (; i < args.size(); ++i) {
    if (!number(args[i], value))
      return "COLUMN and ROW are numbers, and files come before them: " + args[i];
    o.positions.push_back(value);
  }
  if (o.positions.size() % 2 != 0) return "COLUMN and ROW come in pairs";
  if (!o.png.empty() && o.files.size() != 1) return "--png draws one FILE";
  if (o.check && (o.crs || o.stats || !o.plan.empty() || !o.png.empty() ||
                  !o.positions.empty() || pentrel::tools::FitAsked(o.fit)))
    return "--check takes files and no other option but --json";
  return std::nullopt;
}

// --fit over several files in text, asked for nothing else: one line per
// file and the common fit; the full report of each file with --verbose.
bool FitLines(const TOptions& o) {
  return o.fit.fit && o.files.size() > 1 && !o.verbose && !o.json && !o.crs && !o.stats &&
         o.plan.empty() && o.png.empty() && o.positions.empty();
}

// The file's fit, kept in `fits` for the common one.
pentrel::tools::FileFit FitOf(const TOptions& o, const TIdaImg& img, const TAnalysis& analysis,
                              std::vector<pentrel::tools::FileFit>& fits) {
  fits.push_back(analysis.stats ? pentrel::tools::FitFile(o.fit, img.Current(), analysis.histogram)
                                : pentrel::tools::UnreadFit(analysis.read_error));
  return fits.back();
}

// Reports on one file; returns its exit status.
int Report(const TOptions& o, const std::string& file, Json* json_reports,
           std::vector<pentrel::tools::FileFit>& fits) {
  // The component shows nothing: a damaged image is still reported on.
  TIdaImg img;
  pentrel::TImageCheck check;
  try {
    img.SetFileName(file);
    check = pentrel::CheckImage(img);
  } catch (const pentrel::Exception& e) {
    std::fprintf(stderr, "idainfo: %s\n",
                 EscapeForTerminal(pentrel::FileErrorLine(e, file)).c_str());
    if (json_reports)
      json_reports->push_back(
          Json{{"file", file}, {"status", "unreadable"}, {"error", pentrel::ErrorText(e)}});
    return kExitUnreadable;
  }
  int status = check.Sound() ? kExitValid : kExitInvalid;
  const TAnalysis analysis = Analyse(o, img);
  if (status == kExitValid) status = analysis.status;

  const std::vector<TPixel> pixels = MapPixels(img, o.positions);
  if (json_reports) {
    Json report = ReportJson(file, img, check, pixels);
    if (o.crs) AddCrsJson(CrsOf(img), report);
    AddAnalysisJson(o, analysis, report);
    if (o.fit.fit) report["fit"] = FileFitJson(o.fit, FitOf(o, img, analysis, fits));
    json_reports->push_back(report);
  } else if (FitLines(o)) {
    PrintFitLine(file, check.Sound() ? std::string() : pentrel::DamageText(check),
                 FitOf(o, img, analysis, fits));
  } else {
    PrintText(file, img, check);
    if (o.crs) PrintCrsText(CrsOf(img));
    for (const auto& p : pixels) PrintPixelText(p);
    if (o.stats) PrintStatsText(img.Current(), analysis);
    if (!o.plan.empty()) PrintPlanText(o, analysis);
    if (o.fit.fit) PrintFileFit(o.fit, FitOf(o, img, analysis, fits));
  }
  if (!o.png.empty()) {
    const int drawn = WriteQuickLook(o, file, img, analysis);
    if (drawn != kExitValid && status == kExitValid) status = drawn;
  }
  return status;
}

// --check: one line for each damaged or unreadable file, nothing for sound
// ones, and a count of each at the end. Returns the file's exit status.
struct TCheckCounts {
  std::size_t valid = 0, damaged = 0, unreadable = 0;
};

// Each file whose header attached joins `series`; with `json` the file's
// object goes there instead of a line.
int CheckOne(const std::string& file, TCheckCounts& counts, pentrel::tools::SeriesCheck& series,
             Json* json) {
  TIdaImg img;
  try {
    img.SetFileName(file);
    const pentrel::TImageCheck check = pentrel::CheckImage(img);
    if (img.Status() == pentrel::TImgStatus::imgValid) series.Add(file, img.Current());
    if (json) {
      json->push_back(Json{{"file", file},
                           {"status", check.Sound() ? "valid" : "damaged"},
                           {"error", check.Sound() ? Json(nullptr) : Json(pentrel::DamageText(check))}});
    }
    if (check.Sound()) {
      ++counts.valid;
      return kExitValid;
    }
    if (!json)
      std::printf("%s: %s\n", EscapeForTerminal(file).c_str(), pentrel::DamageText(check).c_str());
    ++counts.damaged;
    return kExitInvalid;
  } catch (const pentrel::Exception& e) {
    if (json)
      json->push_back(Json{{"file", file}, {"status", "unreadable"}, {"error", pentrel::ErrorText(e)}});
    else
      std::printf("%s: unreadable: %s\n", EscapeForTerminal(file).c_str(),
                  EscapeForTerminal(pentrel::ErrorText(e)).c_str());
    ++counts.unreadable;
    return kExitUnreadable;
  }
}

constexpr const char* kHelp =
    R"(Usage: idainfo [OPTIONS] FILE... [COLUMN ROW]...
       idainfo --check [--json] FILE...

Shows what Pentrel knows about IDA images: whether each is valid or damaged
(and why), its header, its extent, and the longitude and latitude of each
COLUMN ROW pair (fractions allowed; a file whose name reads as a number goes
as ./NAME). An image is valid when the catalogues accept its header and the
file holds every pixel the header promises.

Options:
  --check            print one line for each damaged or unreadable FILE and
                     the counts at the end; nothing for sound ones; for
                     several files also whether they lie on one grid
                     (projection, its parameters, size, cell size) and share
                     one scaling, naming the files that differ
  --json             print JSON lines: one object per FILE, unreadable ones
                     included; with --check one object with the files, the
                     counts, the grid and the scaling
  --crs              add the coordinate system of the image's map: its PROJ
                     string and WKT2 text (in JSON: crs with proj, wkt, units,
                     and the origin and step of the pixel centres)
  --stats            add the statistics and histogram of the pixels
  --plan SLOPE INTERCEPT
                     add what converting to this scaling would do
  --fit              add the scaling fitted to each file's valid pixels (type
                     200, a round step) and what converting to it would do;
                     for several files one line per file and the one
                     scaling for all of them
  -v, --verbose      with --fit over several files: each file's full report
  --fit-range LOW HIGH
                     with --fit: fit LOW .. HIGH instead of the valid pixels
  --fit-exact        with --fit: the finest step instead of a round one
  --png OUT          write a quick-look of the one FILE as a PNG picture;
                     with --plan, the pixels it turns missing stand out
  --png-side N       longest side of the quick-look, 1 to 32767 (1024)
  -h, --help         print this help
  --version          print the version

Exit status: 0 every file valid, 3 a file damaged, 1 a file or its pixels
unreadable or the picture not written (1 before 3 before 0), 2 usage error.
)";

}  // namespace

static int Run(int argc, char** argv) {
  CLI::App app;
  pentrel::tools::SetHelpText(app, kHelp);
  app.name("idainfo");
  pentrel::tools::AddVersionFlag(app);
  TOptions o;
  std::vector<std::string> args;
  // The help is the text above: the options carry no texts of their own.
  app.add_flag("--json", o.json);
  app.add_flag("--check", o.check);
  app.add_flag("--crs", o.crs);
  app.add_flag("--stats", o.stats);
  app.add_option("--plan", o.plan)->expected(2)->allow_extra_args(false);
  app.add_option("--png", o.png);
  pentrel::tools::AddFitOptions(app, o.fit);
  app.add_flag("-v,--verbose", o.verbose);
  app.add_option("--png-side", o.png_side)
      ->transform(pentrel::tools::DecimalInteger())
      ->check(CLI::Range(1, 32767));
  app.add_option("FILE", args)->required();
  if (const auto exit = pentrel::tools::ParseCommandLine(app, argc, argv)) return *exit;
  if (const auto wrong = SplitArguments(args, o))
    return pentrel::tools::UsageError(app, *wrong);
  if (const auto wrong = pentrel::tools::CheckFitOptions(o.fit))
    return pentrel::tools::UsageError(app, *wrong);

  Json reports = Json::array();
  TCheckCounts counts;
  pentrel::tools::SeriesCheck series;
  int status = kExitValid;
  std::vector<pentrel::tools::FileFit> fits;
  for (std::size_t i = 0; i < o.files.size(); ++i) {
    if (!o.json && !o.check && !FitLines(o) && i > 0) std::printf("\n");
    const int file_status = o.check ? CheckOne(o.files[i], counts, series, o.json ? &reports : nullptr)
                                    : Report(o, o.files[i], o.json ? &reports : nullptr, fits);
    // Unreadable outranks invalid, invalid outranks valid.
    if (file_status == kExitUnreadable || (file_status == kExitInvalid && status == kExitValid))
      status = file_status;
  }
  // Several files: the one scaling for all of them, in text after the last
  // file and in JSON in each file's object.
  if (o.fit.fit && o.files.size() > 1) {
    const auto common = pentrel::tools::FitTogether(o.fit, fits);
    if (o.json) {
      for (auto& report : reports) report["common_fit"] = CommonFitJson(o.fit, common);
    } else {
      std::printf("\n");
      PrintCommonFit(o.fit, common);
    }
  }
  if (o.check && o.json) {
    // The files, the counts, and for several files whether they make one
    // series: one object on one line.
    Json document{{"files", reports},
                  {"valid", counts.valid},
                  {"damaged", counts.damaged},
                  {"unreadable", counts.unreadable}};
    document["grid"] = series.Applies() ? series.GridJson() : Json(nullptr);
    document["scaling"] = series.Applies() ? series.ScalingJson() : Json(nullptr);
    std::printf("%s\n", pentrel::tools::JsonText(document).c_str());
  } else if (o.json) {
    // JSON lines: one object per file, as every program prints them. File
    // names and titles that are not UTF-8 keep their bytes as \udcXX escapes.
    for (const auto& report : reports)
      std::printf("%s\n", pentrel::tools::JsonText(report).c_str());
  }
  if (o.check && !o.json) {
    std::printf("%zu %s: %zu valid, %zu damaged, %zu unreadable\n", o.files.size(),
                o.files.size() == 1 ? "file" : "files", counts.valid, counts.damaged,
                counts.unreadable);
    if (series.Applies()) series.PrintText();
  }
  std::fflush(stdout);
  return status;
}

int main(int argc, char** argv) {
  pentrel::tools::PrepareStandardStreams();
  pentrel::tools::EndCleanlyOnSignals();
  pentrel::tools::Utf8Argv arguments(argc, argv);
  return pentrel::tools::FinishStandardOutput("idainfo", Run(arguments.Count(), arguments.Values()));
}
