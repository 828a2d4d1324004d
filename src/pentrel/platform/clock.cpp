/*
 * Takes the local calendar year from the system clock unless a non-zero override is stored; each
 * override puts back the value it displaced, so nested ones unwind in reverse order.
 */
#include "pentrel/platform/clock.h"

#include <atomic>
#include <ctime>

namespace pentrel {

namespace {

std::atomic<int> fixed_year{0};  // 0: read the clock

}  // namespace

int LocalYear() {
  if (const int year = fixed_year.load()) return year;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  return local.tm_year + 1900;
}

FixedLocalYear::FixedLocalYear(int year) : before_(fixed_year.exchange(year)) {}

FixedLocalYear::~FixedLocalYear() { fixed_year.store(before_); }

}  // namespace pentrel
