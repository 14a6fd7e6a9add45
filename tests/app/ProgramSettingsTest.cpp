// The program's own settings file, the per-user autostart entry, starting
// the watchdog program, and the version text of the version resource.
#include "recorder/app/ProgramSettings.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "common/Codepage.h"
#include "common/widgets/VersionInfo.h"
#include "recorder/app/AutoStart.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/Golden.h"
#include "tests/support/TempHome.h"
#include "tests/support/WaitFor.h"

namespace norvista {
namespace {

TEST(ProgramSettingsTest, RoundTripAndDefaults) {
  testing::TTempHome home;
  // No file: both off.
  TProgramSettings settings = LoadProgramSettings(home.Path());
  EXPECT_FALSE(settings.watchdog);
  EXPECT_FALSE(settings.hideOnStart);

  for (const TProgramSettings& written : {TProgramSettings{true, false}, TProgramSettings{false, true},
                                          TProgramSettings{true, true}, TProgramSettings{false, false}}) {
    std::string error;
    ASSERT_TRUE(SaveProgramSettings(home.Path(), written, &error)) << error;
    settings = LoadProgramSettings(home.Path());
    EXPECT_EQ(settings.watchdog, written.watchdog);
    EXPECT_EQ(settings.hideOnStart, written.hideOnStart);
  }
  EXPECT_EQ(home.ReadFile("norvista.ini"), "[main]\r\nWatchdog=0\r\nHideOnStart=0\r\n");

  // Any integer other than 0 is on; text that is no number is off.
  struct {
    const char* value;
    bool on;
  } cases[] = {{"1", true}, {"2", true}, {"-1", true}, {"0", false}, {"yes", false}, {"", false}};
  for (const auto& c : cases) {
    home.WriteFile("norvista.ini",
                   std::string("[main]\r\nWatchdog=") + c.value + "\r\nHideOnStart=" + c.value + "\r\n");
    settings = LoadProgramSettings(home.Path());
    EXPECT_EQ(settings.watchdog, c.on) << c.value;
    EXPECT_EQ(settings.hideOnStart, c.on) << c.value;
  }
}

// SyncSeconds, edited by hand: read with its default and range, and kept
// when the settings window saves the other options.
TEST(ProgramSettingsTest, SyncSecondsIsReadAndKept) {
  testing::TTempHome home;
  EXPECT_EQ(LoadProgramSettings(home.Path()).syncSeconds, 2);
  struct {
    const char* value;
    int seconds;
  } cases[] = {{"0", 0}, {"1", 1}, {"10", 10}, {"3600", 3600}, {"3601", 2}, {"-1", 2}, {"soon", 2}, {"", 2}};
  for (const auto& c : cases) {
    home.WriteFile("norvista.ini", std::string("[main]\r\nSyncSeconds=") + c.value + "\r\n");
    EXPECT_EQ(LoadProgramSettings(home.Path()).syncSeconds, c.seconds) << c.value;
  }
  home.WriteFile("norvista.ini", "[main]\r\nSyncSeconds=7\r\n");
  TProgramSettings settings = LoadProgramSettings(home.Path());
  settings.watchdog = true;
  std::string error;
  ASSERT_TRUE(SaveProgramSettings(home.Path(), settings, &error)) << error;
  EXPECT_EQ(home.ReadFile("norvista.ini"), "[main]\r\nSyncSeconds=7\r\nWatchdog=1\r\nHideOnStart=0\r\n");
  EXPECT_EQ(LoadProgramSettings(home.Path()).syncSeconds, 7);
}

// The file as saved, byte for byte: with the defaults into no file, and
// with every option changed into a file that holds the web access's section
// (which the program reads but never writes) and a line of the user's own.
TEST(ProgramSettingsTest, SavedFileIsTheGoldenOne) {
  struct TCase {
    const char* golden;
    std::string before;  // UTF-8; empty: no file
    TProgramSettings settings;
  };
  const TCase cases[] = {
      {"norvista-defaults.ini", "", TProgramSettings{}},
      {"norvista-changed.ini",
       "; настроено вручную\r\n[main]\r\nHideOnStart=0\r\nWatchdog=0\r\n"
       "[Web]\r\nEnabled=1\r\nAddress=0.0.0.0\r\nPort=9443\r\nCertificate=сертификаты/камеры.pem\r\n"
       "Key=/etc/norvista/ключ.pem\r\nUsersFile=пользователи\r\nSessionMinutes=15\r\nMaxConnections=64\r\n",
       TProgramSettings{true, true}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.golden);
    testing::TTempHome home;
    if (!c.before.empty()) home.WriteFile("norvista.ini", Utf8ToCp1251(c.before));
    std::string error;
    ASSERT_TRUE(SaveProgramSettings(home.Path(), c.settings, &error)) << error;
    EXPECT_TRUE(testing::MatchesGolden(home.ReadFile("norvista.ini"), c.golden));
    const TProgramSettings loaded = LoadProgramSettings(home.Path());
    EXPECT_EQ(loaded.watchdog, c.settings.watchdog);
    EXPECT_EQ(loaded.hideOnStart, c.settings.hideOnStart);
  }
}

TEST(ProgramSettingsTest, WebAccessIsOffOnLoopbackUnlessTheWebSectionSaysOtherwise) {
  testing::TTempHome home;
  web::TWebSettings web = LoadWebSettings(home.Path());
  EXPECT_FALSE(web.enabled);
  EXPECT_EQ(web.address, "127.0.0.1");
  EXPECT_EQ(web.port, 8080);
  EXPECT_EQ(web.maxConnectionsPerAddress, 64);
  EXPECT_FALSE(web.Https());
  EXPECT_EQ(web.usersFile, home / "web-users");

  home.WriteFile("norvista.ini",
                 "[Web]\r\nEnabled=1\r\nAddress=0.0.0.0\r\nPort=9000\r\nCertificate=cert.pem\r\n"
                 "Key=/etc/norvista/key.pem\r\nUsersFile=people\r\nSessionMinutes=5\r\nMaxConnections=40\r\n"
                 "MaxConnectionsPerAddress=6\r\n");
  web = LoadWebSettings(home.Path());
  EXPECT_TRUE(web.enabled);
  EXPECT_EQ(web.address, "0.0.0.0");
  EXPECT_EQ(web.port, 9000);
  // Relative names are in the program folder, absolute ones stay.
  EXPECT_EQ(web.certificateFile, home / "cert.pem");
  EXPECT_EQ(web.keyFile, "/etc/norvista/key.pem");
  EXPECT_TRUE(web.Https());
  EXPECT_EQ(web.usersFile, home / "people");
  EXPECT_EQ(web.sessionMinutes, 5);
  EXPECT_EQ(web.maxConnections, 40);
  EXPECT_EQ(web.maxConnectionsPerAddress, 6);

  // A port out of range keeps the default; no session time nor connection
  // cap goes below one.
  home.WriteFile("norvista.ini",
                 "[Web]\r\nEnabled=1\r\nPort=70000\r\nSessionMinutes=0\r\nMaxConnections=-5\r\n"
                 "MaxConnectionsPerAddress=0\r\n");
  web = LoadWebSettings(home.Path());
  EXPECT_EQ(web.port, 8080);
  EXPECT_EQ(web.sessionMinutes, 1);
  EXPECT_EQ(web.maxConnections, 1);
  EXPECT_EQ(web.maxConnectionsPerAddress, 1);
}

TEST(ProgramSettingsTest, WriteFailureGivesTheReason) {
  testing::TTempHome home;
  // The program folder is a file: nothing can be written below it.
  home.WriteFile("plain", "x");
  std::string error;
  EXPECT_FALSE(SaveProgramSettings(home / "plain", TProgramSettings{true, true}, &error));
  EXPECT_NE(error.find("norvista.ini"), std::string::npos) << error;
}

class AutoStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    m_old = old != nullptr ? old : "";
    m_hadOld = old != nullptr;
    setenv("XDG_CONFIG_HOME", home.Path().c_str(), 1);
  }
  void TearDown() override {
    if (m_hadOld) {
      setenv("XDG_CONFIG_HOME", m_old.c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
  }

  testing::TTempHome home;
  std::string m_old;
  bool m_hadOld = false;
};

TEST_F(AutoStartTest, EntryReadsBackOnlyForTheSameProgramFile) {
  const std::string program = "/opt/norvista/bin/norvista";
  EXPECT_EQ(AutoStartFile(), home / "autostart/norvista.desktop");
  EXPECT_FALSE(IsAutoStartSet(program));

  std::string error;
  ASSERT_TRUE(SetAutoStart(true, program, &error)) << error;
  const std::string entry = home.ReadFile("autostart/norvista.desktop");
  EXPECT_NE(entry.find("[Desktop Entry]\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nExec=/opt/norvista/bin/norvista\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nType=Application\n"), std::string::npos) << entry;
  EXPECT_TRUE(IsAutoStartSet(program));
  // Another file, another letter case, or the program moved: off.
  EXPECT_FALSE(IsAutoStartSet("/opt/norvista/bin/Norvista"));
  EXPECT_FALSE(IsAutoStartSet("/usr/local/bin/norvista"));

  // Saving with the box checked from the new place rewrites the entry.
  ASSERT_TRUE(SetAutoStart(true, "/usr/local/bin/norvista", &error)) << error;
  EXPECT_TRUE(IsAutoStartSet("/usr/local/bin/norvista"));
  EXPECT_FALSE(IsAutoStartSet(program));

  // The desktop's own switch turns it off.
  home.WriteFile("autostart/norvista.desktop", "[Desktop Entry]\nExec=/usr/local/bin/norvista\nHidden=true\n");
  EXPECT_FALSE(IsAutoStartSet("/usr/local/bin/norvista"));
  // So do arguments after the program.
  home.WriteFile("autostart/norvista.desktop", "[Desktop Entry]\nExec=/usr/local/bin/norvista --demo\n");
  EXPECT_FALSE(IsAutoStartSet("/usr/local/bin/norvista"));

  ASSERT_TRUE(SetAutoStart(false, program, &error)) << error;
  EXPECT_FALSE(std::filesystem::exists(home / "autostart/norvista.desktop"));
  // Removing a missing entry is no error.
  EXPECT_TRUE(SetAutoStart(false, program, &error)) << error;
}

TEST_F(AutoStartTest, ProgramPathsThatNeedQuoting) {
  // Blanks, quotes, a dollar, a backslash and a percent sign survive the
  // Exec line's quoting and come back as they were, and none of them can
  // add an argument or a field code.
  for (const std::string& program :
       {std::string("/home/ivan/Мои программы/norvista"), std::string("/opt/a \"b\"/$HOME/nor`x`vista"),
        std::string("/opt/x\\y/100%/nv"), std::string("/opt/nv;rm -rf ~/nv")}) {
    std::string error;
    ASSERT_TRUE(SetAutoStart(true, program, &error)) << error;
    EXPECT_TRUE(IsAutoStartSet(program)) << program << "\n" << home.ReadFile("autostart/norvista.desktop");
    std::vector<std::string> words;
    ASSERT_TRUE(SplitExecLine(ExecLineFor(program), words));
    EXPECT_EQ(words, std::vector<std::string>{program});
  }
  EXPECT_EQ(ExecLineFor("/opt/nv/norvista"), "/opt/nv/norvista");
  EXPECT_EQ(ExecLineFor("/opt/my nv/norvista"), "\"/opt/my nv/norvista\"");
  std::vector<std::string> words;
  EXPECT_FALSE(SplitExecLine("\"/opt/unclosed", words));
}

// A program folder given with --home or NORVISTA_HOME is not passed on by the
// desktop session: the entry carries it, so the session starts the program
// on the same cameras.
TEST_F(AutoStartTest, AProgramFolderOfItsOwnGoesIntoTheEntry) {
  const std::string program = "/opt/norvista/bin/norvista";
  struct TCase {
    std::string folder;
    const char* exec;
  };
  const TCase cases[] = {
      {"", "Exec=/opt/norvista/bin/norvista\n"},
      {"/srv/cams", "Exec=/opt/norvista/bin/norvista --home /srv/cams\n"},
      {"/srv/my cams/\"a\"$x", "Exec=/opt/norvista/bin/norvista --home \"/srv/my cams/\\\\\"a\\\\\"\\\\$x\"\n"},
      {"/srv/100%", "Exec=/opt/norvista/bin/norvista --home /srv/100%%\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.folder);
    std::string error;
    ASSERT_TRUE(SetAutoStart(true, program, &error, c.folder)) << error;
    const std::string entry = home.ReadFile("autostart/norvista.desktop");
    EXPECT_NE(entry.find(std::string("\n") + c.exec), std::string::npos) << entry;
    EXPECT_TRUE(IsAutoStartSet(program, c.folder));
    std::vector<std::string> words;
    ASSERT_TRUE(SplitExecLine(ExecLineFor(program, c.folder), words));
    const std::vector<std::string> expected =
        c.folder.empty() ? std::vector<std::string>{program} : std::vector<std::string>{program, "--home", c.folder};
    EXPECT_EQ(words, expected);
    // Another program folder, or none, reads as off.
    EXPECT_EQ(IsAutoStartSet(program), c.folder.empty());
    EXPECT_FALSE(IsAutoStartSet(program, "/srv/other"));
  }

  // The folder an entry carries: absolute, and none for the program's own.
  const std::string cwd = std::filesystem::current_path().string();
  EXPECT_EQ(AutoStartFolder("", "/opt/norvista/bin"), "");
  EXPECT_EQ(AutoStartFolder("/opt/norvista/bin", "/opt/norvista/bin"), "");
  EXPECT_EQ(AutoStartFolder("/opt/norvista/bin/", "/opt/norvista/bin"), "");
  EXPECT_EQ(AutoStartFolder(home.Path(), home.Path() + "/./"), "");
  EXPECT_EQ(AutoStartFolder("/srv/cams/", "/opt/norvista/bin"), "/srv/cams");
  EXPECT_EQ(AutoStartFolder("demo-home", "/opt/norvista/bin"), cwd + "/demo-home");
}

TEST_F(AutoStartTest, WriteFailureGivesTheReason) {
  // The autostart folder's place is taken by a file.
  home.WriteFile("autostart", "x");
  std::string error;
  EXPECT_FALSE(SetAutoStart(true, "/opt/nv/norvista", &error));
  EXPECT_FALSE(error.empty());
}

TEST(WatchdogStartTest, StartsOnlyWhenNoneRunsAndTheProgramIsThere) {
  testing::TestApp<QApplication>();
  testing::TTempHome dir;
  const auto never = [](std::string_view) { return false; };
  const auto always = [](std::string_view) { return true; };
  // Not there: nothing happens.
  EXPECT_FALSE(StartWatchdogIfNotRunning(dir.Path(), never));

  // A stand-in that leaves a mark in its working folder and ends.
  dir.WriteFile("norvista-watchdog", "#!/bin/sh\necho started \"$#\" > marker\n");
  ASSERT_EQ(chmod((dir / "norvista-watchdog").c_str(), 0755), 0);
  EXPECT_FALSE(StartWatchdogIfNotRunning(dir.Path(), always));
  EXPECT_FALSE(std::filesystem::exists(dir / "marker"));
  EXPECT_TRUE(StartWatchdogIfNotRunning(dir.Path(), never));
  ASSERT_TRUE(testing::WaitFor([&] { return dir.ReadFile("marker") == "started 0\n"; }));
}

TEST(VersionTextTest, PartsAndFlags) {
  struct {
    std::array<std::uint16_t, 4> version;
    std::uint32_t flags;
    const char* text;
  } cases[] = {
      {{1, 2, 3, 4}, 0, "1.2.3.4"},
      {{1, 2, 3, 4}, kVsFfDebug, "1.2.3.4 Debug Build"},
      {{0, 1, 0, 0}, kVsFfPrerelease, "0.1.0.0 Prerelease Build"},
      {{65535, 0, 7, 65535},
       kVsFfDebug | kVsFfPrerelease | kVsFfPrivateBuild | kVsFfSpecialBuild,
       "65535.0.7.65535 Debug Build Prerelease Build Private Build Special Build"},
      {{2, 0, 0, 1}, 0x04 | 0x10, "2.0.0.1"},  // other flags say nothing
  };
  for (const auto& c : cases) EXPECT_EQ(VersionText(c.version, c.flags), c.text);

  testing::TTempHome dir;
  dir.WriteFile("program", "x");
  TVersionResource resource;
  resource.productName = "Velmora Norvista";
  resource.legalCopyright = "© Velmora";
  resource.productVersion = {1, 2, 3, 4};
  resource.fileFlags = kVsFfDebug;
  const TVersionInfo info(dir / "program", resource);
  ASSERT_TRUE(info.Valid());
  EXPECT_EQ(info.Translation(), "041904E3");
  EXPECT_EQ(info.StringValue("ProductName"), "Velmora Norvista");
  EXPECT_EQ(info.StringValue("LegalCopyright"), "© Velmora");
  EXPECT_EQ(info.StringValue("NoSuchValue"), "");
  EXPECT_EQ(VersionText(info), "1.2.3.4 Debug Build");
  // A program file that cannot be read has no resource.
  const TVersionInfo missing(dir / "missing", resource);
  EXPECT_FALSE(missing.Valid());
  EXPECT_EQ(missing.StringValue("ProductName"), "");
  EXPECT_EQ(VersionText(missing), "0.0.0.0");
  // The built-in resource names the product.
  EXPECT_EQ(BuiltInVersionResource().productName, "Velmora Norvista");
}

}  // namespace
}  // namespace norvista
