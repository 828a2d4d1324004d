/*
 * Compares two headers field by field and words a scaling for display. GridDifferences gathers the
 * names that ForEachGridField reports as unequal. Reals are compared by their six stored bytes,
 * without tolerance, so a difference in the last bit counts.
 */
#include "pentrel/format/series.h"

namespace pentrel {

namespace {

// The grid fields in the header's order.
template <class Visit>
void ForEachGridField(const TIdaHeader& a, const TIdaHeader& b, Visit&& visit) {
  visit("Projection", a.Projection == b.Projection);
  visit("Rows", a.Rows == b.Rows);
  visit("Columns", a.Columns == b.Columns);
  const struct {
    const char* name;
    Real48 TIdaHeader::*member;
  } reals[] = {{"CenterLat", &TIdaHeader::CenterLat}, {"CenterLon", &TIdaHeader::CenterLon},
               {"RefColumn", &TIdaHeader::RefColumn}, {"RefRow", &TIdaHeader::RefRow},
               {"CellWidth", &TIdaHeader::CellWidth}, {"CellHeight", &TIdaHeader::CellHeight},
               {"Parallel1", &TIdaHeader::Parallel1}, {"Parallel2", &TIdaHeader::Parallel2}};
  // Equal fields are visited too; the callback decides what to keep.
  for (const auto& real : reals) visit(real.name, a.*real.member == b.*real.member);
}

}  // namespace

std::vector<std::string> GridDifferences(const TIdaHeader& a, const TIdaHeader& b) {
  std::vector<std::string> names;
  ForEachGridField(a, b, [&](const char* name, bool same) {
    if (!same) names.emplace_back(name);
  });
  return names;
}

bool SameScaling(const TIdaHeader& a, const TIdaHeader& b) {
  // ImageType and MissingValue take no part, so headers that differ only there still have the same
  // scaling.
  return a.Slope == b.Slope && a.Intercept == b.Intercept && a.MinValue == b.MinValue &&
         a.MaxValue == b.MaxValue;
}

std::string ScalingText(const TIdaHeader& h) {
  return "slope " + Real48Text(h.Slope, '.') + ", intercept " + Real48Text(h.Intercept, '.') +
         ", raw " + std::to_string(h.MinValue) + " .. " + std::to_string(h.MaxValue);
}

}  // namespace pentrel
