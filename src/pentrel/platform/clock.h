// The local calendar date.
#pragma once

namespace pentrel {

// The current year of the local calendar.
int LocalYear();

}  // namespace pentrel
