// A plain latitude/longitude grid: map units are degrees, and the position
// of x, y is (CenterLat + y, CenterLon + x).
#include <memory>

#include "pentrel/projection/detail/projections.h"

namespace pentrel::detail {

namespace {

class Geographic final : public Projection {
 public:
  explicit Geographic(const TIdaHeader& header)
      : phi0_(header.CenterLat.Value()), lambda0_(header.CenterLon.Value()) {}

  std::optional<GeoPosition> Inverse(Extended x, Extended y) const override {
    return GeoPosition{Real48::FromValue(phi0_ + y), Real48::FromValue(lambda0_ + x)};
  }

 private:
  Extended phi0_, lambda0_;  // degrees
};

}  // namespace

std::unique_ptr<Projection> SetUpGeographic(const TIdaHeader& header) {
  return std::make_unique<Geographic>(header);
}

}  // namespace pentrel::detail
