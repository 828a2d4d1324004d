// The settings file: the four inputs of the last interactive run, kept in
// the section "files" under the keys "edit1" to "edit4" of an initialisation
// file beside the executable, and the window's own state (its size and
// whether the analysis panel shows) in the section "window".
#pragma once

#include <array>
#include <string>

namespace pentrel {

// The executable's path with its extension replaced by ".ini". The extension
// runs from the last dot of the file name; a name without a dot gets ".ini"
// appended.
std::string SettingsPath(const std::string& executable_path);

// The texts of "edit1" to "edit4"; a missing file, section or key gives an
// empty text.
std::array<std::string, 4> LoadSettings(const std::string& path);

// Writes the four texts under "edit1" to "edit4", keeping everything else in
// the file. Any failure raises Exception("Unable to write to " + path).
void SaveSettings(const std::string& path, const std::array<std::string, 4>& texts);

// The window's state between runs. A size of 0 means none was kept.
struct WindowState {
  bool panel_shown = true;
  int width = 0;
  int height = 0;
  bool operator==(const WindowState&) const = default;
};

// The keys "panel" ("shown" or "hidden"), "width" and "height" of the section
// "window"; a missing file, section or key, or a value that is not one of
// these (a size that is not a positive whole number), gives the default.
WindowState LoadWindowState(const std::string& path);

// Writes the three keys of the section "window", keeping everything else in
// the file. Any failure raises Exception("Unable to write to " + path).
void SaveWindowState(const std::string& path, const WindowState& state);

}  // namespace pentrel
