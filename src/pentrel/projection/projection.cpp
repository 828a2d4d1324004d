#include "pentrel/projection/projection.h"

#include "pentrel/projection/detail/projections.h"

namespace pentrel {

namespace {

// Codes without an inverse: every position is (0, 0).
class NoMapping final : public Projection {
 public:
  std::optional<GeoPosition> Inverse(Extended, Extended) const override { return GeoPosition{}; }
};

}  // namespace

std::unique_ptr<Projection> SetUpProjection(const TIdaHeader& header) {
  const ExtendedPrecision precision;
  switch (header.Projection) {
    case 2:
      return detail::SetUpHammer(header);
    case 3:
      return detail::SetUpGeographic(header);
    case 4:
      return detail::SetUpLcc(header);
    case 5:
      return detail::SetUpGeostationary(header);
    case 6:
      return detail::SetUpLambertAzimuthal(header);
    case 8:
      return detail::SetUpAlbers(header);
    case 9:
      return detail::SetUpGoode();
    default:
      return std::make_unique<NoMapping>();
  }
}

bool HasMapping(int code) {
  switch (code) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 8:
    case 9:
      return true;
    default:
      return false;
  }
}

const char* ProjectionName(int code) {
  switch (code) {
    case 2:
      return "Hammer";
    case 3:
      return "geographic latitude/longitude grid";
    case 4:
      return "Lambert conformal conic";
    case 5:
      return "geostationary satellite view";
    case 6:
      return "Lambert azimuthal equal-area";
    case 8:
      return "Albers equal-area conic";
    case 9:
      return "Goode homolosine, interrupted";
    default:
      return "none";
  }
}

}  // namespace pentrel
