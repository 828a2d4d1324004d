// The set-up routine of each projection file, for the dispatcher.
#pragma once

#include <memory>

#include "pentrel/format/header.h"
#include "pentrel/projection/detail/vector_maths.h"
#include "pentrel/projection/projection.h"

namespace pentrel::detail {

std::unique_ptr<Projection> SetUpHammer(const TIdaHeader& header);
std::unique_ptr<Projection> SetUpGeographic(const TIdaHeader& header);
std::unique_ptr<Projection> SetUpLcc(const TIdaHeader& header);
std::unique_ptr<Projection> SetUpGeostationary(const TIdaHeader& header);
std::unique_ptr<Projection> SetUpLambertAzimuthal(const TIdaHeader& header);
// With the library functions of the grid routine chosen (tests: both ways).
std::unique_ptr<Projection> SetUpLambertAzimuthal(const TIdaHeader& header, MathWidth width);
std::unique_ptr<Projection> SetUpAlbers(const TIdaHeader& header);
std::unique_ptr<Projection> SetUpGoode();

}  // namespace pentrel::detail
