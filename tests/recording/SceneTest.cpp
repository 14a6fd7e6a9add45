// Scene files: where a scene lives, the stored frame byte for byte, the index
// records, appending, the metadata text, long captions, a write that fails on
// a full disk, and opening while the scene remover takes empty folders away.
#include "recorder/recording/Scene.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "common/Codepage.h"
#include "common/FilesUtils.h"
#include "tests/support/JpegFixtures.h"
#include "tests/support/TempHome.h"

namespace norvista {
namespace {

using testing::ReadWholeFile;
using testing::TTempHome;

// Builds a local date-time from calendar parts; milliseconds default to zero, so most cases can
// leave them out.
TDateTime At(int year, int month, int day, int hour, int minute, int second, int msec = 0) {
  return EncodeDateTime({year, month, day}, {hour, minute, second, msec});
}

using testing::FakeJpeg;

// Passes the string's bytes and length to WriteFrame, so pictures can stay std::string in the
// tests; the result is WriteFrame's success flag.
bool Write(TScene& scene, const std::string& jpeg, TDateTime t) {
  return scene.WriteFrame(reinterpret_cast<const std::uint8_t*>(jpeg.data()), static_cast<std::int32_t>(jpeg.size()),
                          t);
}

// Shifts out the lowest byte first, whatever the host byte order is. For example, 0x0102 gives the
// bytes 02 01 followed by six zero bytes.
std::string LittleEndian64(std::uint64_t value) {
  std::string bytes(8, '\0');
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  return bytes;
}

// One 16-byte index record as the scene must write it: the raw bits of the date-time double, then
// the frame's starting offset in the data file, both little-endian. memcpy takes the bits as they
// are rather than converting the value.
std::string Record(TDateTime t, std::int64_t offset) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &t, sizeof bits);
  return LittleEndian64(bits) + LittleEndian64(static_cast<std::uint64_t>(offset));
}

// The frame as it must lie in the data file, written out by hand.
std::string StoredFrame(const std::string& jpeg, const std::string& metadata) {
  // The length field counts its own two bytes plus the text, so 90 bytes of metadata give 92,
  // stored high byte first.
  const std::size_t length = metadata.size() + 2;
  // The metadata goes in as a JPEG comment segment (marker FF FE) right after the picture's first
  // two bytes. The rest of the picture follows unchanged.
  std::string frame = jpeg.substr(0, 2);
  frame += "\xFF\xFE";
  frame += static_cast<char>(length >> 8);
  frame += static_cast<char>(length & 0xFF);
  frame += metadata;
  frame += jpeg.substr(2);
  return frame;
}

struct TSceneFiles {
  std::string data;
  std::string index;
};

// Names the scene files as fixed names under one folder, for tests that do not need time-based
// paths.
TSceneFiles FilesIn(const std::string& folder) { return {folder + "/scene.dat", folder + "/scene.idx"}; }

// The date, formatted by the pattern, goes under root and camera; a slash in the pattern gives
// nested folders. The base name is the time as hh-mm-ss with milliseconds zero-padded in brackets,
// e.g. 9:07:05.999 gives 09-07-05 (999).
TEST(ScenePaths, FolderAndNamesFollowTheFirstFrameTime) {
  struct TCase {
    const char* format;
    TDateTime t;
    const char* folder;
    const char* base;
  };
  const TCase cases[] = {
      {"yyyy-mm-dd", At(2025, 3, 3, 14, 5, 9, 42), "/rec/Yard/2025-03-03", "/rec/Yard/2025-03-03/14-05-09 (042)"},
      {"dd.mm.yyyy", At(2025, 12, 31, 0, 0, 0), "/rec/Yard/31.12.2025", "/rec/Yard/31.12.2025/00-00-00 (000)"},
      {"yyyy/mm", At(2024, 2, 29, 9, 7, 5, 999), "/rec/Yard/2024/02", "/rec/Yard/2024/02/09-07-05 (999)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const TScenePaths paths = ScenePathsFor("/rec", "Yard", c.format, c.t);
    EXPECT_EQ(paths.folder, c.folder);
    EXPECT_EQ(paths.dataFile, std::string(c.base) + ".dat");
    EXPECT_EQ(paths.indexFile, std::string(c.base) + ".idx");
  }
}

TEST(Scene, AThousandByteFrameIsStoredByteForByteAtOffsetZero) {
  TTempHome home;
  TManualClock clock;
  const auto files = FilesIn(home.Path());
  TScene scene(files.data, files.index, clock);
  ASSERT_TRUE(scene.IsOpen());
  // An unrecorded empty caption and orientation 1 leave only orientation and time in the metadata,
  // matching the literal below.
  scene.SetCaption("");
  scene.SetRecordCaption(false);
  scene.SetOrientation(1);
  const std::string jpeg = FakeJpeg(1000);
  const TDateTime t = At(2025, 3, 3, 14, 5, 9, 42);

  ASSERT_TRUE(Write(scene, jpeg, t));

  const std::string metadata =
      "<FrameData><Orientation>1</Orientation><DateTime>03.03.2025 14:05:09</DateTime></FrameData>";
  const std::string data = ReadWholeFile(files.data);
  EXPECT_EQ(data, StoredFrame(jpeg, metadata));
  // The size spelled out: 1000 picture bytes, the metadata plus its two length bytes, and the two
  // marker bytes.
  EXPECT_EQ(data.size(), 1000 + (metadata.size() + 2) + 2);
  // A single record: the frame's time and offset 0.
  EXPECT_EQ(ReadWholeFile(files.index), Record(t, 0));
  EXPECT_EQ(scene.DataSize(), static_cast<std::int64_t>(data.size()));
  // The index grows by one 16-byte record per frame.
  EXPECT_EQ(scene.IndexSize(), 16);
}

TEST(Scene, MetadataText) {
  struct TCase {
    const char* name;
    bool recordCaption;
    const char* caption;  // UTF-8
    int orientation;
    TDateTime t;
    const char* expected;  // UTF-8
  };
  // The cases show the rules. The caption goes in unescaped, and only when recorded. At exactly
  // midnight only the date is written, even with 500 ms. Otherwise the hour carries no leading
  // zero.
  const TCase cases[] = {
      {"two caption lines", true, "Ворота 1\r\nДвор\r\n", 1, At(2025, 3, 3, 14, 5, 9),
       "<FrameData><Caption>Ворота 1\r\nДвор\r\n</Caption><Orientation>1</Orientation>"
       "<DateTime>03.03.2025 14:05:09</DateTime></FrameData>"},
      {"empty caption recorded", true, "", 1, At(2025, 3, 3, 14, 5, 9),
       "<FrameData><Caption></Caption><Orientation>1</Orientation>"
       "<DateTime>03.03.2025 14:05:09</DateTime></FrameData>"},
      {"caption not recorded", false, "Двор\r\n", 1, At(2025, 3, 3, 14, 5, 9),
       "<FrameData><Orientation>1</Orientation><DateTime>03.03.2025 14:05:09</DateTime></FrameData>"},
      {"turned half round", false, "", 3, At(2025, 3, 3, 14, 5, 9),
       "<FrameData><Orientation>3</Orientation><DateTime>03.03.2025 14:05:09</DateTime></FrameData>"},
      {"midnight carries the date only", false, "", 1, At(2025, 3, 4, 0, 0, 0),
       "<FrameData><Orientation>1</Orientation><DateTime>04.03.2025</DateTime></FrameData>"},
      {"milliseconds after midnight too", false, "", 1, At(2025, 3, 4, 0, 0, 0, 500),
       "<FrameData><Orientation>1</Orientation><DateTime>04.03.2025</DateTime></FrameData>"},
      {"one second after midnight", false, "", 1, At(2025, 3, 4, 0, 0, 1),
       "<FrameData><Orientation>1</Orientation><DateTime>04.03.2025 0:00:01</DateTime></FrameData>"},
      {"unescaped caption", true, "<b>&\r\n", 1, At(2025, 3, 3, 9, 7, 5),
       "<FrameData><Caption><b>&\r\n</Caption><Orientation>1</Orientation>"
       "<DateTime>03.03.2025 9:07:05</DateTime></FrameData>"},
  };
  TTempHome home;
  TManualClock clock;
  const auto files = FilesIn(home.Path());
  TScene scene(files.data, files.index, clock);
  // One scene serves every case; each case sets all three options first, so nothing carries over
  // from the previous one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scene.SetRecordCaption(c.recordCaption);
    scene.SetCaption(c.caption);
    scene.SetOrientation(c.orientation);
    // Metadata returns code page 1251 text, so the UTF-8 expectation is converted before
    // comparing.
    EXPECT_EQ(scene.Metadata(c.t), Utf8ToCp1251(c.expected));
  }
}

TEST(Scene, FramesFollowOneAnotherAndAReopenedSceneAppends) {
  TTempHome home;
  TManualClock clock;
  // This folder does not exist yet, so the scene must create the nested folders itself.
  const auto files = FilesIn(home.Path() + "/Cam/2025-03-03");
  const std::string a = FakeJpeg(1000, '\x21');
  const std::string b = FakeJpeg(500, '\x22');
  const std::string c = FakeJpeg(777, '\x23');
  const TDateTime t = At(2025, 3, 3, 14, 5, 9);
  std::string expectedData;
  std::string expectedIndex;
  {
    TScene scene(files.data, files.index, clock);
    scene.SetCaption("Двор\r\n");
    ASSERT_TRUE(Write(scene, a, t));
    // 1.0 / kSecsPerDay is one second as a fraction of a day.
    ASSERT_TRUE(Write(scene, b, t + 1.0 / kSecsPerDay));
    expectedIndex = Record(t, 0) +
                    Record(t + 1.0 / kSecsPerDay, static_cast<std::int64_t>(StoredFrame(a, scene.Metadata(t)).size()));
    expectedData = StoredFrame(a, scene.Metadata(t)) + StoredFrame(b, scene.Metadata(t + 1.0 / kSecsPerDay));
    EXPECT_EQ(scene.DataSize(), static_cast<std::int64_t>(expectedData.size()));
  }
  // Opening the same files again must take over the existing sizes and append, not truncate.
  TScene reopened(files.data, files.index, clock);
  EXPECT_EQ(reopened.DataSize(), static_cast<std::int64_t>(expectedData.size()));
  // Two records of 16 bytes each.
  EXPECT_EQ(reopened.IndexSize(), 32);
  ASSERT_TRUE(Write(reopened, c, t + 2.0 / kSecsPerDay));
  // The third frame starts at the end of the first two.
  expectedIndex += Record(t + 2.0 / kSecsPerDay, static_cast<std::int64_t>(expectedData.size()));
  expectedData += StoredFrame(c, reopened.Metadata(t + 2.0 / kSecsPerDay));

  EXPECT_EQ(ReadWholeFile(files.data), expectedData);
  EXPECT_EQ(ReadWholeFile(files.index), expectedIndex);
}

TEST(Scene, OpeningSetsBothFilesTimesToTheOpeningTime) {
  TTempHome home;
  TManualClock clock(At(2024, 1, 2, 3, 4, 5, 600));
  const auto files = FilesIn(home.Path());
  TScene scene(files.data, files.index, clock);
  EXPECT_EQ(scene.OpenTime(), clock.Now());
  long expectedNs = 0;
  // The expected file times come from converting the local opening time to Unix seconds and
  // nanoseconds.
  const std::time_t expectedS = UnixFromLocalDateTime(clock.Now(), &expectedNs);
  for (const auto& path : {files.data, files.index}) {
    SCOPED_TRACE(path);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, expectedS);
    EXPECT_EQ(st.st_mtim.tv_nsec, expectedNs);
    EXPECT_EQ(st.st_atim.tv_sec, expectedS);
    // The files are created readable by everyone and writable by the owner only.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
  }
}

TEST(Scene, NothingIsWrittenForAShortPictureOrAFileThatDidNotOpen) {
  TTempHome home;
  TManualClock clock;
  const auto files = FilesIn(home.Path());
  TScene scene(files.data, files.index, clock);
  const std::string one = "\xFF";
  // A one-byte picture cannot hold the two leading bytes that the comment segment follows, so it
  // is refused.
  EXPECT_FALSE(Write(scene, one, clock.Now()));
  EXPECT_FALSE(scene.WriteFrame(nullptr, 100, clock.Now()));
  // The refused writes leave both sizes at zero and both files present but empty.
  EXPECT_EQ(scene.DataSize(), 0);
  EXPECT_EQ(scene.IndexSize(), 0);
  EXPECT_EQ(ReadWholeFile(files.data), "");
  EXPECT_EQ(ReadWholeFile(files.index), "");

  // A plain file where the folder should be: the scene cannot open.
  home.WriteFile("blocked", "x");
  // The folder cannot be created because a plain file holds its name, so opening fails and every
  // write is refused.
  TScene blocked(home / "blocked/scene.dat", home / "blocked/scene.idx", clock);
  EXPECT_FALSE(blocked.IsOpen());
  EXPECT_FALSE(Write(blocked, FakeJpeg(100), clock.Now()));
}

TEST(Scene, ALongCaptionKeepsItsNewestLinesThatFit) {
  TTempHome home;
  TManualClock clock;
  const auto files = FilesIn(home.Path());
  TScene scene(files.data, files.index, clock);
  const TDateTime t = At(2025, 3, 3, 14, 5, 9);
  scene.SetCaption("");
  // room is what kMaxMetadata leaves for caption text once the rest of the metadata, counted with
  // an empty caption, is taken out.
  const std::size_t room = TScene::kMaxMetadata - scene.Metadata(t).size();

  const std::string line100 = std::string(98, 'a') + "\r\n";
  const std::string exact = std::string(room - 2, 'b') + "\r\n";
  std::string many;
  // Each line is a four-digit number from 1000 to 1999, 94 a's and CRLF: exactly 100 bytes. So
  // room / 100 whole lines fit; a room of 950 would keep the last 9.
  for (int i = 0; i < 1000; ++i) many += std::to_string(1000 + i) + line100.substr(4);  // 100-byte numbered lines
  struct TCase {
    const char* name;
    std::string caption;
    std::string kept;
  };
  // Lines are dropped oldest first and only whole. If the newest line alone does not fit, or the
  // text has no line break, the caption becomes empty.
  const TCase cases[] = {
      {"exactly the room", exact, exact},
      {"one line over: the oldest goes", line100 + exact, exact},
      {"many lines: the newest that fit", many, many.substr(many.size() - (room / 100) * 100)},
      {"last line alone too long: empty", std::string(room + 1, 'c') + "\r\n", ""},
      {"no line break, too long: empty", std::string(room + 1, 'c'), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scene.SetCaption(c.caption);
    const std::string metadata = scene.Metadata(t);
    EXPECT_LE(metadata.size(), TScene::kMaxMetadata);
    EXPECT_EQ(metadata.substr(0, 20), "<FrameData><Caption>");
    // Offset 20 is where the caption text starts, just after the two opening tags.
    EXPECT_EQ(metadata.substr(20, metadata.find("</Caption>") - 20), c.kept);
  }

  // The stored length field still holds the text.
  scene.SetCaption(many);
  ASSERT_TRUE(Write(scene, FakeJpeg(300), t));
  const std::string data = ReadWholeFile(files.data);
  // Bytes 4 and 5 hold the big-endian length, after the two leading picture bytes and the two
  // marker bytes.
  const std::size_t length = (static_cast<std::uint8_t>(data[4]) << 8) | static_cast<std::uint8_t>(data[5]);
  EXPECT_EQ(length, scene.Metadata(t).size() + 2);
  // The stored frame is the 300 picture bytes, the length field's count, and the two marker bytes.
  EXPECT_EQ(data.size(), 300 + length + 2);
}

// A small file system of its own, mounted for one test and unmounted after.
class TSmallDisk {
 public:
  TSmallDisk(const std::string& folder, const char* size) : m_folder(folder) {
    ForceFolders(folder);
    const std::string options = std::string("size=") + size;
    // Mounting needs privileges; on failure m_mounted stays false and the destructor leaves the
    // folder alone.
    m_mounted = mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~TSmallDisk() {
    // A detached unmount lets the test end even while a file on the disk may still be open.
    if (m_mounted) umount2(m_folder.c_str(), MNT_DETACH);
  }
  TSmallDisk(const TSmallDisk&) = delete;
  TSmallDisk& operator=(const TSmallDisk&) = delete;
  bool Mounted() const { return m_mounted; }

 private:
  std::string m_folder;
  bool m_mounted = false;
};

TEST(Scene, AWriteThatFailsOnAFullDiskLeavesNoRecordAndIsWrittenOver) {
  TTempHome home;
  const std::string disk = home / "disk";
  TSmallDisk small(disk, "64k");
  if (!small.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  // Room taken by another file, given back later.
  home.WriteFile("disk/filler", std::string(24 * 1024, 'f'));

  TManualClock clock;
  const auto files = FilesIn(disk);
  TScene scene(files.data, files.index, clock);
  ASSERT_TRUE(scene.IsOpen());
  const std::string jpeg = FakeJpeg(9000);
  int written = 0;
  bool failed = false;
  // Frames are written until the first one fails, with at most 20 tries.
  for (int i = 0; i < 20 && !failed; ++i) {
    clock.AdvanceSeconds(1);
    if (Write(scene, jpeg, clock.Now())) {
      ++written;
    } else {
      failed = true;
    }
  }
  ASSERT_TRUE(failed) << "the disk never filled";
  ASSERT_GT(written, 0);
  // Every frame here has the same size, so dividing gives that size; the next check confirms the
  // division is exact.
  const std::int64_t frameSize = scene.DataSize() / written;
  EXPECT_EQ(scene.DataSize(), frameSize * written);
  EXPECT_EQ(scene.IndexSize(), 16 * written);
  // The failed frame added no index record, either in the scene's count or on disk.
  EXPECT_EQ(FileSize64(files.index), static_cast<std::uint64_t>(16 * written));
  // What reached the disk of the failed frame was cut off again.
  EXPECT_EQ(FileSize64(files.data), static_cast<std::uint64_t>(scene.DataSize()));

  ASSERT_TRUE(RemoveFile(disk + "/filler"));
  clock.AdvanceSeconds(1);
  // With the filler gone, the next frame goes at the old end, over whatever of the failed one was
  // cut away.
  ASSERT_TRUE(Write(scene, jpeg, clock.Now()));
  const std::string index = ReadWholeFile(files.index);
  ASSERT_EQ(index.size(), 16u * (written + 1));
  // The new record points at the offset where the failed frame would have started.
  EXPECT_EQ(index.substr(16 * written), Record(clock.Now(), frameSize * written));
  EXPECT_EQ(FileSize64(files.data), static_cast<std::uint64_t>(frameSize * (written + 1)));
  EXPECT_EQ(ReadWholeFile(files.data).substr(frameSize * written), StoredFrame(jpeg, scene.Metadata(clock.Now())));
}

TEST(Scene, FilesOpenWhenTheirFolderWasJustTakenAway) {
  TTempHome home;
  TManualClock clock;
  const TScenePaths paths = ScenePathsFor(home / "rec", "Cam", "yyyy-mm-dd", clock.Now());
  ASSERT_TRUE(ForceFolders(paths.folder));
  // Deleting the whole tree after creating it leaves the scene to rebuild the folders; opening
  // must not rely on them still being there.
  ASSERT_TRUE(DeleteTree(home / "rec"));
  TScene scene(paths.dataFile, paths.indexFile, clock);
  EXPECT_TRUE(scene.IsOpen());
  EXPECT_TRUE(Write(scene, FakeJpeg(100), clock.Now()));
}

// The scene remover removes every empty folder it walks; a scene opened at
// the same moment must still get its files. The stand-in remover here
// watches without pause and removes the empty folders the moment they are
// made; after each removal it pauses, as the real one pauses at every folder
// entry before it can remove a folder again.
TEST(Scene, FilesOpenWhileEmptyFoldersAreRemovedAtTheSameTime) {
  TTempHome home;
  TManualClock clock;
  const TScenePaths first = ScenePathsFor(home / "rec", "Cam", "yyyy-mm-dd", clock.Now());
  const std::string camFolder = home / "rec/Cam";
  std::atomic<bool> stop{false};
  std::thread remover([&] {
    for (int i = 0; i < 50'000'000 && !stop.load(); ++i) {
      // rmdir removes only empty folders, so a folder that already holds a file or subfolder is
      // never taken.
      const bool removed = rmdir(first.folder.c_str()) == 0;
      // The pause follows a successful removal only; otherwise the thread polls again at once.
      if (rmdir(camFolder.c_str()) == 0 || removed) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  // Scenes are opened until the remover has won the race often enough,
  // within a bound on count and time.
  int scenes = 0;
  int opened = 0;
  int retries = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The loop runs until both at least 10 retries and 300 scenes are reached. It stops early at
  // 100,000 scenes or after 20 seconds.
  while ((retries < 10 || scenes < 300) && scenes < 100'000 && std::chrono::steady_clock::now() < deadline) {
    ++scenes;
    clock.Advance(1);
    const TScenePaths paths = ScenePathsFor(home / "rec", "Cam", "yyyy-mm-dd", clock.Now());
    // ForceFolders' result is ignored, since the remover may take the folders again before the
    // scene opens.
    ForceFolders(paths.folder);
    {
      TScene scene(paths.dataFile, paths.indexFile, clock);
      if (scene.IsOpen() && Write(scene, FakeJpeg(100), clock.Now())) ++opened;
      // OpenRetries reports how often the scene had to retry opening; the sum shows whether the
      // race was actually met.
      retries += scene.OpenRetries();
    }
    // Empty again, for the remover to take.
    RemoveFile(paths.dataFile);
    RemoveFile(paths.indexFile);
  }
  stop = true;
  remover.join();
  // Every scene opened and wrote its frame despite the remover.
  EXPECT_EQ(opened, scenes);
  // At least one scene had to retry, so the race really took place.
  EXPECT_GT(retries, 0);
}

}  // namespace
}  // namespace norvista
