// Starting the window's application object, or saying in one line that there
// is no display to show the window on.
#pragma once

#include <memory>

class QApplication;

namespace pentrel {

// What the program says on standard error when the window cannot be shown.
inline constexpr const char* kNoDisplayLine =
    "pentrel: no display to show the window on; to convert without one run: "
    "pentrel INPUT OUTPUT SLOPE INTERCEPT";

// The application object for the window. Without a display named in the
// environment (DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM, set and not
// empty) it gives nothing; with one that Qt cannot reach, the program ends
// with status 1 while Qt starts. Either way kNoDisplayLine goes to standard
// error and nothing else. Qt's other start-up messages appear only when the
// start succeeds.
std::unique_ptr<QApplication> StartApplication(int& argc, char** argv);

}  // namespace pentrel
