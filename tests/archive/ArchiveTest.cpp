// The archive read back from scenes recorded by TScene in a temporary program
// folder: where a camera file says its recordings are, what a real archive
// holds besides whole scenes (a scene being written, a cut index, a data file
// without an index, foreign files, empty folders), time to frame across scene
// boundaries, export to Matroska checked with ffprobe, export as JPEG files,
// cancelling, and the search in recorded titles lines.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>

#include "common/FilesUtils.h"
#include "recorder/archive/Archive.h"
#include "recorder/archive/CaptionIndex.h"
#include "recorder/archive/export/MatroskaExport.h"
#include "recorder/recording/CaptionIndexWriter.h"
#include "recorder/recording/RecordingControl.h"
#include "recorder/recording/Scene.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/JpegFixtures.h"
#include "tests/support/TempHome.h"
#include "tools/scene/SceneTool.h"

namespace norvista::archive {
namespace {

namespace fs = std::filesystem;
using testing::ReadWholeFile;
using testing::TTempHome;

TDateTime At(int year, int month, int day, int hour, int minute, int second, int msec = 0) {
  return EncodeDateTime({year, month, day}, {hour, minute, second, msec});
}

// A frame as the camera sent it, with the time and titles it was recorded with.
struct TSent {
  TDateTime time = 0;
  std::string jpeg;
  std::string caption;  // lines each followed by CR LF
};

// The camera "Gate" of a temporary program folder, recording into rec/.
class ArchiveTest : public ::testing::Test {
 protected:
  ArchiveTest() {
    m_camFile = m_home / "cfg/IPCams/Gate.cam";
    m_home.WriteFile("cfg/IPCams/Gate.cam",
                     "[Recording]\r\nRecordDir=" + RecordDir() + "\r\nRecordDirNameFormat=yyyy-mm-dd\r\n");
  }
  std::string RecordDir() const { return m_home / "rec"; }
  std::string CamFolder() const { return RecordDir() + "/Gate"; }

  // A scene of `count` frames `stepMs` apart; `captionOf(i)` gives frame i's
  // titles. The scene stays open when `keepOpen` is given.
  TScenePair Record(TDateTime start, int count, int stepMs, const std::function<std::string(int)>& captionOf,
                    std::unique_ptr<TScene>* keepOpen = nullptr, int orientation = 1) {
    const TScenePaths paths = ScenePathsFor(RecordDir(), "Gate", "yyyy-mm-dd", start);
    auto scene = std::make_unique<TScene>(paths.dataFile, paths.indexFile, m_clock);
    scene->SetRecordCaption(true);
    scene->SetOrientation(orientation);
    scene->SetCaptionIndex(m_index);
    for (int i = 0; i < count; ++i)
      Append(*scene, IncMilliSecond(start, static_cast<std::int64_t>(i) * stepMs), captionOf(i));
    TScenePair pair;
    ScenePairFor(paths.dataFile, pair);
    if (keepOpen != nullptr) *keepOpen = std::move(scene);
    return pair;
  }
  void Append(TScene& scene, TDateTime t, const std::string& caption) {
    TSent sent{t, testing::MakeJpeg(64 + 16 * (m_sent.size() % 2), 48, static_cast<int>(m_sent.size())), caption};
    scene.SetCaption(caption);
    ASSERT_TRUE(scene.WriteFrame(reinterpret_cast<const std::uint8_t*>(sent.jpeg.data()),
                                 static_cast<std::int32_t>(sent.jpeg.size()), t));
    m_sent.push_back(sent);
  }

  TCameraArchive Open() {
    TCameraSource source;
    std::string error;
    EXPECT_TRUE(ReadCameraSource(m_camFile, source, error)) << error;
    return TCameraArchive(source);
  }

  // Every file below the recording folder with its size: the archive is
  // only read, so this must not change.
  std::set<std::string> Snapshot() const {
    std::set<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(RecordDir()))
      files.insert(e.path().string() + (e.is_regular_file() ? ":" + std::to_string(e.file_size()) : "/"));
    return files;
  }

  TTempHome m_home;
  std::string m_camFile;
  TManualClock m_clock{At(2025, 3, 3, 12, 0, 0)};
  std::vector<TSent> m_sent;
  // Told of the frames recorded, when set.
  TCaptionIndexWriter* m_index = nullptr;
};

std::string NoCaption(int) { return ""; }

TEST(ArchiveSource, CameraFileRules) {
  TTempHome home;
  struct TCase {
    std::string lines;
    std::string recordDir;  // below the program folder unless absolute
    std::string format;
  } cases[] = {
      {"RecordDir=  /srv/video/  \r\nRecordDirNameFormat= yyyy/mm/dd \r\n", "/srv/video", "yyyy/mm/dd"},
      {"RecordDir=\r\nRecordDirNameFormat=\r\n", "storage", "yyyy-mm-dd"},
      {"", "storage", "yyyy-mm-dd"},
  };
  for (const auto& c : cases) {
    home.WriteFile("cfg/IPCams/Yard 2.cam", "[Recording]\r\n" + c.lines);
    TCameraSource source;
    std::string error;
    ASSERT_TRUE(ReadCameraSource(home / "cfg/IPCams/Yard 2.cam", source, error)) << error;
    const std::string dir = c.recordDir.starts_with("/") ? c.recordDir : home / c.recordDir;
    EXPECT_EQ(source.recordDir, dir) << c.lines;
    EXPECT_EQ(source.dirFormat, c.format) << c.lines;
    EXPECT_EQ(source.CameraFolder(), dir + "/Yard 2");
  }
  TCameraSource source;
  std::string error;
  EXPECT_FALSE(ReadCameraSource(home / "cfg/IPCams/None.cam", source, error));
}

TEST_F(ArchiveTest, ListsScenesAndDaysAmongWhatRealArchivesHold) {
  Record(At(2025, 3, 3, 10, 0, 0), 5, 200, NoCaption);
  Record(At(2025, 3, 3, 23, 59, 59), 4, 500, NoCaption);  // runs past midnight
  // A data file whose index was lost.
  const TScenePair lost = Record(At(2025, 3, 5, 8, 0, 0), 3, 1000, NoCaption);
  RemoveFile(lost.indexFile);
  // An index cut short by a crash: one record lost, part of another left.
  const TScenePair cut = Record(At(2025, 3, 5, 9, 0, 0), 4, 1000, NoCaption);
  fs::resize_file(cut.indexFile, 2 * 16 + 7);
  // Foreign files and empty folders.
  m_home.WriteFile("rec/Gate/2025-03-03/notes.txt", "not a scene");
  m_home.WriteFile("rec/Gate/2025-03-04/garbage.dat", "GIF89a and so on");
  m_home.WriteFile("rec/Gate/2025-03-04/orphan.idx", std::string(32, '\0'));
  fs::create_directories(CamFolder() + "/2025-03-06/empty");
  // A scene just opened, with no frame yet.
  std::unique_ptr<TScene> justOpened;
  Record(At(2025, 3, 6, 7, 0, 0), 0, 0, NoCaption, &justOpened);

  const auto before = Snapshot();
  TCameraArchive archive = Open();
  const auto& scenes = archive.Scenes();
  ASSERT_EQ(scenes.size(), 4u);
  struct TExpect {
    TDateTime first;
    TDateTime last;
    std::int64_t frames;
    bool hasIndex;
  } expect[] = {
      {At(2025, 3, 3, 10, 0, 0), At(2025, 3, 3, 10, 0, 0, 800), 5, true},
      {At(2025, 3, 3, 23, 59, 59), At(2025, 3, 4, 0, 0, 0, 500), 4, true},
      // Times from the frames' own text: whole seconds.
      {At(2025, 3, 5, 8, 0, 0), At(2025, 3, 5, 8, 0, 2), 3, false},
      {At(2025, 3, 5, 9, 0, 0), At(2025, 3, 5, 9, 0, 1), 2, true},
  };
  for (std::size_t i = 0; i < scenes.size(); ++i) {
    EXPECT_EQ(DateTimeToMSecs(scenes[i].firstTime), DateTimeToMSecs(expect[i].first)) << i;
    EXPECT_EQ(DateTimeToMSecs(scenes[i].lastTime), DateTimeToMSecs(expect[i].last)) << i;
    EXPECT_EQ(scenes[i].frames, expect[i].frames) << i;
    EXPECT_EQ(scenes[i].hasIndex, expect[i].hasIndex) << i;
  }
  EXPECT_EQ(archive.Listing().foreign,
            (std::vector<std::string>{CamFolder() + "/2025-03-03/notes.txt", CamFolder() + "/2025-03-04/garbage.dat",
                                      CamFolder() + "/2025-03-04/orphan.idx"}));
  EXPECT_EQ(archive.Days(),
            (std::vector<TDateTime>{At(2025, 3, 3, 0, 0, 0), At(2025, 3, 4, 0, 0, 0), At(2025, 3, 5, 0, 0, 0)}));

  // The cut index's lost frames come back from the data file once the scene
  // is read; every frame of both damaged scenes reads back whole.
  TSceneReader* reader = archive.Reader(3);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->Frames(), 4);
  EXPECT_EQ(reader->UnindexedFrames(), 2);
  EXPECT_EQ(DateTimeToMSecs(reader->Time(3)), DateTimeToMSecs(At(2025, 3, 5, 9, 0, 3)));
  for (std::size_t scene : {2u, 3u}) {
    for (std::int64_t k = 0; k < archive.Reader(scene)->Frames(); ++k) {
      TArchiveFrame frame;
      std::string error;
      ASSERT_TRUE(archive.ReadFrame({scene, k}, frame, error)) << error;
      const std::size_t sent = (scene == 2 ? 9 : 12) + static_cast<std::size_t>(k);
      EXPECT_EQ(frame.CameraJpeg(), m_sent[sent].jpeg) << scene << " " << k;
    }
  }
  EXPECT_EQ(Snapshot(), before) << "the archive was written to";
}

TEST_F(ArchiveTest, TimeToFrameAndStepsAcrossSceneBoundaries) {
  Record(At(2025, 3, 3, 10, 0, 0), 3, 1000, NoCaption);  // 10:00:00 .. 10:00:02
  Record(At(2025, 3, 3, 10, 5, 0), 2, 1000, NoCaption);  // 10:05:00 .. 10:05:01
  TCameraArchive archive = Open();
  struct TCase {
    TDateTime t;
    TFramePos atOrBefore;
    TFramePos atOrAfter;
  } cases[] = {
      {At(2025, 3, 3, 9, 0, 0), {}, {0, 0}},           {At(2025, 3, 3, 10, 0, 0), {0, 0}, {0, 0}},
      {At(2025, 3, 3, 10, 0, 1, 500), {0, 1}, {0, 2}}, {At(2025, 3, 3, 10, 3, 0), {0, 2}, {1, 0}},  // in the gap
      {At(2025, 3, 3, 10, 5, 1), {1, 1}, {1, 1}},      {At(2025, 3, 3, 11, 0, 0), {1, 1}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(archive.FrameAtOrBefore(c.t), c.atOrBefore) << DateTimeToMSecs(c.t);
    EXPECT_EQ(archive.FrameAtOrAfter(c.t), c.atOrAfter) << DateTimeToMSecs(c.t);
  }
  struct TStep {
    TFramePos from;
    std::int64_t delta;
    TFramePos to;
  } steps[] = {
      {{0, 2}, 1, {1, 0}},  {{1, 0}, -1, {0, 2}}, {{0, 1}, 3, {1, 1}},
      {{1, 1}, -4, {0, 0}}, {{1, 1}, 1, {}},      {{0, 0}, -1, {}},
  };
  for (const auto& s : steps)
    EXPECT_EQ(archive.Step(s.from, s.delta), s.to) << s.from.scene << ":" << s.from.frame << " " << s.delta;
  EXPECT_EQ(archive.NextScene({0, 1}), (TFramePos{1, 0}));
  EXPECT_EQ(archive.PreviousScene({1, 1}), (TFramePos{0, 0}));
  EXPECT_FALSE(archive.NextScene({1, 0}).Valid());
}

TEST_F(ArchiveTest, FollowsASceneBeingRecorded) {
  std::unique_ptr<TScene> open;
  Record(At(2025, 3, 3, 10, 0, 0), 2, 40, NoCaption, &open);
  TCameraArchive archive = Open();
  ASSERT_EQ(archive.Scenes().size(), 1u);
  EXPECT_EQ(archive.Scenes()[0].frames, 2);
  TFramePos last = archive.FrameAtOrBefore(At(2025, 3, 3, 11, 0, 0));
  EXPECT_EQ(last, (TFramePos{0, 1}));
  EXPECT_FALSE(archive.Step(last, 1).Valid());

  Append(*open, At(2025, 3, 3, 10, 0, 0, 80), "");
  Append(*open, At(2025, 3, 3, 10, 0, 0, 120), "");
  // Half of the next frame, as a reader may meet it while it is written.
  const std::string stored = ReadWholeFile(open->DataFile()).substr(0, m_sent[0].jpeg.size() + 200);
  const std::string half = stored.substr(0, stored.size() / 2);
  FILE* data = std::fopen(open->DataFile().c_str(), "ab");
  std::fwrite(half.data(), 1, half.size(), data);
  std::fclose(data);

  const TFramePos next = archive.Step(last, 2);
  EXPECT_EQ(next, (TFramePos{0, 3}));
  EXPECT_EQ(archive.Reader(0)->Frames(), 4);
  EXPECT_EQ(DateTimeToMSecs(archive.TimeOf(next)), DateTimeToMSecs(At(2025, 3, 3, 10, 0, 0, 120)));
  TArchiveFrame frame;
  std::string error;
  ASSERT_TRUE(archive.ReadFrame(next, frame, error)) << error;
  EXPECT_EQ(frame.CameraJpeg(), m_sent[3].jpeg);
}

TEST_F(ArchiveTest, ReadsTheRecordedPictureCaptionOrientationAndTime) {
  Record(
      At(2025, 3, 3, 14, 5, 9, 42), 2, 40, [](int i) { return i == 0 ? "Чек 17\r\nИтого 250,00\r\n" : ""; }, nullptr,
      3);
  TCameraArchive archive = Open();
  TArchiveFrame frame;
  std::string error;
  ASSERT_TRUE(archive.ReadFrame({0, 0}, frame, error)) << error;
  EXPECT_EQ(frame.CameraJpeg(), m_sent[0].jpeg);
  EXPECT_EQ(frame.stored.size(), m_sent[0].jpeg.size() + frame.commentEnd - 2);
  EXPECT_TRUE(frame.metadata.hasCaption);
  EXPECT_EQ(frame.metadata.captionLines, (std::vector<std::string>{"Чек 17", "Итого 250,00"}));
  EXPECT_EQ(frame.metadata.orientation, 3);
  EXPECT_EQ(frame.metadata.dateTime, "03.03.2025 14:05:09");
  EXPECT_EQ(DateTimeToMSecs(frame.time), DateTimeToMSecs(At(2025, 3, 3, 14, 5, 9, 42)));
}

TEST_F(ArchiveTest, ListsTenThousandScenesWellUnderASecond) {
  const TScenePair one = Record(At(2025, 3, 3, 0, 0, 0), 2, 40, NoCaption);
  // Hard links of one recorded scene under 10,000 names.
  for (int i = 1; i < 10'000; ++i) {
    const TScenePaths paths =
        ScenePathsFor(RecordDir(), "Gate", "yyyy-mm-dd", At(2025, 3, 3 + i / 3000, 0, 0, 0, 0) + i / 86'400.0);
    if (i % 3000 == 0) ForceFolders(paths.folder);
    ASSERT_EQ(::link(one.dataFile.c_str(), paths.dataFile.c_str()), 0) << paths.dataFile;
    ASSERT_EQ(::link(one.indexFile.c_str(), paths.indexFile.c_str()), 0);
  }
  // The time the listing itself spends (in the program and in the kernel
  // for it), which other work on a shared machine does not stretch.
  const auto cpuMs = [] {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
  };
  const double start = cpuMs();
  const TListing listing = ListScenes(CamFolder(), TFormatSettings::Regional());
  const double took = cpuMs() - start;
  EXPECT_EQ(listing.scenes.size(), 10'000u);
  // Sanitizer builds run several times slower; there the count is checked.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  EXPECT_LT(took, 500.0);
#else
  (void)took;
#endif
}

// ---- export and search ----

// Output of a command, bounded in time.
std::string Capture(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(("timeout 60 " + command).c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// Hits as the search found them: time, line and frame.
std::vector<std::string> HitTexts(const std::vector<TSearchHit>& hits) {
  std::vector<std::string> texts;
  for (const auto& hit : hits)
    texts.push_back(std::to_string(DateTimeToMSecs(hit.time)) + " " + hit.line + " " + std::to_string(hit.pos.scene) +
                    ":" + std::to_string(hit.pos.frame));
  return texts;
}

class ArchiveExportTest : public ArchiveTest {
 protected:
  void SetUp() override {
    if (!testing::TChildProcess::Available("ffprobe") || !testing::TChildProcess::Available("ffmpeg"))
      GTEST_SKIP() << "ffprobe and ffmpeg are needed";
    // Two scenes with a gap of a minute between them; the titles change
    // within the first scene and stay into the second.
    Record(At(2025, 3, 3, 10, 0, 0), 6, 200, [](int i) { return i < 3 ? "Касса 1\r\nЧек 17\r\n" : "Чек 18\r\n"; });
    Record(At(2025, 3, 3, 10, 1, 1), 4, 250, [](int i) { return i < 2 ? "Чек 18\r\n" : ""; });
  }
};

TEST_F(ArchiveExportTest, MatroskaHoldsTheRecordedJpegsTimesAndTitles) {
  TCameraArchive archive = Open();
  const std::string out = m_home / "clip.mkv";
  // The range starts in the first scene's second frame and ends in the gap
  // after the second scene.
  const TExportResult result = ExportMatroska(archive, At(2025, 3, 3, 10, 0, 0, 100), At(2025, 3, 3, 10, 2, 0), out);
  ASSERT_EQ(result.status, TExportStatus::Done) << result.error;
  EXPECT_EQ(result.frames, 9);

  EXPECT_EQ(Lines(Capture("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + out + "'")),
            (std::vector<std::string>{"mjpeg", "subrip"}));
  // Video packets: times in milliseconds from the first exported frame, the
  // gap kept.
  const auto video =
      Lines(Capture("ffprobe -v error -select_streams v -show_entries packet=pts -of csv=p=0 '" + out + "'"));
  std::vector<std::string> expectPts;
  for (int i = 1; i < 6; ++i) expectPts.push_back(std::to_string(i * 200 - 200));
  for (int i = 0; i < 4; ++i) expectPts.push_back(std::to_string(61'000 + i * 250 - 200));
  EXPECT_EQ(video, expectPts);

  // Every frame is the camera's JPEG as received: the stored frame without
  // its comment segment.
  const std::string frames = m_home / "frames";
  fs::create_directories(frames);
  Capture("ffmpeg -v error -i '" + out + "' -map 0:v -c copy -f image2 '" + frames + "/%03d.jpg'");
  for (int i = 0; i < 9; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/%03d.jpg", i + 1);
    EXPECT_EQ(ReadWholeFile(frames + name), m_sent[static_cast<std::size_t>(i + 1)].jpeg) << "frame " << i;
  }

  // The cues: "Касса 1 / Чек 17" until the lines change at 400 ms, then
  // "Чек 18" up to the first frame after the gap, where a cue that has
  // lasted kMaxCueMs is carried on by a new one until the lines go at
  // 61,300 ms.
  const auto cues =
      Lines(Capture("ffprobe -v error -select_streams s -show_entries packet=pts,duration -of csv=p=0 '" + out + "'"));
  EXPECT_EQ(cues, (std::vector<std::string>{"0,400", "400,60400", "60800,500"}));
  std::string srt = Capture("ffmpeg -v error -i '" + out + "' -map 0:s -f srt -");
  std::erase(srt, '\r');
  EXPECT_NE(srt.find("Касса 1\nЧек 17"), std::string::npos) << srt;
  EXPECT_NE(srt.find("Чек 18"), std::string::npos) << srt;
  EXPECT_EQ(result.cues, 3);
}

TEST_F(ArchiveExportTest, CancelledOrEmptyExportLeavesNoFile) {
  TCameraArchive archive = Open();
  const std::string out = m_home / "clip.mkv";
  m_home.WriteFile("kept.mkv", "an earlier export");
  const auto filesBefore = [&] {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(m_home.Path())) names.insert(e.path().filename().string());
    return names;
  }();
  int calls = 0;
  const TProgress cancelSoon = [&](std::int64_t, std::int64_t) { return ++calls < 2; };
  struct TCase {
    std::string target;
    bool folder;
    TDateTime from;
    TExportStatus status;
  } cases[] = {
      {out, false, At(2025, 3, 3, 10, 0, 0), TExportStatus::Cancelled},
      {m_home / "kept.mkv", false, At(2025, 3, 3, 10, 0, 0), TExportStatus::Cancelled},
      {m_home / "jpegs", true, At(2025, 3, 3, 10, 0, 0), TExportStatus::Cancelled},
      {out, false, At(2025, 3, 4, 10, 0, 0), TExportStatus::NoFrames},
      {m_home / "jpegs", true, At(2025, 3, 4, 10, 0, 0), TExportStatus::NoFrames},
  };
  for (const auto& c : cases) {
    calls = 0;
    const TDateTime to = IncDay(c.from, 1);
    // Cancelled at the last moment, when every frame has gone to the file.
    const TProgress progress = c.status == TExportStatus::Cancelled ? cancelSoon : TProgress();
    const TExportResult result = c.folder ? ExportJpegFolder(archive, c.from, to, c.target, progress)
                                          : ExportMatroska(archive, c.from, to, c.target, progress);
    EXPECT_EQ(result.status, c.status) << c.target;
    std::set<std::string> after;
    for (const auto& e : fs::directory_iterator(m_home.Path())) after.insert(e.path().filename().string());
    EXPECT_EQ(after, filesBefore) << c.target;
  }
  EXPECT_EQ(m_home.ReadFile("kept.mkv"), "an earlier export");
}

TEST_F(ArchiveExportTest, JpegFolderNamedByTime) {
  TCameraArchive archive = Open();
  const std::string out = m_home / "jpegs";
  const TExportResult result = ExportJpegFolder(archive, At(2025, 3, 3, 10, 1, 1, 500), At(2025, 3, 3, 10, 2, 0), out);
  ASSERT_EQ(result.status, TExportStatus::Done) << result.error;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"2025-03-03_10-01-01_500.jpg", "2025-03-03_10-01-01_750.jpg"}));
  // As stored: the comment segment with the frame's text stays in the file.
  const std::string first = ReadWholeFile(out + "/" + names[0]);
  EXPECT_NE(first.find("<DateTime>03.03.2025 10:01:01</DateTime>"), std::string::npos);
}

TEST_F(ArchiveExportTest, SearchFindsWhereALineFirstShows) {
  TCameraArchive archive = Open();
  std::vector<TSearchHit> hits;
  ASSERT_TRUE(SearchCaptions(archive, "Чек 18", At(2025, 3, 3, 0, 0, 0), At(2025, 3, 4, 0, 0, 0), hits));
  // Shown from the fourth frame on, and still shown in the next scene: one
  // place, where it first showed.
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(DateTimeToMSecs(hits[0].time), DateTimeToMSecs(At(2025, 3, 3, 10, 0, 0, 600)));
  EXPECT_EQ(hits[0].line, "Чек 18");
  EXPECT_EQ(hits[0].pos, (TFramePos{0, 3}));
}

TEST_F(ArchiveExportTest, SearchIgnoresLetterCaseInBothAlphabets) {
  TCameraArchive archive = Open();
  const std::string atFourthFrame = std::to_string(DateTimeToMSecs(At(2025, 3, 3, 10, 0, 0, 600))) + " Чек 18 0:3";
  const std::string atFirstFrame = std::to_string(DateTimeToMSecs(At(2025, 3, 3, 10, 0, 0))) + " Касса 1 0:0";
  const struct {
    std::string text;
    std::vector<std::string> found;
  } cases[] = {
      {"чек 18", {atFourthFrame}}, {"ЧЕК 18", {atFourthFrame}},
      {"чЕк 18", {atFourthFrame}}, {"КАССА", {atFirstFrame}},
      {"касса 1", {atFirstFrame}}, {"KACCA", {}},  // Latin letters that look Cyrillic are other letters
  };
  for (const auto& c : cases) {
    std::vector<TSearchHit> hits;
    ASSERT_TRUE(SearchCaptions(archive, c.text, At(2025, 3, 3, 0, 0, 0), At(2025, 3, 4, 0, 0, 0), hits)) << c.text;
    EXPECT_EQ(HitTexts(hits), c.found) << c.text;
  }
}

TEST_F(ArchiveExportTest, CommandLine) {
  const std::string out = m_home / "cli.mkv";
  struct TCase {
    std::vector<std::string> args;
    int code;
    std::string output;  // a part of the standard output
  } cases[] = {
      {{"export", m_camFile, "03.03.2025 10:00:00", "2025-03-03T10:00:00", out},
       0,
       out + ": 5 frames, 2 subtitle cues"},
      {{"export", m_camFile, "2025-03-03", "2025-03-03", m_home / "day/"}, 0, "10 frames"},
      {{"export", m_camFile, "04.03.2025", "04.03.2025", m_home / "none.mkv"}, 1, ""},
      {{"export", m_camFile, "03.03.2025 10:00", "yesterday", out}, 2, ""},
      {{"export", m_home / "cfg/IPCams/None.cam", "03.03.2025", "03.03.2025", out}, 1, ""},
      {{"search", m_camFile, "Касса"}, 0, "03.03.2025 10:00:00.000\tКасса 1\n"},
      {{"search", m_camFile, "Касса", "03.03.2025 10:01", "03.03.2025 10:02"}, 1, ""},
      {{"search", m_camFile}, 2, ""},
      {{"export", "--help"}, 0, "norvista-scene export CAMERA.cam FROM TO OUT.mkv"},
  };
  for (const auto& c : cases) {
    std::ostringstream stdOut;
    std::ostringstream stdErr;
    EXPECT_EQ(scenetool::RunSceneTool(c.args, stdOut, stdErr), c.code) << c.args[0] << " " << stdErr.str();
    EXPECT_NE(stdOut.str().find(c.output), std::string::npos) << stdOut.str();
  }
  EXPECT_FALSE(fs::exists(m_home / "none.mkv"));
  // Interrupted: nothing under the name.
  const std::atomic<bool> cancelled{true};
  std::ostringstream ignored;
  EXPECT_EQ(scenetool::RunSceneTool({"export", m_camFile, "2025-03-03", "2025-03-03", m_home / "stopped.mkv"}, ignored,
                                    ignored, &cancelled),
            3);
  EXPECT_FALSE(fs::exists(m_home / "stopped.mkv"));
  std::ostringstream usage;
  scenetool::RunSceneTool({"--help"}, usage, usage);
  EXPECT_NE(usage.str().find("norvista-scene search CAMERA.cam TEXT [FROM TO]"), std::string::npos);
}

// ---- the caption index ----

std::vector<TCaptionChange> IndexOf(const std::string& file) {
  std::vector<TCaptionChange> changes;
  ReadCaptionIndex(file, changes);
  return changes;
}

TEST_F(ArchiveTest, CaptionIndexNotesEachChangeOnceAndSurvivesATornLine) {
  std::vector<std::string> logged;
  TCaptionIndexWriter writer([&](std::string_view text) { logged.emplace_back(text); });
  writer.SetCamera(m_home.Path(), "Gate");
  const TDateTime start = At(2025, 3, 3, 10, 0, 0, 7);
  const TScenePaths paths = ScenePathsFor(RecordDir(), "Gate", "yyyy-mm-dd", start);
  TScene scene(paths.dataFile, paths.indexFile, m_clock);
  scene.SetCaptionIndex(&writer);
  struct TFrame {
    std::string caption;
    bool recorded;
    std::vector<std::string> noted;  // the line written for it, if any
    bool written;
  } frames[] = {
      {"Касса 1\r\n", true, {"Касса 1"}, true},
      {"Касса 1\r\n", true, {}, false},
      {"Чек 17\r\nИтого\n 250 C:\\r\r\n", true, {"Чек 17", "Итого\n 250 C:\\r"}, true},
      {"Чек 17\r\nИтого\n 250 C:\\r\r\n", false, {}, true},  // titles off: no caption recorded
      {"Чек 18\r\n", false, {}, false},
      {"Чек 18\r\n", true, {"Чек 18"}, true},
  };
  std::vector<TCaptionChange> expect;
  for (std::size_t i = 0; i < std::size(frames); ++i) {
    const TDateTime t = IncMilliSecond(start, static_cast<std::int64_t>(i) * 40);
    scene.SetRecordCaption(frames[i].recorded);
    Append(scene, t, frames[i].caption);
    if (frames[i].written) expect.push_back({DateTimeToMSecs(t), frames[i].noted});
  }
  const std::string file = CaptionIndexFile(CaptionIndexFolder(m_home.Path(), "Gate"), start);
  EXPECT_EQ(file, m_home / "captions/Gate/2025-03-03.txt");
  const auto same = [](const std::vector<TCaptionChange>& a, const std::vector<TCaptionChange>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a[i].ms != b[i].ms || a[i].lines != b[i].lines) return false;
    return true;
  };
  EXPECT_TRUE(same(IndexOf(file), expect));

  // A crash in the middle of a line: readers pass over it, and the next run
  // cuts it off before it notes the first frame it writes.
  FILE* out = std::fopen(file.c_str(), "ab");
  std::fputs("45000123\tЧек 1", out);
  std::fclose(out);
  EXPECT_TRUE(same(IndexOf(file), expect));
  TCaptionIndexWriter restarted;
  restarted.SetCamera(m_home.Path(), "Gate");
  scene.SetCaptionIndex(&restarted);
  const TDateTime later = IncMilliSecond(start, 1000);
  Append(scene, later, "Чек 18\r\n");
  expect.push_back({DateTimeToMSecs(later), {"Чек 18"}});
  EXPECT_TRUE(same(IndexOf(file), expect));
  EXPECT_EQ(m_home.ReadFile("captions/Gate/2025-03-03.txt").find("Чек 1\t"), std::string::npos);
  EXPECT_TRUE(logged.empty());
}

TEST_F(ArchiveTest, AFailingCaptionIndexNeverStopsRecording) {
  std::vector<std::string> logged;
  TCaptionIndexWriter writer([&](std::string_view text) { logged.emplace_back(text); });
  m_home.WriteFile("captions/Gate", "a file where the folder should be");
  writer.SetCamera(m_home.Path(), "Gate");
  m_index = &writer;
  // Append asserts that every frame was written.
  Record(At(2025, 3, 3, 10, 0, 0), 6, 40, [](int i) { return "Чек " + std::to_string(i) + "\r\n"; });
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_TRUE(logged[0].starts_with("Ошибка записи указателя титров " + m_home / "captions/Gate/2025-03-03.txt"))
      << logged[0];
}

TEST_F(ArchiveTest, RecordingKeepsTheCaptionIndexWhileTitlesAreRecorded) {
  TCameraLog log(m_home.Path(), m_clock);
  TRecordingControl control(m_home.Path(), m_clock, log);
  control.SetCamName("Gate");
  control.SetFreeSpaceSource([](const std::string&) { return 100'000'000'000ULL; });
  control.SetEnableRecording(true);
  control.SetTitlesText("Чек 5\r\n");
  const std::string jpeg = testing::MakeJpeg(32, 24, 1);
  std::int64_t counter = 0;
  const auto feed = [&](int frames) {
    for (int i = 0; i < frames; ++i) {
      m_clock.Advance(40);
      control.BeginFrame(++counter);
      control.Step(reinterpret_cast<const std::uint8_t*>(jpeg.data()), static_cast<std::int32_t>(jpeg.size()), false,
                   counter, false, 0);
    }
  };
  feed(3);
  EXPECT_FALSE(fs::exists(m_home / "captions")) << "no index without recorded titles";
  control.SetRecordTitles(true);
  feed(3);
  control.SetTitlesText("Чек 6\r\n");
  feed(2);
  const auto changes = IndexOf(m_home / "captions/Gate/2025-03-03.txt");
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].lines, std::vector<std::string>{"Чек 5"});
  EXPECT_EQ(changes[1].lines, std::vector<std::string>{"Чек 6"});
}

TEST_F(ArchiveTest, SearchFromTheCaptionIndexFindsWhatTheFramesShow) {
  TCaptionIndexWriter writer;
  writer.SetCamera(m_home.Path(), "Gate");
  // A scene recorded before the index was begun, then scenes with it; one
  // of them removed since (as the scene remover does), one running past
  // midnight, so that the next day's index begins with what it shows.
  Record(At(2025, 3, 3, 9, 0, 0), 4, 500, [](int i) { return i < 2 ? "Чек 17\r\n" : "Касса 1\r\nЧек 17\r\n"; });
  m_index = &writer;
  Record(At(2025, 3, 3, 10, 0, 0), 8, 500, [](int i) {
    return i < 3 ? "Касса 1\r\nЧек 17\r\n" : i < 5 ? "" : "Касса 2\r\nЧек 18\r\n";
  });
  const TScenePair removed =
      Record(At(2025, 3, 3, 11, 0, 0), 4, 500, [](int i) { return i < 2 ? "Чек 19\r\n" : "Чек 20\r\n"; });
  Record(At(2025, 3, 3, 12, 0, 0), 3, 500, [](int) { return "Чек 20\r\n"; });
  Record(At(2025, 3, 3, 23, 59, 59), 6, 400, [](int i) { return i < 4 ? "Чек 21\r\n" : "Чек 22\r\n"; });
  RemoveFile(removed.dataFile);
  RemoveFile(removed.indexFile);
  ASSERT_TRUE(fs::exists(m_home / "captions/Gate/2025-03-04.txt"));

  TCameraArchive indexed = Open();
  TCameraSource source = indexed.Source();
  source.captionFolder.clear();
  TCameraArchive framesOnly(source);
  struct TCase {
    std::string text;
    TDateTime from;
    TDateTime to;
  } cases[] = {
      {"Чек", At(2025, 3, 3, 0, 0, 0), At(2025, 3, 5, 0, 0, 0)},
      {"Касса", At(2025, 3, 3, 0, 0, 0), At(2025, 3, 5, 0, 0, 0)},
      {"Чек 20", At(2025, 3, 3, 0, 0, 0), At(2025, 3, 5, 0, 0, 0)},  // first shown in the removed scene
      {"Чек 2", At(2025, 3, 4, 0, 0, 0), At(2025, 3, 4, 23, 0, 0)},  // shown across midnight
      {"Касса", At(2025, 3, 3, 10, 0, 0, 700), At(2025, 3, 3, 10, 0, 3)},
      {"кАССА 2", At(2025, 3, 3, 0, 0, 0), At(2025, 3, 5, 0, 0, 0)},  // letter case ignored
      {"нет такого", At(2025, 3, 3, 0, 0, 0), At(2025, 3, 5, 0, 0, 0)},
  };
  for (const auto& c : cases) {
    std::vector<TSearchHit> fromIndex;
    std::vector<TSearchHit> fromFrames;
    ASSERT_TRUE(SearchCaptions(indexed, c.text, c.from, c.to, fromIndex));
    ASSERT_TRUE(SearchCaptions(framesOnly, c.text, c.from, c.to, fromFrames));
    EXPECT_EQ(HitTexts(fromIndex), HitTexts(fromFrames)) << c.text;
    EXPECT_EQ(c.text == "нет такого", fromFrames.empty()) << c.text;
  }
}

TEST_F(ArchiveTest, ADayWithACaptionIndexIsAnsweredFromIt) {
  Record(At(2025, 3, 3, 10, 0, 0), 4, 1000, NoCaption);
  // An index saying the titles changed at the third frame: the frames
  // themselves are not read for that day.
  m_home.WriteFile("captions/Gate/2025-03-03.txt",
                   EncodeCaptionChange(DateTimeToMSecs(At(2025, 3, 3, 10, 0, 0)), "") +
                       EncodeCaptionChange(DateTimeToMSecs(At(2025, 3, 3, 10, 0, 2)), "Chek 99\r\n"));
  TCameraArchive archive = Open();
  std::vector<TSearchHit> hits;
  ASSERT_TRUE(SearchCaptions(archive, "chek", At(2025, 3, 3, 0, 0, 0), At(2025, 3, 4, 0, 0, 0), hits));
  EXPECT_EQ(HitTexts(hits),
            std::vector<std::string>{std::to_string(DateTimeToMSecs(At(2025, 3, 3, 10, 0, 2))) + " Chek 99 0:2"});
}

}  // namespace
}  // namespace norvista::archive
