// The initialisation file and the settings kept in it.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/settings/settings.h"
#include "processkit.h"
#include "pentrel/platform/errors.h"
#include "app/settings/inifile.h"
#include "testkit.h"

namespace {

using pentrel::TIniFile;

std::string Text(const std::string& path) {
  const auto bytes = testkit::ReadBytes(path);
  return {bytes.begin(), bytes.end()};
}

void SetText(const std::string& path, const std::string& text) {
  testkit::WriteBytes(path, {text.begin(), text.end()});
}

class IniFile : public ::testing::Test {
 protected:
  testkit::TempDir dir_;
  std::string path_ = dir_.file("pentrel.ini");
  TIniFile ini_{path_};
};

TEST_F(IniFile, MissingFileGivesTheDefaultAndWritingCreatesIt) {
  EXPECT_EQ(ini_.ReadString("files", "edit1", "none"), "none");
  ini_.WriteString("files", "edit1", "/data/in.img");
  EXPECT_EQ(Text(path_), "[files]\nedit1=/data/in.img\n");
  EXPECT_EQ(ini_.ReadString("files", "edit1", "none"), "/data/in.img");
  EXPECT_EQ(ini_.ReadString("files", "edit2", "none"), "none");
  EXPECT_EQ(ini_.ReadString("other", "edit1", "none"), "none");
}

TEST_F(IniFile, WritingKeepsEveryOtherLine) {
  SetText(path_,
          "; written by hand\n"
          "[window]\n"
          "left=10\n"
          "\n"
          "[Files]\n"
          "EDIT2 = 0.5\n"
          "edit1=old\n"
          "note without equals\n"
          "\n"
          "[files]\n"
          "edit3=second section of that name\n");
  ini_.WriteString("files", "edit1", "new");    // replaced where it stands
  ini_.WriteString("FILES", "edit4", "added");  // after the section's last entry
  ini_.WriteString("extra", "k", "v");          // a new section at the end
  EXPECT_EQ(Text(path_),
            "; written by hand\n"
            "[window]\n"
            "left=10\n"
            "\n"
            "[Files]\n"
            "EDIT2 = 0.5\n"
            "edit1=new\n"
            "note without equals\n"
            "edit4=added\n"
            "\n"
            "[files]\n"
            "edit3=second section of that name\n"
            "[extra]\n"
            "k=v\n");
  // Names compare without regard to case and blanks around them; the value
  // is the text after '=' as it stands; the first section of a name counts.
  EXPECT_EQ(ini_.ReadString("FiLeS", "edit2", ""), " 0.5");
  EXPECT_EQ(ini_.ReadString("files", "edit3", "missing"), "missing");
  EXPECT_EQ(ini_.ReadString("window", "LEFT", ""), "10");
}

TEST_F(IniFile, KeepsWindowsLineEnds) {
  SetText(path_, "[files]\r\nedit1=a\r\n");
  EXPECT_EQ(ini_.ReadString("files", "edit1", ""), "a");
  ini_.WriteString("files", "edit2", "b");
  EXPECT_EQ(Text(path_), "[files]\r\nedit1=a\r\nedit2=b\r\n");
}

TEST_F(IniFile, ValuesAreReadBackUpTo2047Bytes) {
  const std::string long_value(3000, 'x');
  ini_.WriteString("files", "edit1", long_value);
  EXPECT_EQ(Text(path_), "[files]\nedit1=" + long_value + "\n");  // written whole
  EXPECT_EQ(ini_.ReadString("files", "edit1", ""), std::string(2047, 'x'));

  // "é" takes bytes 2047 and 2048: the cut falls before it, not inside it.
  ini_.WriteString("files", "edit2", std::string(2046, 'a') + "\xC3\xA9" + "b");
  EXPECT_EQ(ini_.ReadString("files", "edit2", ""), std::string(2046, 'a'));
  ini_.WriteString("files", "edit3", std::string(2047, 'a'));
  EXPECT_EQ(ini_.ReadString("files", "edit3", ""), std::string(2047, 'a'));
}

TEST_F(IniFile, AValueEndsAtItsFirstLineBreakAndMayHoldEquals) {
  ini_.WriteString("files", "edit1", "first\nsecond=2");
  ini_.WriteString("files", "edit2", "a=b\r\nc");
  EXPECT_EQ(Text(path_), "[files]\nedit1=first\nedit2=a=b\n");
  EXPECT_EQ(ini_.ReadString("files", "edit2", ""), "a=b");
}

TEST_F(IniFile, AFailedWriteLeavesNoFileBehind) {
  TIniFile nowhere(dir_.file("missing/pentrel.ini"));
  testkit::ExpectError<pentrel::EInOutError>([&] { nowhere.WriteString("files", "edit1", "x"); },
                                             dir_.file("missing/pentrel.ini") +
                                                 ": Invalid filename (no folder " +
                                                 dir_.file("missing") + ")");

  // A folder where the file should be cannot be read, so it is not replaced.
  std::filesystem::create_directory(path_);
  testkit::ExpectError<pentrel::EInOutError>([&] { ini_.WriteString("files", "edit1", "x"); },
                                             "Is a directory");
  EXPECT_EQ(ini_.ReadString("files", "edit1", "default"), "default");
  EXPECT_TRUE(std::filesystem::is_directory(path_));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1);
}

TEST_F(IniFile, ReplacesTheFileAndKeepsItsPermissions) {
  SetText(path_, "[files]\nedit1=a\n");
  std::filesystem::permissions(path_, std::filesystem::perms::owner_read |
                                          std::filesystem::perms::owner_write |
                                          std::filesystem::perms::group_read);
  ini_.WriteString("files", "edit1", "b");
  EXPECT_EQ(std::filesystem::status(path_).permissions(), std::filesystem::perms::owner_read |
                                                              std::filesystem::perms::owner_write |
                                                              std::filesystem::perms::group_read);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1);
}

struct PathCase {
  const char* executable;
  const char* settings;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.executable; }

const PathCase kPaths[] = {
    {"/opt/pentrel/bin/pentrel", "/opt/pentrel/bin/pentrel.ini"},
    {"/opt/pentrel/bin/pentrel.exe", "/opt/pentrel/bin/pentrel.ini"},
    {"/opt/pentrel-1.0/bin/pentrel", "/opt/pentrel-1.0/bin/pentrel.ini"},  // a dot in a folder name
    {"/opt/bin/pentrel.tar.gz", "/opt/bin/pentrel.tar.ini"},               // from the last dot
    {"/opt/bin/pentrel.", "/opt/bin/pentrel.ini"},
    {"pentrel", "pentrel.ini"},
};

class SettingsPathTable : public ::testing::TestWithParam<PathCase> {};

TEST_P(SettingsPathTable, ExtensionReplacedByIni) {
  EXPECT_EQ(pentrel::SettingsPath(GetParam().executable), GetParam().settings);
}

INSTANTIATE_TEST_SUITE_P(Paths, SettingsPathTable, ::testing::ValuesIn(kPaths));

TEST_F(IniFile, SettingsRoundTripTheFourTextsAndKeepTheRest) {
  EXPECT_EQ(pentrel::LoadSettings(path_), (std::array<std::string, 4>{}));
  SetText(path_, "[window]\nleft=10\n[files]\nedit3=-1\n");
  EXPECT_EQ(pentrel::LoadSettings(path_), (std::array<std::string, 4>{"", "", "-1", ""}));

  const std::array<std::string, 4> texts = {"/data/in put.img", "not a number", "",
                                            "/data/out.img"};
  pentrel::SaveSettings(path_, texts);
  EXPECT_EQ(pentrel::LoadSettings(path_), texts);
  EXPECT_EQ(Text(path_),
            "[window]\nleft=10\n[files]\nedit3=\nedit1=/data/in put.img\nedit2=not a number\n"
            "edit4=/data/out.img\n");
}

TEST_F(IniFile, ByteOrderMarkAndBareCarriageReturns) {
  // As a Windows editor saves it: a byte-order mark before the first line.
  SetText(path_, "\xEF\xBB\xBF[files]\r\nedit1=a\r\n");
  EXPECT_EQ(ini_.ReadString("files", "edit1", ""), "a");
  ini_.WriteString("files", "edit2", "b");
  EXPECT_EQ(Text(path_), "\xEF\xBB\xBF[files]\r\nedit1=a\r\nedit2=b\r\n");

  // Lines ended by a bare CR, as old Mac editors write them.
  SetText(path_, "[files]\redit1=a\redit2=b");
  EXPECT_EQ(ini_.ReadString("files", "edit1", ""), "a");
  EXPECT_EQ(ini_.ReadString("files", "edit2", ""), "b");
  ini_.WriteString("files", "edit3", "c");
  EXPECT_EQ(Text(path_), "[files]\redit1=a\redit2=b\redit3=c\r");
}

TEST_F(IniFile, ASymbolicLinkIsWrittenThroughToItsTarget) {
  std::filesystem::create_directory(dir_.file("real"));
  const std::string target = dir_.file("real/kept.ini");
  SetText(target, "[files]\nedit1=a\n");
  std::filesystem::create_symlink("real/kept.ini", path_);
  ini_.WriteString("files", "edit2", "b");
  EXPECT_TRUE(std::filesystem::is_symlink(path_));
  EXPECT_EQ(Text(target), "[files]\nedit1=a\nedit2=b\n");

  // A link whose target does not exist yet creates it.
  const std::string dangling = dir_.file("dangling.ini");
  std::filesystem::create_symlink("real/new.ini", dangling);
  TIniFile(dangling).WriteString("files", "edit1", "x");
  EXPECT_TRUE(std::filesystem::is_symlink(dangling));
  EXPECT_EQ(Text(dir_.file("real/new.ini")), "[files]\nedit1=x\n");
}

// Only a regular file of sane size is read: a link to /dev/zero would be
// read without end. Such a file counts as no settings and is not replaced.
TEST_F(IniFile, OnlyARegularFileOfSaneSizeIsRead) {
  std::filesystem::create_symlink("/dev/zero", path_);
  EXPECT_EQ(ini_.ReadString("files", "edit1", "none"), "none");
  EXPECT_EQ(pentrel::LoadSettings(path_)[0], "");
  testkit::ExpectError<pentrel::Exception>(
      [&] {
        pentrel::SaveSettings(path_, {"a", "b", "c", "d"});
      },
      "Unable to write to " + path_);
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/zero"));

  const std::string large = dir_.file("large.ini");
  SetText(large, "[files]\nedit1=x\n" + std::string(std::size_t{1} << 20, ';'));
  EXPECT_EQ(TIniFile(large).ReadString("files", "edit1", "none"), "none");
  SetText(large, "[files]\nedit1=x\n" + std::string((std::size_t{1} << 20) - 16, ';'));
  EXPECT_EQ(TIniFile(large).ReadString("files", "edit1", "none"), "x");
}

TEST_F(IniFile, SettingsThatCannotBeWritten) {
  // Below a regular file no folder can be made, whoever runs the test.
  SetText(dir_.file("file"), "");
  const std::string path = dir_.file("file/pentrel/pentrel.ini");
  testkit::ExpectError<pentrel::Exception>(
      [&] {
        pentrel::SaveSettings(path, {"a", "b", "c", "d"});
      },
      "Unable to write to " + path);
  testkit::ExpectError<pentrel::Exception>([&] { pentrel::SaveWindowState(path, {}); },
                                           "Unable to write to " + path);
}

// The window's own section; the boxes' section stays as it is.
TEST_F(IniFile, WindowStateRoundTripsInItsOwnSection) {
  EXPECT_EQ(pentrel::LoadWindowState(path_), (pentrel::WindowState{true, 0, 0, {}, {}}));
  SetText(path_, "[files]\nedit1=a.img\n");
  pentrel::SaveWindowState(path_, {false, 800, 600, {}, {}});
  EXPECT_EQ(Text(path_), "[files]\nedit1=a.img\n[window]\npanel=hidden\nwidth=800\nheight=600\n");
  EXPECT_EQ(pentrel::LoadWindowState(path_), (pentrel::WindowState{false, 800, 600, {}, {}}));
  // The position, left of and above the first screen too.
  pentrel::SaveWindowState(path_, {true, 800, 600, -20, 35});
  EXPECT_EQ(Text(path_),
            "[files]\nedit1=a.img\n[window]\npanel=shown\nwidth=800\nheight=600\nleft=-20\n"
            "top=35\n");
  EXPECT_EQ(pentrel::LoadWindowState(path_), (pentrel::WindowState{true, 800, 600, -20, 35}));
}

// Values the window did not write are not trusted: each gives its default.
TEST_F(IniFile, WindowStateThatIsNotUnderstoodGivesTheDefaults) {
  SetText(path_, "[window]\npanel=maybe\nwidth=-5\nheight=12x\n");
  EXPECT_EQ(pentrel::LoadWindowState(path_), (pentrel::WindowState{true, 0, 0, {}, {}}));
  SetText(path_, "[window]\npanel=hidden\nwidth=9999999\nheight=480\n");
  EXPECT_EQ(pentrel::LoadWindowState(path_), (pentrel::WindowState{false, 0, 480, {}, {}}));
  // A position comes whole or not at all.
  SetText(path_, "[window]\nleft=12\ntop=4x\n");
  EXPECT_EQ(pentrel::LoadWindowState(path_), (pentrel::WindowState{true, 0, 0, {}, {}}));
}

// The settings of an installed program live in the user's configuration
// folder, carried over once from the file beside the executable.
class UserSettings : public ::testing::Test {
 protected:
  testkit::TempDir dir_;
  testkit::ScopedEnv home_{"HOME", dir_.file("home")};
  testkit::ScopedEnv config_{"XDG_CONFIG_HOME", dir_.file("config")};
  std::string exe_ = dir_.file("bin/pentrel");
  std::string new_path_ = dir_.file("config/pentrel/pentrel.ini");
};

TEST_F(UserSettings, TheConfigurationFolder) {
  EXPECT_EQ(pentrel::UserSettingsPath(), new_path_);
  for (const char* unusable : {"", "relative/config"}) {
    const testkit::ScopedEnv config("XDG_CONFIG_HOME", unusable);
    EXPECT_EQ(pentrel::UserSettingsPath(), dir_.file("home/.config/pentrel/pentrel.ini"))
        << unusable;
  }
  const testkit::ScopedEnv config("XDG_CONFIG_HOME", nullptr);
  EXPECT_EQ(pentrel::UserSettingsPath(), dir_.file("home/.config/pentrel/pentrel.ini"));
}

TEST_F(UserSettings, SavingCreatesTheFolder) {
  EXPECT_EQ(pentrel::PrepareUserSettings(exe_), new_path_);
  EXPECT_FALSE(std::filesystem::exists(new_path_));
  pentrel::SaveSettings(new_path_, {"a", "b", "c", "d"});
  EXPECT_EQ(Text(new_path_), "[files]\nedit1=a\nedit2=b\nedit3=c\nedit4=d\n");
}

TEST_F(UserSettings, TheOldFileIsCarriedOverOnce) {
  std::filesystem::create_directories(dir_.file("bin"));
  SetText(dir_.file("bin/pentrel.ini"),
          "[files]\nedit1=/data/in.img\nedit2=0.5\nedit3=-1\nedit4=/data/out.img\n");
  EXPECT_EQ(pentrel::PrepareUserSettings(exe_), new_path_);
  EXPECT_EQ(pentrel::LoadSettings(new_path_),
            (std::array<std::string, 4>{"/data/in.img", "0.5", "-1", "/data/out.img"}));

  // Once there, the new file is the one that counts.
  pentrel::SaveSettings(new_path_, {"x", "", "", ""});
  EXPECT_EQ(pentrel::PrepareUserSettings(exe_), new_path_);
  EXPECT_EQ(pentrel::LoadSettings(new_path_)[0], "x");
  EXPECT_EQ(pentrel::LoadSettings(dir_.file("bin/pentrel.ini"))[0], "/data/in.img");
}

TEST_F(UserSettings, AnUnwritableConfigurationFolderIsReportedWhenSaving) {
  std::filesystem::create_directories(dir_.file("bin"));
  SetText(dir_.file("bin/pentrel.ini"), "[files]\nedit1=/data/in.img\n");
  SetText(dir_.file("config"), "not a folder");
  // The carry-over fails quietly; saving names the file.
  EXPECT_EQ(pentrel::PrepareUserSettings(exe_), new_path_);
  testkit::ExpectError<pentrel::Exception>(
      [&] {
        pentrel::SaveSettings(new_path_, {"a", "b", "c", "d"});
      },
      "Unable to write to " + new_path_);
}

}  // namespace
