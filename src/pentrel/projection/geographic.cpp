// A plain latitude/longitude grid: map units are degrees, and the position
// of x, y is (CenterLat + y, CenterLon + x).
#include <algorithm>
#include <memory>
#include <vector>

#include "pentrel/projection/detail/grid.h"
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

  // A linear grid: the longitudes of one row serve every row, and a row
  // has one latitude.
  void InverseGrid(std::span<const Extended> xs, std::span<const Extended> ys, double* longitude,
                   double* latitude) const override {
    std::vector<double> row(xs.size());
    for (std::size_t j = 0; j < xs.size(); ++j) row[j] = RoundedToReal48(lambda0_ + xs[j]);
    for (const Extended y : ys) {
      const double phi = RoundedToReal48(phi0_ + y);
      longitude = std::copy(row.begin(), row.end(), longitude);
      latitude = std::fill_n(latitude, xs.size(), phi);
    }
  }

 private:
  Extended phi0_, lambda0_;  // degrees
};

}  // namespace

std::unique_ptr<Projection> SetUpGeographic(const TIdaHeader& header) {
  return std::make_unique<Geographic>(header);
}

}  // namespace pentrel::detail
