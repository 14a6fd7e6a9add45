// The recording decision frame by frame: what is written, buffered or
// dropped, and when scenes open and close.
#include "recorder/recording/RecordingControl.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <tuple>

#include "common/Codepage.h"
#include "common/FilesUtils.h"
#include "recorder/recording/DiskWriteLedger.h"
#include "recorder/recording/SceneRemover.h"
#include "tests/support/TempHome.h"

namespace norvista {
namespace {

using testing::TTempHome;

// Something that passes for a camera JPEG of `size` bytes.
std::vector<std::uint8_t> Frame(size_t size, std::uint8_t fill = 0x55) {
  std::vector<std::uint8_t> f(size, fill);
  f[0] = 0xFF;
  f[1] = 0xD8;
  f[size - 2] = 0xFF;
  f[size - 1] = 0xD9;
  return f;
}

struct TIndexRecord {
  double time;
  std::int64_t offset;
};

std::vector<TIndexRecord> ReadIndex(const std::string& path) {
  const std::string bytes = testing::ReadWholeFile(path);
  std::vector<TIndexRecord> records(bytes.size() / 16);
  for (size_t i = 0; i < records.size(); ++i) {
    std::memcpy(&records[i].time, bytes.data() + i * 16, 8);
    std::memcpy(&records[i].offset, bytes.data() + i * 16 + 8, 8);
  }
  return records;
}

class RecordingControlTest : public ::testing::Test {
 protected:
  RecordingControlTest() {
    log.SetCamName("Yard");
    log.SetLogging(true);
    control.SetCamName("Yard");
    control.SetFreeSpaceSource([this](const std::string&) {
      ++freeSpaceMeasures;
      return freeSpace;
    });
    control.OnRecording = [this](bool on) { recordingEvents += on ? 1 : 0; };
    control.OnPreRecording = [this](bool on) { preRecordingEvents += on ? 1 : 0; };
  }

  // Feeds one frame `ms` after the previous one.
  void Feed(std::int64_t ms, bool motion = false, size_t size = 1000) {
    clock.Advance(ms);
    ++counter;
    if (motion) lastMotion = clock.Now();
    const auto f = Frame(size);
    // As the camera does when a frame arrives.
    control.BeginFrame(counter);
    control.Step(f.data(), static_cast<std::int32_t>(f.size()), motion, counter, motionDetection, lastMotion);
  }

  // Index files of the camera, oldest first.
  std::vector<std::string> Scenes() const {
    std::vector<std::string> found;
    const std::string root = control.RecordDir() + "/Yard";
    if (!std::filesystem::exists(root)) return found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
      if (e.path().extension() == ".idx") found.push_back(e.path().string());
    std::sort(found.begin(), found.end());
    return found;
  }

  TTempHome home;
  TManualClock clock{45'000.5};  // 2023-03-15 12:00
  TCameraLog log{home.Path(), clock};
  TRecordingControl control{home.Path(), clock, log};
  std::uint64_t freeSpace = 100'000'000'000ULL;
  int freeSpaceMeasures = 0;
  bool motionDetection = false;
  TDateTime lastMotion = 0;
  std::int64_t counter = 0;
  int recordingEvents = 0;
  int preRecordingEvents = 0;
};

TEST_F(RecordingControlTest, WithoutMotionDetectionEveryNthFrameIsWritten) {
  control.SetRecordEveryFrame(3);
  control.SetEnableRecording(true);
  for (int i = 0; i < 9; ++i) Feed(40);
  ASSERT_EQ(Scenes().size(), 1u);
  EXPECT_EQ(ReadIndex(Scenes()[0]).size(), 3u);
  EXPECT_EQ(control.RecordFramesCount(), 3);
  EXPECT_EQ(recordingEvents, 3);
  // The default folder, and the scene named after its first frame (frame 3).
  EXPECT_EQ(Scenes()[0], home / "storage/Yard/2023-03-15/12-00-00 (120).idx");
  const std::string logText = home.ReadFile("Log/Yard/2023-03-15.log");
  EXPECT_NE(logText.find(Utf8ToCp1251("Запись запущена")), std::string::npos);
  EXPECT_NE(logText.find(Utf8ToCp1251("Создана новая сцена ") + home / "storage/Yard/2023-03-15/12-00-00 (120).dat"),
            std::string::npos);
}

TEST_F(RecordingControlTest, MotionAfterSilenceFlushesThePreAlarmFramesFirst) {
  motionDetection = true;
  control.SetEnableRecording(true);
  const TDateTime first = clock.Now() + 50.0 / 86'400'000;
  for (int i = 0; i < 40; ++i) Feed(50);  // 40 frames over 2 s, no motion for long
  EXPECT_EQ(control.PreAlarmBuffer().Count(), 40);
  EXPECT_TRUE(Scenes().empty());
  EXPECT_EQ(preRecordingEvents, 40);
  Feed(50, true);
  ASSERT_EQ(Scenes().size(), 1u);
  const auto records = ReadIndex(Scenes()[0]);
  ASSERT_EQ(records.size(), 41u);
  EXPECT_NEAR(records.front().time, first, 1e-9);  // the scene starts with the oldest buffered frame
  EXPECT_EQ(Scenes()[0], home / "storage/Yard/2023-03-15/12-00-00 (050).idx");
  EXPECT_EQ(control.RecordFramesCount(), 41);
  EXPECT_EQ(control.RecordConnectionFramesCount(), 41);
  EXPECT_EQ(control.PreAlarmBuffer().Count(), 0);
}

TEST_F(RecordingControlTest, PostAlarmTimeDecidesBetweenWritingAndBuffering) {
  motionDetection = true;
  for (bool preAlarm : {true, false}) {
    SCOPED_TRACE(preAlarm ? "pre-alarm on" : "pre-alarm off");
    control.SetUsePreAlarmRecordingTime(preAlarm);
    control.SetEnableRecording(true);
    Feed(1000, true);
    const std::int64_t written = control.RecordFramesCount();
    Feed(1500);  // 1500 ms after the motion: still written
    EXPECT_EQ(control.RecordFramesCount(), written + 1);
    EXPECT_TRUE(control.Recording());
    Feed(1000);  // 2500 ms after it
    EXPECT_EQ(control.RecordFramesCount(), written + 1);
    EXPECT_EQ(control.PreAlarmBuffer().Count(), preAlarm ? 1 : 0);
    EXPECT_EQ(control.PreRecording(), preAlarm);
    EXPECT_NE(control.Scene(), nullptr);  // the scene stays open
    control.SetEnableRecording(false);
  }
}

TEST_F(RecordingControlTest, ScenesSplitBySizeAndDuration) {
  control.SetEnableRecording(true);
  control.SetMaxSceneSize(1'048'576);
  for (int i = 0; i < 12; ++i) Feed(40, false, 100'000);
  ASSERT_EQ(Scenes().size(), 2u);
  const auto firstSize = std::filesystem::file_size(Scenes()[0].substr(0, Scenes()[0].size() - 4) + ".dat");
  EXPECT_GE(firstSize, 1'048'576u);
  EXPECT_LT(firstSize, 1'048'576u + 100'000 + 200);  // past the limit by one frame at most

  control.SetUseMaxSceneSize(false);
  control.CloseScene();
  TDateTime ten = 0;
  TryEncodeTime(10, 0, 0, 0, ten);
  clock.Set(45'001 + ten);
  Feed(0);  // opens a scene at 10:00:00
  clock.Set(45'001 + ten + 3'599'999.0 / 86'400'000);
  Feed(0);
  const size_t before = Scenes().size();
  clock.Set(45'001 + ten + 1.0 / 24);
  Feed(0);  // 11:00:00: a new scene
  EXPECT_EQ(Scenes().size(), before + 1);
}

// A frame needs what it takes on disk: the picture, its comment segment and
// its index record. A long caption makes the comment segment the larger part.
TEST_F(RecordingControlTest, NothingIsWrittenOnceFreeSpaceLessTheNeedIsBelowTheReserve) {
  control.SetRecordTitles(true);
  control.SetTitlesText(std::string(20'000, 'x'));
  control.SetEnableRecording(true);
  Feed(40);
  ASSERT_NE(control.Scene(), nullptr);
  const auto need = static_cast<std::uint64_t>(control.Scene()->DataSize() + control.Scene()->IndexSize());
  ASSERT_GT(need, 21'000u);
  freeSpace = 1'048'576 + need - 1;
  // Far from the limit the free space is measured every 100 ms.
  Feed(TRecordingControl::kFreeSpaceIntervalMs);
  EXPECT_EQ(control.Scene(), nullptr);  // closed by the free-space rule, and nothing written
  EXPECT_EQ(control.RecordFramesCount(), 1);
  // At exactly the reserve the open scene is closed, but the frame still has
  // space: each frame then goes into a scene of its own.
  freeSpace = 1'048'576 + need;
  Feed(40);
  Feed(40);
  EXPECT_EQ(control.RecordFramesCount(), 3);
  EXPECT_EQ(Scenes().size(), 3u);
}

// The camera's own limit counts the pictures. The remover keeps that limit
// and deletes only once the folder is over it, so a scene's comment segment
// and records counted here too would leave a camera stopped short of its
// limit for good, with nothing for the remover to delete.
TEST_F(RecordingControlTest, TheCamerasOwnLimitCountsThePictures) {
  constexpr std::int64_t kLimit = 2 * 1'048'576;
  control.SetRecordTitles(true);
  control.SetTitlesText(std::string(20'000, 'x'));
  control.SetUseMaxCameraUsedDiskSpace(true);
  control.SetMaxCameraUsedDiskSpace(kLimit);
  control.SetEnableRecording(true);
  control.SetUsedDiskSpace(kLimit - 999);
  Feed(40);  // a 1000-byte picture is one byte too many
  EXPECT_EQ(control.RecordFramesCount(), 0);
  EXPECT_TRUE(Scenes().empty());
  control.SetUsedDiskSpace(kLimit - 1000);
  Feed(40);
  EXPECT_EQ(control.RecordFramesCount(), 1);
  EXPECT_EQ(Scenes().size(), 1u);
}

// The volume is measured at most every 100 ms while it has room to spare;
// in between the rules count the writes made since off the last figure.
// A write that would end near the limit measures first, so the limit holds
// as exactly as when each frame measured.
TEST_F(RecordingControlTest, FreeSpaceIsMeasuredEvery100MsExceptNearTheLimit) {
  using TRC = TRecordingControl;
  control.SetEnableRecording(true);
  Feed(40);
  ASSERT_EQ(freeSpaceMeasures, 1);
  const std::int64_t need = control.Scene()->DataSize() + control.Scene()->IndexSize();
  Feed(40);
  Feed(59);
  EXPECT_EQ(freeSpaceMeasures, 1);
  Feed(1);  // 100 ms after the measurement
  EXPECT_EQ(freeSpaceMeasures, 2);

  // Just above the margin: the writes since the measurement bring the
  // estimate down to it, and from there every frame measures.
  clock.Advance(TRC::kFreeSpaceIntervalMs);
  freeSpace = static_cast<std::uint64_t>(TRC::kReserve + TRC::kFreeSpaceMargin + 2 * need);
  freeSpaceMeasures = 0;
  Feed(1);  // measures, writes one frame
  Feed(1);  // this frame still ends at the margin
  EXPECT_EQ(freeSpaceMeasures, 1);
  Feed(1);  // this one would end under it: measured afresh
  EXPECT_EQ(freeSpaceMeasures, 2);

  // Within the margin, a volume that filled up between two frames 1 ms
  // apart stops the writing at once.
  Feed(1);
  const std::int64_t written = control.RecordFramesCount();
  freeSpace = static_cast<std::uint64_t>(TRC::kReserve + need - 1);
  Feed(1);
  EXPECT_EQ(control.RecordFramesCount(), written);
  EXPECT_EQ(control.Scene(), nullptr);
}

// The pre-alarm buffer holds only the time just before now. Frames buffered
// before recording stopped, before the camera disconnected, or before frames
// stopped coming for hours are not flushed at the next motion as its
// seconds before: the scene holds the motion frame alone, named at its time,
// in the folder of its day.
TEST_F(RecordingControlTest, AStalePreAlarmBufferIsNeverFlushed) {
  struct TRow {
    const char* name;
    std::function<void()> before;  // while the clock stands at the buffering
    std::function<void()> after;   // once it moved on
    bool emptied;                  // by `before`
  };
  const TRow rows[] = {
      {"recording stopped and started again", [&] { control.SetEnableRecording(false); },
       [&] { control.SetEnableRecording(true); }, true},
      {"the camera disconnected", [&] { control.Disconnected(); }, [] {}, true},
      {"no frame came for hours", [] {}, [] {}, false},
  };
  motionDetection = true;
  int day = 16;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    clock.Set(45'000.5 + (day - 16));  // 12:00 on the 15th, then the 16th, ...
    control.SetEnableRecording(true);
    for (int i = 0; i < 20; ++i) Feed(50);
    ASSERT_EQ(control.PreAlarmBuffer().Count(), 20);
    row.before();
    EXPECT_EQ(control.PreAlarmBuffer().Count(), row.emptied ? 0 : 20);
    clock.Set(45'001.5 + (day - 16));  // noon of the next day
    clock.Advance(3'600'000);
    row.after();
    Feed(0, true);
    ASSERT_NE(control.Scene(), nullptr);
    const std::string index = control.Scene()->IndexFile();
    EXPECT_EQ(ReadIndex(index).size(), 1u);
    EXPECT_EQ(index, home / ("storage/Yard/2023-03-" + std::to_string(day) + "/13-00-00 (000).idx"));
    control.SetEnableRecording(false);
    ++day;
  }
}

// A frame that RecordEveryFrame skips leaves Recording and PreRecording as
// the last stepped frame left them, and raises nothing: the camera's state
// does not flicker between the frames it writes or buffers.
TEST_F(RecordingControlTest, FramesSkippedByRecordEveryFrameKeepTheState) {
  struct TRow {
    const char* name;
    bool motionDetection;
    bool motion;
    bool recording;
    bool preRecording;
  };
  const TRow rows[] = {
      {"written without the detector", false, false, true, false},
      {"written on motion", true, true, true, false},
      {"buffered before motion", true, false, false, true},
  };
  std::vector<std::string> events;
  control.OnRecording = [&](bool on) { events.push_back(on ? "R1" : "R0"); };
  control.OnPreRecording = [&](bool on) { events.push_back(on ? "P1" : "P0"); };
  control.SetRecordEveryFrame(3);
  control.SetEnableRecording(true);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    motionDetection = row.motionDetection;
    // The post-alarm time of an earlier row's motion has run out.
    clock.Advance(60'000);
    while ((counter + 1) % 3 != 0) Feed(40, row.motion);
    Feed(40, row.motion);
    ASSERT_EQ(control.Recording(), row.recording);
    ASSERT_EQ(control.PreRecording(), row.preRecording);
    events.clear();
    for (int skipped = 0; skipped < 2; ++skipped) {
      Feed(40, row.motion);
      EXPECT_EQ(control.Recording(), row.recording);
      EXPECT_EQ(control.PreRecording(), row.preRecording);
    }
    EXPECT_TRUE(events.empty()) << events.front();
    // The next stepped frame starts cleared, as every stepped frame does.
    Feed(40, row.motion);
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0], "R0");
    EXPECT_EQ(events[1], "P0");
  }
}

// Assigning the recording folder or the day-folder format while recording,
// even the same value, stops and starts recording: the open scene is closed,
// with its log lines, and the next frame opens a new one. Without recording
// it only assigns.
TEST_F(RecordingControlTest, AssigningTheFolderOrFormatRestartsRecording) {
  struct TRow {
    const char* name;
    std::function<void()> assign;
  };
  const TRow rows[] = {
      {"same RecordDir", [&] { control.SetRecordDir(control.RecordDir()); }},
      {"same RecordDirNameFormat", [&] { control.SetRecordDirNameFormat(control.RecordDirNameFormat()); }},
      {"RecordDir with blanks", [&] { control.SetRecordDir("  " + control.RecordDir() + "/  "); }},
  };
  const std::string logPath = "Log/Yard/2023-03-15.log";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    control.SetEnableRecording(true);
    Feed(1000);
    ASSERT_NE(control.Scene(), nullptr);
    const std::string index = control.Scene()->IndexFile();
    const std::size_t logged = home.ReadFile(logPath).size();
    row.assign();
    EXPECT_EQ(control.Scene(), nullptr);
    EXPECT_TRUE(control.EnableRecording());
    const std::string lines = Cp1251ToUtf8(home.ReadFile(logPath).substr(logged));
    const std::size_t closed = lines.find("Сцена закрыта " + index);
    const std::size_t stopped = lines.find("Запись остановлена");
    const std::size_t started = lines.find("Запись запущена");
    EXPECT_NE(closed, std::string::npos) << lines;
    EXPECT_LT(closed, stopped) << lines;
    EXPECT_NE(started, std::string::npos) << lines;
    EXPECT_LT(stopped, started) << lines;
    Feed(1000);
    ASSERT_NE(control.Scene(), nullptr);
    EXPECT_NE(control.Scene()->IndexFile(), index);

    control.SetEnableRecording(false);
    const std::size_t idle = home.ReadFile(logPath).size();
    row.assign();
    EXPECT_FALSE(control.EnableRecording());
    EXPECT_EQ(home.ReadFile(logPath).size(), idle);
  }
}

TEST_F(RecordingControlTest, SettingsKeepTheirRanges) {
  control.SetMaxSceneSize(10'737'418'240LL);
  EXPECT_EQ(control.MaxSceneSize(), 1'073'741'824);
  control.SetPostAlarmRecordingTime(999);
  EXPECT_EQ(control.PostAlarmRecordingTime(), 2000);
  control.SetMinDiskFreeSpace(5);
  EXPECT_EQ(control.MinDiskFreeSpace(), 1'048'576);
  control.SetMaxSceneAge(0);
  EXPECT_EQ(control.MaxSceneAge(), 1);
  control.SetRecordEveryFrame(-3);
  EXPECT_EQ(control.RecordEveryFrame(), 1);
  control.SetRecordDir("  /data/rec/  ");
  EXPECT_EQ(control.RecordDir(), "/data/rec");
  control.SetRecordDir("   ");
  EXPECT_EQ(control.RecordDir(), home / "storage");
  control.SetRecordDirNameFormat(" ");
  EXPECT_EQ(control.RecordDirNameFormat(), "yyyy-mm-dd");
}

// The remover spins through passes with no pauses, removing every empty
// folder it finds, while scenes open one after another in new day folders
// whose files are then deleted again. Sharing the folder lock, no scene ever
// finds its folder gone.
TEST_F(RecordingControlTest, TheRemoverNeverTakesAFolderFromASceneBeingOpened) {
  std::mutex folderLock;
  control.SetFolderLock(&folderLock);
  TManualClock removerClock;
  TSceneRemover remover(removerClock);
  remover.SetFolderLock(&folderLock);
  remover.SetFolder(control.RecordDir() + "/Yard");
  remover.Start();
  control.SetEnableRecording(true);
  for (int i = 0; i < 200; ++i) {
    clock.Set(45'000.5 + i);  // a new day folder each time
    Feed(0);
    ASSERT_NE(control.Scene(), nullptr);
    EXPECT_TRUE(control.Scene()->IsOpen()) << i;
    EXPECT_EQ(control.Scene()->OpenRetries(), 0) << i;
    EXPECT_EQ(control.Scene()->IndexSize(), 16) << i;
    const std::string data = control.Scene()->DataFile();
    const std::string index = control.Scene()->IndexFile();
    control.CloseScene();
    std::filesystem::remove(data);
    std::filesystem::remove(index);
  }
  remover.Stop();
  EXPECT_EQ(control.RecordFramesCount(), 200);
}

TEST(PreRecordingBuffer, LimitsAndEviction) {
  TManualClock clock;
  TPreRecordingBuffer buffer(clock);
  const auto f = Frame(1000);
  for (int i = 0; i < 60; ++i) {
    buffer.Add(f.data(), 1000);
    clock.Advance(40);
  }
  // 2000 ms back from now: frames at most 2000 ms old stay.
  EXPECT_EQ(buffer.Count(), 51);
  for (std::int32_t ignored : {500, 70000, 2000}) {
    buffer.SetTimeLimit(ignored);
    EXPECT_EQ(buffer.Count(), 51) << ignored;
  }
  buffer.SetTimeLimit(60000);
  EXPECT_EQ(buffer.Count(), 0);
  EXPECT_EQ(buffer.TimeLimit(), 60000);

  buffer.SetSizeLimit(1'048'576);
  for (int i = 0; i < 3; ++i) buffer.Add(f.data(), 1000);
  const auto big = Frame(2'000'000);
  buffer.Add(big.data(), 2'000'000);  // larger than the limit: alone, but kept
  EXPECT_EQ(buffer.Count(), 1);
  EXPECT_EQ(buffer.Total(), 2'000'000);
  buffer.Add(f.data(), 1000);
  EXPECT_EQ(buffer.Count(), 1);
  EXPECT_EQ(buffer.Total(), 1000);
}

// Two cameras recording to one volume 300 MiB above a 1 GiB minimum. The
// first flushes a pre-alarm buffer of 299 MiB; 20 ms later the second
// flushes one of 200 MiB, within the 100 ms in which it would otherwise go on
// from its own last figure. Sharing the process's ledger, the second counts
// the first's bytes, measures afresh, and keeps its buffer: the volume never
// goes under the minimum.
TEST(RecordingTwoCameras, KeepTheFreeSpaceMinimumTogether) {
  constexpr std::int64_t kMiB = TRecordingControl::kMiB;
  constexpr std::int64_t kMinimum = 1024 * kMiB;
  TTempHome home;
  TManualClock clock{45'000.5};
  TCameraLog log(home.Path(), clock);
  TDiskWriteLedger ledger;
  const std::string storage = home / "storage";
  // The volume: what it had less every byte now in the recording folder.
  const auto freeSpace = [&]() -> std::int64_t {
    std::int64_t used = 0;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(storage, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_regular_file()) used += static_cast<std::int64_t>(it->file_size());
    return kMinimum + 300 * kMiB - used;
  };

  struct TCamera {
    TRecordingControl control;
    std::int64_t counter = 0;
  };
  TCamera a{{home.Path(), clock, log}};
  TCamera b{{home.Path(), clock, log}};
  const auto step = [&](TCamera& cam, const std::vector<std::uint8_t>& f, bool motion) {
    ++cam.counter;
    cam.control.Step(f.data(), static_cast<std::int32_t>(f.size()), motion, cam.counter, true,
                     motion ? clock.Now() : 0);
  };
  const auto frame = Frame(static_cast<std::size_t>(kMiB));
  const auto small = Frame(1000);
  for (auto [cam, name, frames] : {std::tuple{&a, "A", 200}, std::tuple{&b, "B", 299}}) {
    cam->control.SetCamName(name);
    cam->control.SetDiskWriteLedger(&ledger);
    cam->control.SetFreeSpaceSource([&](const std::string&) { return static_cast<std::uint64_t>(freeSpace()); });
    cam->control.SetUseMinDiskFreeSpace(true);
    cam->control.SetMinDiskFreeSpace(kMinimum);
    cam->control.SetPreAlarmMaxBufferSize(1024 * kMiB);
    cam->control.SetEnableRecording(true);
    for (int i = 0; i < frames; ++i) step(*cam, frame, false);
    ASSERT_EQ(cam->control.PreAlarmBuffer().Count(), frames) << name;
  }

  clock.Advance(10);
  step(b, small, true);
  EXPECT_EQ(b.control.RecordFramesCount(), 300);
  clock.Advance(20);
  step(a, small, true);
  EXPECT_GE(freeSpace(), kMinimum);
  // The second camera still records its motion, without the buffer that no
  // longer fits.
  EXPECT_EQ(a.control.RecordFramesCount(), 1);
  EXPECT_EQ(a.control.PreAlarmBuffer().Count(), 200);
}

// A real, small file system: recording stops by the free-space rule before
// the disk is full, and goes on once space has been freed.
TEST(RecordingDiskFull, StopsBeforeTheDiskIsFullAndGoesOnWhenFreed) {
  TTempHome home;
  const std::string disk = home / "disk";
  std::filesystem::create_directories(disk);
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=4m") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
  struct TUnmount {
    std::string path;
    ~TUnmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{disk};

  TManualClock clock;
  TCameraLog log(home.Path(), clock);
  TRecordingControl control(home.Path(), clock, log);
  control.SetCamName("Gate");
  control.SetRecordDir(disk);
  control.SetEnableRecording(true);
  const auto f = Frame(100'000);
  std::int64_t counter = 0;
  auto feed = [&](int frames) {
    for (int i = 0; i < frames; ++i) {
      clock.Advance(40);
      control.Step(f.data(), static_cast<std::int32_t>(f.size()), false, ++counter, false, 0);
    }
  };
  feed(60);  // 6 MB offered to a 4 MiB disk
  const std::int64_t written = control.RecordFramesCount();
  EXPECT_GT(written, 20);
  EXPECT_LT(written, 40);
  EXPECT_GT(DiskFreeSpace(disk), 1'048'576u - 200'000u);  // the reserve is still there
  // Every counted frame was written whole, with its record.
  std::int64_t records = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(disk))
    if (e.path().extension() == ".idx") records += static_cast<std::int64_t>(std::filesystem::file_size(e.path()) / 16);
  EXPECT_EQ(records, written);

  // The scene remover frees space: recording goes on.
  std::filesystem::remove_all(disk + "/Gate");
  feed(5);
  EXPECT_EQ(control.RecordFramesCount(), written + 5);
}

}  // namespace
}  // namespace norvista
