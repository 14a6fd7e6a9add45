// The recorder's command line and the choice of its program folder.
#include "recorder/app/AppOptions.h"

#include <gtest/gtest.h>
#include <stdlib.h>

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

TEST(AppOptionsTest, BadValuesAreRefused) {
  std::string error;
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--stats", "0"}, {"--stats", "x"}, {"--stats"}, {"--home"}, {"--seconds", "-1"}, {"--verbose"}}) {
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

}  // namespace
}  // namespace norvista
