// Whether the window can be shown at all.
#pragma once

namespace pentrel {

// True when the environment names a display or a Qt platform to show the
// window on (DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM set and not empty).
bool DisplayAvailable();

}  // namespace pentrel
