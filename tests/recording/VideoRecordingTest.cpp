// The recording decision for H.264/H.265 frames: a frame depends on the
// frames back to its keyframe, so scenes start on keyframes, end on whole
// groups, and never hold a frame whose predecessor they lack.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/Codepage.h"
#include "recorder/recording/RecordingControl.h"
#include "tests/support/TempHome.h"

namespace norvista {
namespace {

using testing::TTempHome;

// An access unit that passes for a camera's: a start code, a slice header
// byte (IDR or not) and a body ending in the frame's number as four digits,
// so a scene tells which frames it holds.
std::vector<std::uint8_t> AccessUnit(int number, bool keyframe, std::size_t size) {
  std::vector<std::uint8_t> au(std::max<std::size_t>(size, 12), 0x55);
  au[0] = 0;
  au[1] = 0;
  au[2] = 0;
  au[3] = 1;
  au[4] = keyframe ? 0x65 : 0x41;
  const std::string digits = std::to_string(10'000 + number).substr(1);
  std::memcpy(au.data() + au.size() - 4, digits.data(), 4);
  return au;
}

struct TStoredFrame {
  int number = 0;
  bool keyframe = false;
};

// The frames of a scene by its index, in order.
std::vector<TStoredFrame> StoredFrames(const std::string& indexFile) {
  const std::string index = testing::ReadWholeFile(indexFile);
  const std::string dataFile = indexFile.substr(0, indexFile.size() - 5) + ".h264";
  const std::string data = testing::ReadWholeFile(dataFile);
  std::vector<TStoredFrame> frames;
  for (std::size_t at = 0; at + 24 <= index.size(); at += 24) {
    std::int64_t offset = 0;
    std::uint32_t size = 0;
    std::uint32_t flags = 0;
    std::memcpy(&offset, index.data() + at + 8, 8);
    std::memcpy(&size, index.data() + at + 16, 4);
    std::memcpy(&flags, index.data() + at + 20, 4);
    if (offset < 0 || static_cast<std::size_t>(offset) + size > data.size()) {
      ADD_FAILURE() << indexFile << ": a record outside the data";
      break;
    }
    frames.push_back({std::stoi(data.substr(static_cast<std::size_t>(offset) + size - 4, 4)), (flags & 1) != 0});
  }
  return frames;
}

class VideoRecordingTest : public ::testing::Test {
 protected:
  VideoRecordingTest() {
    log.SetCamName("Gate");
    log.SetLogging(true);
    control.SetCamName("Gate");
    control.SetFreeSpaceSource([this](const std::string&) { return freeSpace; });
  }

  // Frame `number`, 100 ms after the previous one; a keyframe every `gop`
  // frames starting at frame 3.
  void Feed(int number, bool motion, std::size_t size = 1000) {
    clock.Advance(100);
    if (motion) lastMotion = clock.Now();
    const bool keyframe = number % gop == 3 % gop;
    const auto au = AccessUnit(number, keyframe, size);
    control.BeginFrame(number + 1, TCodec::H264);
    control.Step(au.data(), static_cast<std::int32_t>(au.size()), TCodec::H264, keyframe, motion, number + 1,
                 motionDetection, lastMotion);
  }

  // Each scene's frame numbers, oldest scene first.
  std::vector<std::vector<int>> Scenes() const {
    std::vector<std::string> found;
    const std::string root = control.RecordDir() + "/Gate";
    if (std::filesystem::exists(root)) {
      for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.path().extension() == ".vidx") found.push_back(e.path().string());
    }
    std::sort(found.begin(), found.end());
    std::vector<std::vector<int>> scenes;
    for (const std::string& index : found) {
      const std::vector<TStoredFrame> frames = StoredFrames(index);
      std::vector<int> numbers;
      for (std::size_t i = 0; i < frames.size(); ++i) {
        numbers.push_back(frames[i].number);
        // Keyframes where the camera sent them, and a scene starts on one.
        EXPECT_EQ(frames[i].keyframe, frames[i].number % gop == 3 % gop) << index << " frame " << frames[i].number;
        if (i == 0) {
          EXPECT_TRUE(frames[i].keyframe) << index;
        } else if (!frames[i].keyframe) {
          EXPECT_EQ(frames[i].number, frames[i - 1].number + 1) << index << ": a frame without its predecessor";
        }
      }
      scenes.push_back(numbers);
    }
    return scenes;
  }

  static std::vector<int> Range(int first, int last) {
    std::vector<int> r;
    for (int i = first; i <= last; ++i) r.push_back(i);
    return r;
  }

  TTempHome home;
  TManualClock clock{45'000.5};
  TCameraLog log{home.Path(), clock};
  TRecordingControl control{home.Path(), clock, log};
  std::uint64_t freeSpace = 100'000'000'000ULL;
  bool motionDetection = true;
  TDateTime lastMotion = 0;
  int gop = 10;
};

// Keyframes at 3, 13, 23, 33, 43; frames 100 ms apart; post-alarm 1 s.
TEST_F(VideoRecordingTest, ScenesBeginOnAKeyframeAndEndOnAWholeGroup) {
  struct TCase {
    const char* what;
    bool detection;
    bool preAlarm;
    std::vector<int> motionAt;
    int frames;
    std::vector<std::vector<int>> scenes;
  };
  const std::vector<TCase> cases{
      // Frames before the connection's first keyframe cannot be decoded.
      {"no detection", false, false, {}, 30, {Range(3, 29)}},
      // Motion inside a group: from the group's keyframe, even without
      // pre-alarm time; after the post-alarm second up to the next keyframe.
      {"motion inside a group", true, false, {16}, 40, {Range(13, 32)}},
      // Pre-alarm 2 s: the groups that cover it, from a keyframe.
      {"pre-alarm groups", true, true, {26}, 50, {Range(3, 42)}},
      // Two motions: the second one's groups go into the scene still open;
      // of the groups between, those the pre-alarm time no longer needs
      // are gone (the one begun at 23: the one at 33 covers 2 s alone).
      {"two motions", true, true, {6, 55}, 70, {[] {
         auto a = Range(3, 22);
         auto b = Range(33, 69);
         a.insert(a.end(), b.begin(), b.end());
         return a;
       }()}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TTempHome caseHome;
    TCameraLog caseLog{caseHome.Path(), clock};
    TRecordingControl rc{caseHome.Path(), clock, caseLog};
    rc.SetCamName("Gate");
    rc.SetFreeSpaceSource([](const std::string&) { return 100'000'000'000ULL; });
    rc.SetUsePreAlarmRecordingTime(c.preAlarm);
    rc.SetPreAlarmRecordingTime(2000);
    rc.SetPostAlarmRecordingTime(1000);
    rc.SetEnableRecording(true);
    for (int i = 0; i < c.frames; ++i) {
      clock.Advance(100);
      const bool motion = std::find(c.motionAt.begin(), c.motionAt.end(), i) != c.motionAt.end();
      if (motion) lastMotion = clock.Now();
      const bool keyframe = i % gop == 3;
      const auto au = AccessUnit(i, keyframe, 1000);
      rc.BeginFrame(i + 1, TCodec::H264);
      rc.Step(au.data(), static_cast<std::int32_t>(au.size()), TCodec::H264, keyframe, motion, i + 1, c.detection,
              lastMotion);
    }
    rc.CloseScene();
    control.SetRecordDir(rc.RecordDir());
    EXPECT_EQ(Scenes(), c.scenes);
  }
}

TEST_F(VideoRecordingTest, SizeSplitsWaitForAKeyframeAndDiskRulesDoNot) {
  motionDetection = false;
  control.SetMaxSceneSize(1'048'576);
  control.SetEnableRecording(true);
  // 100 kB frames: the limit is passed inside the second group, and the
  // scene ends before the next keyframe.
  for (int i = 0; i < 30; ++i) Feed(i, false, 100'000);
  control.CloseScene();
  auto scenes = Scenes();
  ASSERT_EQ(scenes.size(), 2u);
  EXPECT_EQ(scenes[0], Range(3, 22));
  EXPECT_EQ(scenes[1], Range(23, 29));

  // Below the reserve the scene ends at once; the frames after the gap wait
  // for the next keyframe, as they cannot be decoded without the lost ones.
  control.SetUseMaxSceneSize(false);
  for (int i = 30; i < 36; ++i) Feed(i, false);
  freeSpace = 1'000'000;
  Feed(36, false);
  Feed(37, false);
  freeSpace = 100'000'000'000ULL;
  clock.Advance(TRecordingControl::kFreeSpaceIntervalMs);
  for (int i = 38; i < 50; ++i) Feed(i, false);
  control.CloseScene();
  scenes = Scenes();
  ASSERT_EQ(scenes.size(), 4u);
  EXPECT_EQ(scenes[2], Range(33, 35));
  EXPECT_EQ(scenes[3], Range(43, 49));
}

TEST_F(VideoRecordingTest, APreAlarmGroupLargerThanTheBufferIsKeptAloneAndLoggedOnce) {
  control.SetPreAlarmMaxBufferSize(1'048'576);
  control.SetEnableRecording(true);
  // 200 kB frames, 2 MB groups: only the current group fits, and more.
  for (int i = 0; i < 35; ++i) Feed(i, false, 200'000);
  EXPECT_EQ(control.PreAlarmBuffer().Count(), 35 - 33);  // the group begun at 33
  Feed(35, true, 200'000);
  control.CloseScene();
  const auto scenes = Scenes();
  ASSERT_EQ(scenes.size(), 1u);
  EXPECT_EQ(scenes[0], Range(33, 35));
  const std::string logText = home.ReadFile("Log/Gate/2023-03-15.log");
  const std::string line = Utf8ToCp1251("Группа кадров больше буфера предзаписи");
  const std::size_t first = logText.find(line);
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(logText.find(line, first + 1), std::string::npos);
}

TEST_F(VideoRecordingTest, ACodecChangeClosesTheSceneAndEmptiesTheBuffer) {
  motionDetection = false;
  control.SetEnableRecording(true);
  for (int i = 0; i < 8; ++i) Feed(i, false);
  ASSERT_NE(control.Scene(), nullptr);
  EXPECT_EQ(control.Scene()->Kind(), TSceneKind::H264);
  // The camera now sends JPEG: a scene of the JPEG kind follows.
  std::vector<std::uint8_t> jpeg(500, 0x11);
  jpeg[0] = 0xFF;
  jpeg[1] = 0xD8;
  jpeg[498] = 0xFF;
  jpeg[499] = 0xD9;
  clock.Advance(100);
  control.BeginFrame(9, TCodec::Jpeg);
  control.Step(jpeg.data(), 500, TCodec::Jpeg, true, false, 9, false, 0);
  ASSERT_NE(control.Scene(), nullptr);
  EXPECT_EQ(control.Scene()->Kind(), TSceneKind::Jpeg);
  EXPECT_EQ(control.Scene()->DataFile().substr(control.Scene()->DataFile().size() - 4), ".dat");
  control.CloseScene();
  EXPECT_EQ(Scenes(), (std::vector<std::vector<int>>{Range(3, 7)}));
}

}  // namespace
}  // namespace norvista
