#include "pentrel/platform/clock.h"

#include <ctime>

namespace pentrel {

int LocalYear() {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

}  // namespace pentrel
