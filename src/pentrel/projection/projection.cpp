/*
 * Turns a header's projection code into a ready Projection; the same FindProjection lookup decides
 * whether a code maps and what it is called.
 */
#include "pentrel/projection/projection.h"

#include "pentrel/projection/descriptor.h"

namespace pentrel {

namespace {

// Codes without an inverse: every position is (0, 0).
class NoMapping final : public Projection {
 public:
  std::optional<GeoPosition> Inverse(Extended, Extended) const override { return GeoPosition{}; }
};

}  // namespace

std::unique_ptr<Projection> SetUpProjection(const TIdaHeader& header) {
  // Lives until the return, so it spans the set_up call.
  const ExtendedPrecision precision;
  const ProjectionDescriptor* descriptor = FindProjection(header.Projection);
  // An unknown code gets an object too, never null.
  if (!descriptor) return std::make_unique<NoMapping>();
  return descriptor->set_up(header);
}

bool HasMapping(int code) { return FindProjection(code) != nullptr; }

const char* ProjectionName(int code) {
  const ProjectionDescriptor* descriptor = FindProjection(code);
  return descriptor ? descriptor->name : "none";
}

}  // namespace pentrel
