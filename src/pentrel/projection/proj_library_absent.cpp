// The build without PROJ: definitions are not checked and the WKT text is
// empty; everything else about a coordinate system is computed here alone.
#include "pentrel/projection/detail/proj_library.h"

namespace pentrel {

bool ProjLibraryPresent() { return false; }

void ProjCheckDefinition(const std::string&) {}

std::string ProjWktText(const std::string&, const std::string&) { return {}; }

}  // namespace pentrel
