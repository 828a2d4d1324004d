/*
 * Turns the four input texts, the title flag and the window's state into texts of an
 * initialisation file and back. Loading asks TIniFile for one key at a time, which reads the file
 * again each time and gives the default when it cannot, so a damaged or absent file loads as
 * defaults. Saving gathers the entries of one section and hands them to WriteSection, which stores
 * them in one replacement of the file. PrepareUserSettings belongs before the first load, since it
 * may create the file that the loads then read.
 */
#include "app/settings/settings.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "pentrel/platform/errors.h"
#include "app/settings/inifile.h"
#include "pentrel/platform/process.h"

namespace pentrel {

namespace {

constexpr const char* kSection = "files";
// The position in this array ties a key to its text: LoadSettings and BoxEntries both use the same
// index, so another order would swap the inputs kept in existing files.
constexpr std::array<const char*, 4> kKeys = {"edit1", "edit2", "edit3", "edit4"};
constexpr const char* kKeepTitleKey = "keep_title";
constexpr const char* kWindowSection = "window";
constexpr const char* kPanelShown = "shown";
constexpr const char* kPanelHidden = "hidden";

// Writes the entries into `section`, creating the file's folder if needed.
void WriteSection(const std::string& path, const char* section,
                  const std::vector<std::pair<std::string, std::string>>& entries) {
  TIniFile ini(path);
  try {
    // A bare file name has an empty parent path, for which there is no folder to create.
    const auto folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder);
    ini.WriteStrings(section, entries);
  } catch (const std::exception&) {
    throw Exception("Unable to write to " + path);
  }
}

// A size kept in the file: digits only, at least 1, at most 100000.
int ReadSize(const TIniFile& ini, const char* key) {
  const std::string text = ini.ReadString(kWindowSection, key, "");
  // The length is checked before std::stoi, so six digits at most reach it and it cannot overflow.
  // "100001" passes here and is turned into 0 by the upper limit below.
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  const int value = std::stoi(text);
  return value <= 100000 ? value : 0;
}

// A position on the desktop: a whole number, negative left of or above the
// first screen; anything else is none.
std::optional<int> ReadPosition(const TIniFile& ini, const char* key) {
  const std::string text = ini.ReadString(kWindowSection, key, "");
  // The sign is not counted among the digits: "-120" has one to skip and three digits, while a
  // lone "-" is no longer than its sign and gives none. At most six digits remain, which fit an
  // int.
  const std::size_t digits = text.starts_with('-') ? 1 : 0;
  if (text.size() <= digits || text.size() > digits + 6 ||
      text.find_first_not_of("0123456789", digits) != std::string::npos)
    return std::nullopt;
  return std::stoi(text);
}

}  // namespace

std::string SettingsPath(const std::string& executable_path) {
  const auto slash = executable_path.find_last_of('/');
  const auto name_start = slash == std::string::npos ? 0 : slash + 1;
  const auto dot = executable_path.find_last_of('.');
  // A dot before the file name belongs to a folder: in "/opt/app.d/tool" the dot is at 8 and the
  // name starts at 11, so the result is "/opt/app.d/tool.ini".
  const bool has_extension = dot != std::string::npos && dot >= name_start;
  return executable_path.substr(0, has_extension ? dot : executable_path.size()) + ".ini";
}

std::string UserSettingsPath() { return process::SettingsFile(); }

std::string PrepareUserSettings(const std::string& executable_path) {
  const std::string path = UserSettingsPath();
  const std::string old_path = SettingsPath(executable_path);
  std::error_code ec;
  // When the check itself fails, ec is set and nothing is carried over, since a settings file may
  // be there after all.
  if (!std::filesystem::exists(path, ec) && !ec && std::filesystem::is_regular_file(old_path, ec)) {
    try {
      // Writes the file even when all four texts are empty; its existence is what stops a second
      // carry-over.
      SaveSettings(path, LoadSettings(old_path));
      const WindowState window = LoadWindowState(old_path);
      // A default state needs no entries, because missing keys load as the same values.
      if (window != WindowState{}) SaveWindowState(path, window);
    } catch (const std::exception&) {
      // The window says so when it saves.
    }
  }
  return path;
}

std::array<std::string, 4> LoadSettings(const std::string& path) {
  const TIniFile ini(path);
  std::array<std::string, 4> texts;
  for (std::size_t i = 0; i < kKeys.size(); ++i) texts[i] = ini.ReadString(kSection, kKeys[i], "");
  return texts;
}

namespace {

std::vector<std::pair<std::string, std::string>> BoxEntries(
    const std::array<std::string, 4>& texts) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (std::size_t i = 0; i < kKeys.size(); ++i) entries.emplace_back(kKeys[i], texts[i]);
  return entries;
}

}  // namespace

void SaveSettings(const std::string& path, const std::array<std::string, 4>& texts) {
  WriteSection(path, kSection, BoxEntries(texts));
}

void SaveSettings(const std::string& path, const std::array<std::string, 4>& texts,
                  bool keep_title) {
  // The flag joins the four texts in one list so that all five are stored together or not at all.
  auto entries = BoxEntries(texts);
  entries.emplace_back(kKeepTitleKey, keep_title ? "1" : "0");
  WriteSection(path, kSection, entries);
}

bool LoadKeepTitle(const std::string& path) {
  return TIniFile(path).ReadString(kSection, kKeepTitleKey, "") == "1";
}

WindowState LoadWindowState(const std::string& path) {
  const TIniFile ini(path);
  WindowState state;
  // Anything but the exact text "hidden" shows the panel, including a missing key.
  state.panel_shown = ini.ReadString(kWindowSection, "panel", kPanelShown) != kPanelHidden;
  state.width = ReadSize(ini, "width");
  state.height = ReadSize(ini, "height");
  state.left = ReadPosition(ini, "left");
  state.top = ReadPosition(ini, "top");
  // One corner alone cannot place the window, so a missing or malformed one discards the other.
  if (!state.left || !state.top) state.left = state.top = std::nullopt;
  return state;
}

void SaveWindowState(const std::string& path, const WindowState& state) {
  std::vector<std::pair<std::string, std::string>> entries = {
      {"panel", state.panel_shown ? kPanelShown : kPanelHidden},
      {"width", std::to_string(state.width)},
      {"height", std::to_string(state.height)}};
  if (state.left && state.top) {
    entries.emplace_back("left", std::to_string(*state.left));
    entries.emplace_back("top", std::to_string(*state.top));
  }
  WriteSection(path, kWindowSection, entries);
}

}  // namespace pentrel
