// The build without PROJ: definitions are not checked and the WKT text is
// empty; everything else about a coordinate system is computed here alone,
// and positions are not taken to other systems.
#include "pentrel/platform/errors.h"
#include "pentrel/projection/detail/proj_library.h"
#include "pentrel/projection/proj_transform.h"

namespace pentrel {

bool ProjLibraryPresent() { return false; }

void ProjCheckDefinition(const std::string&) {}

std::string ProjWktText(const std::string&, const std::string&) { return {}; }

struct ProjTransform::State {};

ProjTransform::ProjTransform(const std::string& from, const std::string& to, bool) {
  throw Exception("Positions cannot be taken from " + from + " to " + to +
                  ": this build has no PROJ library");
}
ProjTransform::~ProjTransform() = default;
bool ProjTransform::ChangesNoCoordinate() const { return false; }
void ProjTransform::AlwaysThroughProj() {}
void ProjTransform::Transform(std::span<double>, std::span<double>) const {}

}  // namespace pentrel
