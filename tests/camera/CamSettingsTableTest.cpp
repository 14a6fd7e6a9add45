// The table of the camera's settings file: every key is read and written
// once, the lookup the dialogs use finds a key in any letter case, and the
// ranges it tells are the ones the camera's setters keep.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/Clock.h"
#include "recorder/camera/CamSettingsTable.h"
#include "recorder/camera/IPCam2.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempHome.h"

namespace norvista {
namespace {

std::int64_t NumberOf(const TCamSettingValue& v) { return std::get<std::int64_t>(v); }

TEST(CamSettingsTable, EveryKeyIsWrittenOnceAndReadOnceButTheName) {
  std::set<std::string> written;
  for (const TCamSettingRow& row : CamSettingsTable()) {
    EXPECT_TRUE(written.insert(std::string(row.key)).second) << row.key;
    EXPECT_NE(row.fetch, nullptr) << row.key;
  }
  std::set<std::string> read;
  for (const TCamSettingRow* row : CamSettingsReadOrder()) {
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(read.insert(std::string(row->key)).second) << row->key;
    EXPECT_NE(row->apply, nullptr) << row->key;
  }
  read.insert("CamName");
  EXPECT_EQ(read, written);
}

TEST(CamSettingsTable, FindsAKeyInAnyLetterCase) {
  const TCamSettingRow* pause = FindCamSetting("framepause");
  ASSERT_NE(pause, nullptr);
  EXPECT_EQ(pause->section, "Connection");
  EXPECT_EQ(pause->key, "FramePause");
  EXPECT_EQ(pause->unit, "ms");
  EXPECT_EQ(pause->rule, TCamRangeRule::Clamp);
  EXPECT_EQ(pause->range.min, 5);
  EXPECT_EQ(pause->range.max, 10000);
  EXPECT_EQ(pause->DefaultNumber(), 5);

  const TCamSettingRow* age = FindCamSetting("MaxSceneAge");
  ASSERT_NE(age, nullptr);
  EXPECT_EQ(age->section, "Recording");
  EXPECT_EQ(age->DefaultNumber(), 7);
  EXPECT_EQ(age->unit, "days");

  EXPECT_EQ(FindCamSetting("Threshold"), nullptr);  // the detector's own key
  EXPECT_EQ(FindCamSetting(""), nullptr);
}

class CamSettingsRangeTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::TestApp(); }
  testing::TTempHome home;
  TManualClock clock;
  TSystemClock realClock;
};

// Each value at and beyond the bounds goes through the setter as a load
// would give it; what the camera keeps is what the row's rule says.
TEST_F(CamSettingsRangeTest, SettersKeepWhatTheRangeRuleSays) {
  TIPCam2 cam(home.Path(), clock, &realClock);
  int checked = 0;
  for (const TCamSettingRow& row : CamSettingsTable()) {
    if (!row.HasRange()) continue;
    SCOPED_TRACE(std::string(row.key));
    ++checked;
    const TCamRange r = row.range;
    std::vector<std::int64_t> values = {r.min - 1, r.min};
    if (row.rule != TCamRangeRule::Floor) values.insert(values.end(), {r.max, r.max + 1});
    for (std::int64_t value : values) {
      SCOPED_TRACE(value);
      TCamLoadContext context;
      const std::int64_t before = NumberOf(row.fetch(cam, row));
      row.apply(cam, row, TCamSettingValue(value), context);
      const std::int64_t kept = NumberOf(row.fetch(cam, row));
      if (value >= r.min && (row.rule == TCamRangeRule::Floor || value <= r.max)) {
        EXPECT_EQ(kept, value);
        continue;
      }
      switch (row.rule) {
        case TCamRangeRule::Clamp:
          EXPECT_EQ(kept, r.Clamp(value));
          break;
        case TCamRangeRule::Default:
          EXPECT_EQ(kept, row.DefaultNumber());
          break;
        case TCamRangeRule::Ignore:
          EXPECT_EQ(kept, before);
          break;
        case TCamRangeRule::Floor:
          EXPECT_EQ(kept, r.min);
          break;
        case TCamRangeRule::None:
          break;
      }
    }
  }
  EXPECT_GT(checked, 0);
}

// The disk limits the camera keeps are the ones the recording control and
// the scene remover apply, also where the recording control's floors moved
// a value.
TEST_F(CamSettingsRangeTest, StorageLimitsReachTheRecordingControlAndTheRemoverAlike) {
  TIPCam2 cam(home.Path(), clock, &realClock);
  const auto same = [&cam] {
    const TRecordingControl& r = cam.RecordingControl();
    TSceneRemover& m = cam.SceneRemover();
    EXPECT_EQ(r.UseMinDiskFreeSpace(), cam.UseMinDiskFreeSpace());
    EXPECT_EQ(m.UseMinDiskFreeSpace(), cam.UseMinDiskFreeSpace());
    EXPECT_EQ(r.MinDiskFreeSpace(), cam.MinDiskFreeSpace());
    EXPECT_EQ(m.MinDiskFreeSpace(), cam.MinDiskFreeSpace());
    EXPECT_EQ(r.UseMaxCameraUsedDiskSpace(), cam.UseMaxCameraUsedDiskSpace());
    EXPECT_EQ(m.UseMaxCameraUsedDiskSpace(), cam.UseMaxCameraUsedDiskSpace());
    EXPECT_EQ(r.MaxCameraUsedDiskSpace(), cam.MaxCameraUsedDiskSpace());
    EXPECT_EQ(m.MaxCameraUsedDiskSpace(), cam.MaxCameraUsedDiskSpace());
    EXPECT_EQ(r.UseMaxSceneAge(), cam.UseMaxSceneAge());
    EXPECT_EQ(m.UseMaxSceneAge(), cam.UseMaxSceneAge());
    EXPECT_EQ(r.MaxSceneAge(), cam.MaxSceneAge());
    EXPECT_EQ(m.MaxSceneAge(), cam.MaxSceneAge());
  };
  {
    SCOPED_TRACE("a new camera");
    same();
  }
  cam.SetUseMinDiskFreeSpace(true);
  cam.SetMinDiskFreeSpace(5);
  cam.SetUseMaxCameraUsedDiskSpace(true);
  cam.SetMaxCameraUsedDiskSpace(0);
  cam.SetUseMaxSceneAge(false);
  cam.SetMaxSceneAge(-3);
  EXPECT_EQ(cam.MinDiskFreeSpace(), TRecordingControl::kMiB);
  EXPECT_EQ(cam.MaxCameraUsedDiskSpace(), TRecordingControl::kMiB);
  EXPECT_EQ(cam.MaxSceneAge(), 1);
  {
    SCOPED_TRACE("below the floors");
    same();
  }
}

}  // namespace
}  // namespace norvista
