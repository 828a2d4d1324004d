/*
 * Maps resampling methods to text names and back by scanning one shared table, so that the two
 * directions agree; names match exactly, case included.
 */
#include <array>
#include <utility>

#include "pentrel/resample/resample.h"

namespace pentrel {

namespace {
constexpr std::array<std::pair<Resampling, const char*>, 4> kNames{{
    {Resampling::kNearest, "nearest"},
    {Resampling::kBilinear, "bilinear"},
    {Resampling::kAverage, "average"},
    {Resampling::kMode, "mode"},
}};
}  // namespace

std::optional<Resampling> ResamplingNamed(std::string_view name) {
  for (const auto& [method, text] : kNames)
    if (name == text) return method;
  return std::nullopt;
}

const char* ResamplingName(Resampling method) {
  for (const auto& [m, text] : kNames)
    if (m == method) return text;
  // Reached only for a value that has no row in the table.
  return "nearest";
}

}  // namespace pentrel
