// What the coordinate systems ask of the PROJ library. Two implementations,
// chosen when the build is configured: proj_library.cpp with PROJ, and
// proj_library_absent.cpp for a build without it, where a definition goes
// unchecked and no WKT text is written.
#pragma once

#include <string>

namespace pentrel {

// True when the build has PROJ: the WKT text and the check below exist.
bool ProjLibraryPresent();

// Sets up the system that `definition` (a PROJ string, or a code such as
// EPSG:4326) names and raises Exception with PROJ's text when PROJ refuses
// it. Without PROJ, nothing is checked.
void ProjCheckDefinition(const std::string& definition);

// The WKT2 (2019) text of the system `definition` names, titled `name`
// when it is not empty; raises as ProjCheckDefinition. Without PROJ, an
// empty text.
std::string ProjWktText(const std::string& definition, const std::string& name);

}  // namespace pentrel
