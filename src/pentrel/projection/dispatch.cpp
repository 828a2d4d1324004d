/*
 * Turns a pixel's row and column into latitude and longitude by the header's projection code.
 * MapToLonLat scales the offset from the reference pixel to map x and y, then hands both to the
 * inverse for that code, which fills the two results. ProjectionName switches on the same codes.
 */
#include "pentrel/projection/projection.h"

namespace pentrel {

void GeographicInverse(Real48& latitude, Real48& longitude, const TIdaHeader& header,
                       Extended x, Extended y) {
  // The sums are not wrapped: CenterLon 170 with x = 20 gives 190.
  latitude = Real48::FromValue(header.CenterLat.Value() + y);
  longitude = Real48::FromValue(header.CenterLon.Value() + x);
}

bool MapToLonLat(const TIdaHeader& header, const Real48& row, const Real48& column,
                 Real48& latitude, Real48& longitude) {
  const Extended x =
      (static_cast<Extended>(column.Value()) - header.RefColumn.Value()) * header.CellWidth.Value();
  // Reversed against x, so y grows as the row falls: RefRow 100, row 90 and CellHeight 0.5 give y
  // = 5.
  const Extended y =
      (static_cast<Extended>(header.RefRow.Value()) - row.Value()) * header.CellHeight.Value();
  switch (header.Projection) {
    case 2:
      HammerInverse(latitude, longitude, header, x, y);
      return true;
    case 3:
      GeographicInverse(latitude, longitude, header, x, y);
      return true;
    case 4:
      LccInverse(latitude, longitude, header, x, y);
      return true;
    case 5:
      GeostationaryInverse(latitude, longitude, header, x, y);
      return true;
    case 6:
      return LambertAzimuthalInverse(latitude, longitude, header, x, y);
    case 8:
      AlbersInverse(latitude, longitude, header, x, y);
      return true;
    case 9:
      GoodeInverse(latitude, longitude, header, x, y);
      return true;
    // Unmapped codes also return true, so the result alone does not tell them from a real
    // position.
    default:
      latitude = Real48();
      longitude = Real48();
      return true;
  }
}

const char* ProjectionName(int code) {
  switch (code) {
    case 2: return "Hammer";
    case 3: return "geographic latitude/longitude grid";
    case 4: return "Lambert conformal conic";
    case 5: return "geostationary satellite view";
    case 6: return "Lambert azimuthal equal-area";
    case 8: return "Albers equal-area conic";
    case 9: return "Goode homolosine, interrupted";
    default: return "none";
  }
}

}  // namespace pentrel
