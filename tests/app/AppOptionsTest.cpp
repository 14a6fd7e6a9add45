// The recorder's command line and the choice of its program folder.
#include "recorder/app/AppOptions.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>

#include "common/InstallLayout.h"
#include "tests/support/TempHome.h"

namespace norvista {
namespace {

TEST(AppOptionsTest, HeadlessWithHomeAndStats) {
  TAppOptions options;
  std::string error;
  ASSERT_TRUE(ParseAppOptions({"--headless", "--home", "/srv/nv", "--stats", "5"}, options, error)) << error;
  EXPECT_EQ(options.mode, TAppMode::Headless);
  EXPECT_EQ(options.home, "/srv/nv");
  EXPECT_EQ(options.statsSeconds, 5);
}

TEST(AppOptionsTest, DemoWithSeconds) {
  TAppOptions options;
  std::string error;
  ASSERT_TRUE(ParseAppOptions({"--demo", "--seconds", "2.5"}, options, error)) << error;
  EXPECT_EQ(options.mode, TAppMode::Demo);
  EXPECT_DOUBLE_EQ(options.seconds, 2.5);
}

TEST(AppOptionsTest, AddWebUserWithHome) {
  TAppOptions options;
  std::string error;
  ASSERT_TRUE(ParseAppOptions({"--add-web-user", "anna", "--home", "/srv/nv"}, options, error)) << error;
  EXPECT_EQ(options.mode, TAppMode::AddWebUser);
  EXPECT_EQ(options.webUser, "anna");
  EXPECT_EQ(options.home, "/srv/nv");
}

TEST(AppOptionsTest, BadValuesAreRefused) {
  std::string error;
  for (const auto& args : std::vector<std::vector<std::string>>{{"--stats", "0"},
                                                                {"--stats", "x"},
                                                                {"--stats"},
                                                                {"--home"},
                                                                {"--seconds", "-1"},
                                                                {"--verbose"},
                                                                {"--add-web-user"}}) {
    TAppOptions options;
    EXPECT_FALSE(ParseAppOptions(args, options, error)) << args[0];
    EXPECT_FALSE(error.empty());
  }
}

TEST(AppOptionsTest, ProgramFolderOrder) {
  unsetenv("NORVISTA_HOME");
  EXPECT_EQ(ResolveProgramFolder("", "/opt/norvista"), "/opt/norvista");
  setenv("NORVISTA_HOME", "/var/nv", 1);
  EXPECT_EQ(ResolveProgramFolder("", "/opt/norvista"), "/var/nv");
  EXPECT_EQ(ResolveProgramFolder("/home/me/nv", "/opt/norvista"), "/home/me/nv");
  unsetenv("NORVISTA_HOME");
}

// An installed program (bin/ with share/norvista beside it) keeps its
// program folder in the user's data folder, made on first start, and reads
// its data from share/norvista; a program anywhere else (a build tree, or a
// bin/ without the data beside it) keeps both in its own folder. --home and
// NORVISTA_HOME win in either case.
TEST(AppOptionsTest, InstalledProgramsUseTheUsersDataFolder) {
  testing::TTempHome root;
  root.WriteFile("usr/share/norvista/license.rtf", "{\\rtf1}");
  root.WriteFile("usr/bin/norvista", "");
  root.WriteFile("build/recorder/app/norvista", "");
  root.WriteFile("opt/bin/norvista", "");
  const std::string installed = root / "usr/bin";
  const std::string buildTree = root / "build/recorder/app";
  const std::string lonelyBin = root / "opt/bin";
  struct TCase {
    std::string home;
    std::optional<std::string> norvistaHome, xdgDataHome;
    std::string programDir;
    std::string folder;  // expected program folder
    std::string data;    // expected data folder
    bool exists;         // whether the program folder is there afterwards
  };
  const std::string xdg = root / "xdg";
  const std::string userHome = root / "user";
  const TCase cases[] = {
      {"", {}, xdg, installed, xdg + "/norvista", root / "usr/share/norvista", true},
      {"", {}, {}, installed, userHome + "/.local/share/norvista", root / "usr/share/norvista", true},
      {"", {}, "relative/xdg", installed, userHome + "/.local/share/norvista", root / "usr/share/norvista", true},
      {"", {}, xdg, installed + "/", xdg + "/norvista", root / "usr/share/norvista", true},
      {"", {}, xdg, buildTree, buildTree, buildTree, true},
      {"", {}, xdg, lonelyBin, lonelyBin, lonelyBin, true},
      {root / "given", {}, xdg, installed, root / "given", root / "usr/share/norvista", false},
      {"", root / "env", xdg, installed, root / "env", root / "usr/share/norvista", false},
  };
  const std::optional<std::string> savedHome =
      getenv("HOME") ? std::optional<std::string>(getenv("HOME")) : std::nullopt;
  setenv("HOME", userHome.c_str(), 1);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.programDir + " home=" + c.home);
    if (c.norvistaHome)
      setenv("NORVISTA_HOME", c.norvistaHome->c_str(), 1);
    else
      unsetenv("NORVISTA_HOME");
    if (c.xdgDataHome)
      setenv("XDG_DATA_HOME", c.xdgDataHome->c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(xdg);
    std::filesystem::remove_all(userHome);
    const std::string folder = ResolveProgramFolder(c.home, c.programDir);
    EXPECT_EQ(folder, c.folder);
    EXPECT_EQ(ProgramDataFolder(c.programDir), c.data);
    // The user's data folder is made on first start; a given one is not.
    EXPECT_EQ(std::filesystem::is_directory(folder), c.exists);
  }
  unsetenv("NORVISTA_HOME");
  unsetenv("XDG_DATA_HOME");
  if (savedHome) setenv("HOME", savedHome->c_str(), 1);
}

}  // namespace
}  // namespace norvista
