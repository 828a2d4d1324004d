// The settings file: the four inputs of the last interactive run, kept in
// the section "files" under the keys "edit1" to "edit4" (and whether the
// output keeps the input's title, "keep_title") of an initialisation
// file in the user's configuration folder, and the window's own state (its
// size and whether the analysis panel shows) in the section "window".
#pragma once

#include <array>
#include <optional>
#include <string>

namespace pentrel {

// Where older versions kept the file: the executable's path with its
// extension replaced by ".ini". The extension runs from the last dot of the
// file name; a name without a dot gets ".ini" appended.
std::string SettingsPath(const std::string& executable_path);

// The user's settings file: $XDG_CONFIG_HOME/pentrel/pentrel.ini, with
// ~/.config in place of $XDG_CONFIG_HOME when that is unset, empty or not an
// absolute path; on Windows pentrel.ini beside the program when its folder
// may be written, else %APPDATA%\Pentrel\pentrel.ini.
std::string UserSettingsPath();

// The user's settings file, ready to be read: when it does not exist yet and
// a file lies at the executable's old settings path, the four keys and the
// window's state are carried over into it once (its folder created as
// needed). A carry-over
// that cannot be written is not reported; saving reports it later.
std::string PrepareUserSettings(const std::string& executable_path);

// The texts of "edit1" to "edit4"; a missing file, section or key gives an
// empty text.
std::array<std::string, 4> LoadSettings(const std::string& path);

// Writes the four texts under "edit1" to "edit4", keeping everything else in
// the file and creating its folder if needed. Any failure raises
// Exception("Unable to write to " + path).
void SaveSettings(const std::string& path, const std::array<std::string, 4>& texts);
// The same with "keep_title", "1" or "0", in the same section.
void SaveSettings(const std::string& path, const std::array<std::string, 4>& texts,
                  bool keep_title);

// "keep_title" of the section "files": true only for "1".
bool LoadKeepTitle(const std::string& path);

// The window's state between runs. A size of 0 means none was kept.
struct WindowState {
  bool panel_shown = true;
  int width = 0;
  int height = 0;
  // The outer top-left corner on the desktop, when one was kept.
  std::optional<int> left, top;
  bool operator==(const WindowState&) const = default;
};

// The keys "panel" ("shown" or "hidden"), "width", "height", "left" and
// "top" of the section "window"; a missing file, section or key, or a value
// that is not one of these (a size that is not a positive whole number, a
// position that is not a whole number), gives the default. A position
// comes as both corners or none.
WindowState LoadWindowState(const std::string& path);

// Writes the keys of the section "window" (the position only when kept), keeping everything else in
// the file. Any failure raises Exception("Unable to write to " + path).
void SaveWindowState(const std::string& path, const WindowState& state);

}  // namespace pentrel
