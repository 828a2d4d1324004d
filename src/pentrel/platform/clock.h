// The local calendar date.
#pragma once

namespace pentrel {

// The current year of the local calendar, or the fixed year while a
// FixedLocalYear lives.
int LocalYear();

// While it lives, LocalYear gives `year` in this process instead of reading
// the clock: a test then knows the year the code used, also on a run across
// midnight on 31 December.
class FixedLocalYear {
 public:
  explicit FixedLocalYear(int year);
  ~FixedLocalYear();
  FixedLocalYear(const FixedLocalYear&) = delete;
  FixedLocalYear& operator=(const FixedLocalYear&) = delete;

 private:
  int before_;
};

}  // namespace pentrel
