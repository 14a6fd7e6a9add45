// A disk that fills up under the settings writers: a rewrite that runs out
// of room fails with "no space", leaves the old file as it was and no
// half-written file beside it; with room to spare, or once the budget is
// gone, writes go through whole.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "common/FileReplacement.h"
#include "common/IniDocument.h"
#include "common/IniFileEx.h"
#include "tests/support/TempHome.h"

namespace norvista {
namespace {

namespace fs = std::filesystem;
using testing::ReadWholeFile;
using testing::TTempHome;

constexpr const char* kOld = "[General]\r\nCamName=Old\r\n";

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  return names;
}

TIniDocument NewContent() {
  TIniDocument doc = TIniDocument::Parse(kOld);
  doc.SetValue("General", "CamName", "New");
  doc.SetValue("Connection", "Host", "10.0.0.1");
  return doc;
}

// A whole rewrite with the room the disk has left: short of the new
// content it fails and changes nothing; with all of it, it goes through.
TEST(SettingsDiskBudget, ARewriteFailsWholeOrGoesThroughWhole) {
  const std::string content = NewContent().Serialize();
  struct TCase {
    const char* what;
    std::int64_t room;
    bool saved;
  };
  const TCase cases[] = {
      {"no room at all", 0, false},
      {"room for one byte", 1, false},
      {"room for half", static_cast<std::int64_t>(content.size() / 2), false},
      {"one byte short", static_cast<std::int64_t>(content.size()) - 1, false},
      {"just enough", static_cast<std::int64_t>(content.size()), true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TTempHome home;
    home.WriteFile("cam.cam", kOld);
    int error = 0;
    bool saved = false;
    std::int64_t written = 0;
    {
      TSettingsDiskBudget disk(c.room);
      saved = NewContent().Save(home / "cam.cam", &error);
      written = disk.Written();
    }
    EXPECT_EQ(saved, c.saved);
    EXPECT_EQ(ReadWholeFile(home / "cam.cam"), c.saved ? content : kOld);
    EXPECT_EQ(FolderEntries(home.Path()), std::vector<std::string>{"cam.cam"});
    if (!c.saved) {
      EXPECT_EQ(error, ENOSPC);
      EXPECT_EQ(written, c.room);
    }
  }
}

// The staging copy of an old file that does not fit: no staging file is
// left and the old one is untouched.
TEST(SettingsDiskBudget, AStagingCopyThatDoesNotFitLeavesNothing) {
  TTempHome home;
  home.WriteFile("cam.cam", kOld);
  TSettingsDiskBudget disk(5);
  TFileReplacement replacement(home / "cam.cam");
  const TStatus status = replacement.Begin();
  EXPECT_FALSE(status.ok());
  EXPECT_NE(status.Message().find("No space left on device"), std::string::npos) << status.Message();
  EXPECT_EQ(ReadWholeFile(home / "cam.cam"), kOld);
  EXPECT_EQ(FolderEntries(home.Path()), std::vector<std::string>{"cam.cam"});
}

// A full disk is no passing trouble: the camera settings file gives up at
// once instead of retrying for a second, and says why.
TEST(SettingsDiskBudget, TheCameraSettingsFileReportsAFullDiskAtOnce) {
  TTempHome home;
  home.WriteFile("cam.cam", kOld);
  TManualClock clock;
  TIniFileExOptions options;
  options.lockFolder = home / "locks";
  options.clock = &clock;
  TIniFileEx ini(home / "cam.cam", options);
  const std::int64_t before = clock.TickMs();
  TSettingsDiskBudget disk(0);
  const TStatus status = ini.WriteString("General", "CamName", "New");
  EXPECT_EQ(status.Message(),
            "TIniFileEx.WriteString -> No space left on device -> Unable to write to " + (home / "cam.cam"));
  EXPECT_EQ(clock.TickMs(), before);
  EXPECT_EQ(ReadWholeFile(home / "cam.cam"), kOld);
}

TEST(SettingsDiskBudget, OnceGoneWritesReachTheDiskAgain) {
  TTempHome home;
  { TSettingsDiskBudget disk(0); }
  ASSERT_TRUE(NewContent().Save(home / "cam.cam"));
  EXPECT_EQ(ReadWholeFile(home / "cam.cam"), NewContent().Serialize());
}

}  // namespace
}  // namespace norvista
