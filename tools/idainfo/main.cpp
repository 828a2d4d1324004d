// idainfo: shows what the system knows about an IDA image: whether it is a
// valid image, its header, its extent, and the longitude and latitude of
// pixel positions given on the command line.
//
//   idainfo [--json] FILE [COLUMN ROW]...
//
// Exit status 0 for a valid image, 2 for a file that is not a valid image
// (its header is still shown), 1 when the file cannot be read.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "pentrel/image/idaimg.h"
#include "pentrel/platform/messages.h"
#include "pentrel/platform/errors.h"
#include "pentrel/projection/projection.h"

namespace {

using pentrel::TIdaHeader;
using pentrel::TIdaImg;
using Json = nlohmann::ordered_json;

constexpr int kExitValid = 0;
constexpr int kExitUnreadable = 1;
constexpr int kExitInvalid = 2;

// While it lives, whatever the process writes to standard output goes to
// standard error instead. The JSON form uses it around attaching and
// mapping: the line that the Lambert azimuthal projection writes for a
// position beyond its reach then reaches the user without breaking the JSON
// document. Where standard output is not open nothing is moved, and the
// projection meets the closed output as it would anywhere else.
class TStdoutToStderr {
 public:
  TStdoutToStderr() {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    if (saved_ >= 0 && ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
      ::close(saved_);
      saved_ = -1;
    }
  }
  ~TStdoutToStderr() {
    if (saved_ < 0) return;
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }
  TStdoutToStderr(const TStdoutToStderr&) = delete;
  TStdoutToStderr& operator=(const TStdoutToStderr&) = delete;

 private:
  int saved_ = -1;
};

// The title without its trailing blanks. Zero bytes count as blanks: they
// are what the missing bytes of a header cut short read as.
std::string TitleText(const TIdaHeader& h) {
  std::string title(h.Title.begin(), h.Title.end());
  title.erase(title.find_last_not_of(std::string(" \0", 2)) + 1);
  return title;
}

// A real for a person: 15 significant digits, general format.
std::string Real(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

struct TPixel {
  double column = 0;
  double row = 0;
  std::optional<double> lon, lat;  // empty where no position exists
  std::string error;               // the error's text where mapping failed
};

std::vector<TPixel> MapPixels(TIdaImg& img, const std::vector<double>& positions) {
  std::vector<TPixel> pixels;
  for (std::size_t i = 0; i + 1 < positions.size(); i += 2) {
    TPixel p;
    p.column = positions[i];
    p.row = positions[i + 1];
    try {
      double lon = 0, lat = 0;
      img.PixelToLonLat(p.column, p.row, lon, lat);
      if (!std::isnan(lon) && !std::isnan(lat)) {
        p.lon = lon;
        p.lat = lat;
      }
    } catch (const pentrel::Exception& e) {
      p.error = e.what();
    }
    pixels.push_back(p);
  }
  return pixels;
}

// Why the image has no extent, or nothing when it has one.
std::optional<std::string> ExtentUnavailable(const TIdaImg& img) {
  if (img.Status() != pentrel::TImgStatus::imgValid) return "not a valid image";
  if (!img.ExtentError().empty()) return img.ExtentError();
  return std::nullopt;
}

void PrintText(const std::string& file, const TIdaImg& img) {
  const TIdaHeader& h = img.HeaderRecord();
  const bool valid = img.Status() == pentrel::TImgStatus::imgValid;
  std::printf("File:         %s\n", file.c_str());
  std::printf("Status:       %s\n", valid ? "valid" : "not a valid image");
  std::printf("Image type:   %d\n", h.ImageType);
  std::printf("Projection:   %d (%s)\n", h.Projection, pentrel::ProjectionName(h.Projection));
  std::printf("Rows:         %d\n", h.Rows);
  std::printf("Columns:      %d\n", h.Columns);
  std::printf("Title:        %s\n", TitleText(h).c_str());
  const struct {
    const char* name;
    const pentrel::Real48& value;
  } reals[] = {{"CenterLat", h.CenterLat}, {"CenterLon", h.CenterLon}, {"RefColumn", h.RefColumn},
               {"RefRow", h.RefRow},       {"CellWidth", h.CellWidth}, {"CellHeight", h.CellHeight},
               {"Parallel1", h.Parallel1}, {"Parallel2", h.Parallel2}};
  for (const auto& r : reals) std::printf("%-13s %s\n", (std::string(r.name) + ":").c_str(), Real(r.value.Value()).c_str());
  std::printf("Valid range:  %d .. %d\n", h.MinValue, h.MaxValue);
  std::printf("Missing:      %d\n", h.MissingValue);
  std::printf("Slope:        %s\n", Real(h.Slope.Value()).c_str());
  std::printf("Intercept:    %s\n", Real(h.Intercept.Value()).c_str());
  std::printf("Decimals:     %d\n", h.Decimals);
  if (const auto reason = ExtentUnavailable(img)) {
    std::printf("Extent:       unavailable (%s)\n", reason->c_str());
  } else {
    std::printf("Pixel size:   %.9g km\n", static_cast<double>(img.PixelSizeKm()));
    std::printf("Longitude:    %s .. %s\n", Real(img.MinLon()).c_str(), Real(img.MaxLon()).c_str());
    std::printf("Latitude:     %s .. %s\n", Real(img.MinLat()).c_str(), Real(img.MaxLat()).c_str());
  }
}

void PrintPixelText(const TPixel& p) {
  std::printf("Pixel %s, %s: ", Real(p.column).c_str(), Real(p.row).c_str());
  if (!p.error.empty()) {
    std::printf("error: %s\n", p.error.c_str());
  } else if (!p.lon) {
    std::printf("no position\n");
  } else {
    std::printf("longitude %s, latitude %s\n", Real(*p.lon).c_str(), Real(*p.lat).c_str());
  }
}

Json HeaderJson(const TIdaHeader& h) {
  return Json {{"ImageType", h.ImageType},
               {"Projection", h.Projection},
               {"Rows", h.Rows},
               {"Columns", h.Columns},
               {"Title", TitleText(h)},
               {"CenterLat", h.CenterLat.Value()},
               {"CenterLon", h.CenterLon.Value()},
               {"RefColumn", h.RefColumn.Value()},
               {"RefRow", h.RefRow.Value()},
               {"CellWidth", h.CellWidth.Value()},
               {"CellHeight", h.CellHeight.Value()},
               {"Parallel1", h.Parallel1.Value()},
               {"Parallel2", h.Parallel2.Value()},
               {"MinValue", h.MinValue},
               {"MaxValue", h.MaxValue},
               {"MissingValue", h.MissingValue},
               {"Slope", h.Slope.Value()},
               {"Intercept", h.Intercept.Value()},
               {"Decimals", h.Decimals}};
}

Json ReportJson(const std::string& file, const TIdaImg& img, const std::vector<TPixel>& pixels) {
  Json report;
  report["file"] = file;
  report["status"] = img.Status() == pentrel::TImgStatus::imgValid ? "valid" : "invalid";
  report["header"] = HeaderJson(img.HeaderRecord());
  if (const auto reason = ExtentUnavailable(img)) {
    report["extent"] = nullptr;
    report["extent_error"] = *reason;
  } else {
    report["extent"] = Json {{"PixelSizeKm", static_cast<double>(img.PixelSizeKm())},
                             {"MinLat", img.MinLat()},
                             {"MaxLat", img.MaxLat()},
                             {"MinLon", img.MinLon()},
                             {"MaxLon", img.MaxLon()}};
    report["extent_error"] = nullptr;
  }
  Json list = Json::array();
  for (const auto& p : pixels) {
    Json entry {{"column", p.column}, {"row", p.row}};
    if (!p.error.empty()) {
      entry["error"] = p.error;
    } else {
      entry["lon"] = p.lon ? Json(*p.lon) : Json(nullptr);
      entry["lat"] = p.lat ? Json(*p.lat) : Json(nullptr);
    }
    list.push_back(entry);
  }
  report["pixels"] = list;
  return report;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app {"Shows what Pentrel knows about an IDA image: whether it is valid, its header, its extent "
                "and the longitude and latitude of pixel positions.\n"
                "Exit status: 0 valid image, 2 not a valid image, 1 file cannot be read."};
  app.name("idainfo");
  bool json = false;
  std::string file;
  std::vector<double> positions;
  app.add_flag("--json", json, "Print one JSON object instead of text");
  app.add_option("FILE", file, "The IDA image")->required();
  app.add_option("COLUMN_ROW", positions, "Pixel positions to map: COLUMN ROW pairs, fractions allowed")
      ->type_name("NUMBER");
  try {
    app.parse(argc, argv);
    if (positions.size() % 2 != 0) throw CLI::ValidationError("COLUMN_ROW", "COLUMN and ROW come in pairs");
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }

  // Attaching never reports; should anything be shown, it goes to stderr so
  // that standard output keeps only the report.
  pentrel::TStreamMessages messages(std::cerr, "idainfo: ");
  TIdaImg img(messages);
  std::vector<TPixel> pixels;
  try {
    std::optional<TStdoutToStderr> divert;
    if (json) divert.emplace();
    img.SetFileName(file);
    if (json) pixels = MapPixels(img, positions);
  } catch (const pentrel::Exception& e) {
    std::fprintf(stderr, "idainfo: %s: %s\n", file.c_str(), e.what());
    return kExitUnreadable;
  }

  if (json) {
    const auto text = ReportJson(file, img, pixels).dump(2, ' ', false, Json::error_handler_t::replace);
    std::printf("%s\n", text.c_str());
  } else {
    PrintText(file, img);
    // Mapped one at a time, so that a line the projection writes stands
    // just before the position it belongs to.
    for (std::size_t i = 0; i + 1 < positions.size(); i += 2) {
      for (const auto& p : MapPixels(img, {positions[i], positions[i + 1]})) PrintPixelText(p);
    }
  }
  std::fflush(stdout);
  return img.Status() == pentrel::TImgStatus::imgValid ? kExitValid : kExitInvalid;
}
