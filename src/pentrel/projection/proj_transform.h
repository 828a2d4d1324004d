// Positions from one coordinate system to another through PROJ, loaded on
// first use (linked in, in the Windows programs). A build without PROJ
// raises a clear error instead.
#pragma once

#include <memory>
#include <span>
#include <string>

namespace pentrel {

class ProjTransform {
 public:
  // From the system `from` to the system `to`, each a PROJ string
  // ("+proj=... +no_defs") or a code ("EPSG:4326"). With
  // `from_geographic`, from the geographic system that `from` is based on
  // instead (longitude and latitude on its sphere or ellipsoid). Raises
  // Exception with PROJ's text where PROJ refuses a system or finds no way
  // between them, or where the build has no PROJ.
  ProjTransform(const std::string& from, const std::string& to, bool from_geographic = false);
  ~ProjTransform();
  ProjTransform(const ProjTransform&) = delete;
  ProjTransform& operator=(const ProjTransform&) = delete;

  // Takes the positions (x[i], y[i]) to the other system in place: east
  // (or longitude in degrees) first, north (or latitude) second, whatever
  // order the systems' definitions give their axes. A position without a
  // place in the other system, or a NaN one, becomes NaN in both.
  void Transform(std::span<double> x, std::span<double> y) const;

  // Whether the way PROJ chose changes no coordinate but for the order of
  // the axes and degrees or radians (two names of one ellipsoid, say):
  // read from PROJ's definition of the way, and then the positions are
  // taken as they are, swapped or converted, without PROJ.
  bool ChangesNoCoordinate() const;
  // Takes every position through PROJ all the same (to compare with).
  void AlwaysThroughProj();

 private:
  struct State;
  std::unique_ptr<State> state_;  // one PROJ context of its own
};

}  // namespace pentrel
