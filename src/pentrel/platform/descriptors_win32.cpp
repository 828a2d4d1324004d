// Windows sets no small limit on the handles of a process: the jobs are
// bounded by the threads alone.
#include <limits>

#include "pentrel/platform/descriptors.h"

namespace pentrel {

unsigned JobsForDescriptors(unsigned /*per_job*/) { return std::numeric_limits<unsigned>::max(); }

}  // namespace pentrel
