#include "app/settings/settings.h"

#include "pentrel/platform/errors.h"
#include "pentrel/platform/inifile.h"

namespace pentrel {

namespace {

constexpr const char* kSection = "files";
constexpr std::array<const char*, 4> kKeys = {"edit1", "edit2", "edit3", "edit4"};

}  // namespace

std::string SettingsPath(const std::string& executable_path) {
  const auto slash = executable_path.find_last_of('/');
  const auto name_start = slash == std::string::npos ? 0 : slash + 1;
  const auto dot = executable_path.find_last_of('.');
  const bool has_extension = dot != std::string::npos && dot >= name_start;
  return executable_path.substr(0, has_extension ? dot : executable_path.size()) + ".ini";
}

std::array<std::string, 4> LoadSettings(const std::string& path) {
  const TIniFile ini(path);
  std::array<std::string, 4> texts;
  for (std::size_t i = 0; i < kKeys.size(); ++i) texts[i] = ini.ReadString(kSection, kKeys[i], "");
  return texts;
}

void SaveSettings(const std::string& path, const std::array<std::string, 4>& texts) {
  TIniFile ini(path);
  std::vector<std::pair<std::string, std::string>> entries;
  for (std::size_t i = 0; i < kKeys.size(); ++i) entries.emplace_back(kKeys[i], texts[i]);
  try {
    ini.WriteStrings(kSection, entries);
  } catch (const std::exception&) {
    throw Exception("Unable to write to " + path);
  }
}

}  // namespace pentrel
