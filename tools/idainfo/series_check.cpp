/*
 * Collects the headers of several files and reports, as text or as JSON, which of them depart from
 * the grid and from the scaling that the largest group shares. Add fills one list; each report
 * picks a reference header out of it through Reference and compares the members with that one.
 * Grid and scaling are judged apart, so the two references may come from different files. The
 * reports index the list without a size test, so at least one file must be added first.
 */
#include "series_check.h"

#include <cstdio>

#include "pentrel/format/real48.h"
#include "pentrel/format/series.h"
#include "pentrel/projection/projection.h"
#include "support/terminal_text.h"

namespace pentrel::tools {

namespace {

using Json = nlohmann::ordered_json;

// A name outside the list yields the list's first field instead of an error, so names passed here
// must match HeaderFields exactly, case included.
const THeaderField& Field(const std::string& name) {
  for (const auto& field : HeaderFields())
    if (name == field.name) return field;
  return HeaderFields().front();
}

// A field's value as a listing shows it, as text and as JSON.
std::string ValueText(const TIdaHeader& h, const std::string& name) {
  const THeaderValue value = HeaderFieldValue(h, Field(name));
  if (const auto* number = std::get_if<int>(&value)) return std::to_string(*number);
  return Real48Text(std::get<double>(value), '.');
}

Json ValueJson(const TIdaHeader& h, const std::string& name) {
  const THeaderValue value = HeaderFieldValue(h, Field(name));
  // A whole number stays an integer in the JSON, 6 and not 6.0.
  if (const auto* number = std::get_if<int>(&value)) return *number;
  return std::get<double>(value);
}

// "projection 6 (name), 800 rows x 1000 columns, cells 1000 x 1000"
std::string GridText(const TIdaHeader& h) {
  return "projection " + std::to_string(h.Projection) + " (" + ProjectionName(h.Projection) +
         "), " + std::to_string(h.Rows) + " rows x " + std::to_string(h.Columns) +
         " columns, cells " + Real48Text(h.CellWidth, '.') + " x " + Real48Text(h.CellHeight, '.');
}

// Each name is looked up through Field and must be spelt as there. The order here is the key order
// of "common", since ordered_json keeps insertion order.
const char* const kGridFields[] = {"Projection", "Rows",      "Columns",    "CenterLat",
                                   "CenterLon",  "RefColumn", "RefRow",     "CellWidth",
                                   "CellHeight", "Parallel1", "Parallel2"};

Json ScalingValues(const TIdaHeader& h) {
  return Json{{"slope", h.Slope.Value()},
              {"intercept", h.Intercept.Value()},
              {"raw", {h.MinValue, h.MaxValue}}};
}

}  // namespace

void SeriesCheck::Add(const std::string& file, const TIdaHeader& current) {
  files_.push_back({file, current});
}

// Counts for each header how many files match it, itself included, and keeps the highest count, so
// n files cost n x n comparisons. For the grids A, B, B the counts are 1, 2, 2 and the result is
// index 1.
template <class Same>
std::size_t SeriesCheck::Reference(Same&& same) const {
  std::size_t best = 0, best_count = 0;
  for (std::size_t i = 0; i < files_.size(); ++i) {
    std::size_t count = 0;
    for (const auto& other : files_) count += same(files_[i].header, other.header) ? 1 : 0;
    // The strict comparison keeps the earliest on a tie: for A, A, B, B every count is 2 and index
    // 0 stays.
    if (count > best_count) {
      best = i;
      best_count = count;
    }
  }
  return best;
}

namespace {

bool SameGrid(const TIdaHeader& a, const TIdaHeader& b) { return GridDifferences(a, b).empty(); }

}  // namespace

void SeriesCheck::PrintText() const {
  const std::size_t n = files_.size();
  const TIdaHeader& grid = files_[Reference(SameGrid)].header;
  std::size_t sharing = 0;
  // The reference is compared with itself too, so the count is at least 1, and it equals n exactly
  // when no file differs.
  for (const auto& m : files_) sharing += SameGrid(grid, m.header) ? 1 : 0;
  if (sharing == n) {
    std::printf("Grid:         one for all %zu files: %s\n", n, GridText(grid).c_str());
  } else {
    std::printf("Grid:         not one: %zu of %zu files lie on %s\n", sharing, n,
                GridText(grid).c_str());
    for (const auto& m : files_) {
      std::string text;
      // Joins the differing fields, own value first, as in "Rows 800, not 1000; Columns 900, not
      // 1000". A file on the reference grid leaves the text empty and gets no line.
      for (const auto& name : GridDifferences(m.header, grid)) {
        text += (text.empty() ? "" : "; ") + name + " " + ValueText(m.header, name) + ", not " +
                ValueText(grid, name);
      }
      if (!text.empty())
        std::printf("  %s: %s\n", EscapeForTerminal(m.file).c_str(), text.c_str());
    }
  }

  const TIdaHeader& scaling = files_[Reference(SameScaling)].header;
  sharing = 0;
  for (const auto& m : files_) sharing += SameScaling(scaling, m.header) ? 1 : 0;
  if (sharing == n) {
    std::printf("Scaling:      one for all %zu files: %s\n", n, ScalingText(scaling).c_str());
  } else {
    std::printf("Scaling:      not one: %zu of %zu files have %s\n", sharing, n,
                ScalingText(scaling).c_str());
    for (const auto& m : files_) {
      if (!SameScaling(scaling, m.header))
        std::printf("  %s: %s\n", EscapeForTerminal(m.file).c_str(),
                    ScalingText(m.header).c_str());
    }
  }
}

Json SeriesCheck::GridJson() const {
  const TIdaHeader& grid = files_[Reference(SameGrid)].header;
  Json common = Json::object();
  for (const char* name : kGridFields) common[name] = ValueJson(grid, name);
  Json differing = Json::array();
  for (const auto& m : files_) {
    const auto names = GridDifferences(m.header, grid);
    if (names.empty()) continue;
    Json fields = Json::object();
    for (const auto& name : names) fields[name] = ValueJson(m.header, name);
    differing.push_back({{"file", m.file}, {"fields", fields}});
  }
  return Json{{"files", files_.size()},
              {"shared", differing.empty()},
              {"common", common},
              {"differing", differing}};
}

Json SeriesCheck::ScalingJson() const {
  const TIdaHeader& scaling = files_[Reference(SameScaling)].header;
  Json differing = Json::array();
  for (const auto& m : files_) {
    // Unlike in the grid report, a differing file lists its scaling whole, including parts equal
    // to the reference.
    if (SameScaling(scaling, m.header)) continue;
    differing.push_back({{"file", m.file},
                         {"slope", m.header.Slope.Value()},
                         {"intercept", m.header.Intercept.Value()},
                         {"raw", {m.header.MinValue, m.header.MaxValue}}});
  }
  return Json{{"files", files_.size()},
              {"shared", differing.empty()},
              {"common", ScalingValues(scaling)},
              {"differing", differing}};
}

}  // namespace pentrel::tools
