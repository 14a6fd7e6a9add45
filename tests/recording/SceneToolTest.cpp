// The scene inspector on scenes recorded by TScene: verify passes on them and
// finds each kind of damage, reindex gives back the index that was lost or
// cut short, extract writes frames a JPEG reader takes, and the program's
// arguments and exit codes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "common/Codepage.h"
#include "common/FilesUtils.h"
#include "recorder/recording/Scene.h"
#include "tests/support/JpegFixtures.h"
#include "tests/support/TempHome.h"
#include "tools/scene/SceneTool.h"

namespace norvista::scenetool {
namespace {

using testing::ReadWholeFile;
using testing::TTempHome;

// Builds a TDateTime from calendar parts, with milliseconds defaulting to 0 so whole-second starts
// stay short.
TDateTime At(int year, int month, int day, int hour, int minute, int second, int msec = 0) {
  return EncodeDateTime({year, month, day}, {hour, minute, second, msec});
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  // The file must already exist: resize_file throws on a missing path, and "r+b" does not create
  // one. Truncating first matters because "r+b" keeps old bytes, so a shorter replacement would
  // otherwise leave the old tail after it.
  std::filesystem::resize_file(path, 0);
  FILE* f = std::fopen(path.c_str(), "r+b");
  // ASSERT_NE in a void helper returns only from this helper, so the calling test goes on after a
  // failed open.
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// A recorded scene: frames of two picture sizes with a two-line caption,
// `stepMs` apart from `start`.
struct TRecorded {
  // The data/index file pair that ScenePairFor derived from the data file's path.
  TScenePair pair;
  // The data size read just before each write, so entry i is where frame i starts in the data
  // file.
  std::vector<std::int64_t> offsets;
  std::string index;  // the index as TScene wrote it
};

// Frame i is stamped start + i * stepMs, since the clock advances only after each write, and every
// third frame (i % 3 == 2) is the 320x240 picture. For six frames that makes frames 2 and 5 large
// and 0, 1, 3 and 4 small.
TRecorded Record(const std::string& folder, int frames, TDateTime start, int stepMs) {
  TRecorded recorded;
  const TScenePaths paths = ScenePathsFor(folder, "Cam", "yyyy-mm-dd", start);
  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value;
  // on failure the scene is still recorded.
  EXPECT_TRUE(ScenePairFor(paths.dataFile, recorded.pair));
  TManualClock clock(start);
  TScene scene(paths.dataFile, paths.indexFile, clock);
  scene.SetCaption("Ворота 1\r\nДвор\r\n");
  const std::string small = testing::MakeJpeg(160, 120, 1);
  const std::string large = testing::MakeJpeg(320, 240, 2);
  for (int i = 0; i < frames; ++i) {
    const std::string& jpeg = i % 3 == 2 ? large : small;
    // Taken before WriteFrame, so it is this frame's start, not its end.
    recorded.offsets.push_back(scene.DataSize());
    EXPECT_TRUE(scene.WriteFrame(reinterpret_cast<const std::uint8_t*>(jpeg.data()),
                                 static_cast<std::int32_t>(jpeg.size()), clock.Now()));
    clock.Advance(stepMs);
  }
  recorded.index = ReadWholeFile(paths.indexFile);
  return recorded;
}

// Each text ends with a newline; the result serves as a failure message and as the haystack for
// substring checks.
std::string Joined(const std::vector<std::string>& texts) {
  std::string all;
  for (const auto& t : texts) all += t + "\n";
  return all;
}

TEST(SceneTool, VerifyPassesOnRecordedScenes) {
  TTempHome home;
  // Across midnight, so one frame carries its date only.
  const TRecorded scene = Record(home.Path(), 12, At(2025, 3, 3, 23, 59, 54), 1000);
  const TVerifyReport report = VerifyScene(scene.pair);
  EXPECT_TRUE(report.Ok()) << Joined(report.problems);
  EXPECT_EQ(report.frames, 12);
  // A clean recording should yield no notes either, not just no problems.
  EXPECT_TRUE(report.notes.empty()) << Joined(report.notes);

  // An empty scene, as a camera that never got a frame written leaves it.
  TManualClock clock;
  const TScenePaths empty = ScenePathsFor(home.Path(), "Cam", "yyyy-mm-dd", At(2025, 1, 1, 1, 1, 1));
  { TScene opened(empty.dataFile, empty.indexFile, clock); }
  TScenePair emptyPair;
  // This pair is looked up from the index file's path, whereas Record used the data file's path.
  ASSERT_TRUE(ScenePairFor(empty.indexFile, emptyPair));
  EXPECT_TRUE(VerifyScene(emptyPair).Ok());
}

TEST(SceneTool, VerifyFindsDamage) {
  struct TCase {
    const char* name;
    std::function<void(const TRecorded&, std::string& data, std::string& index)> damage;
    const char* expected;  // part of the problem text
  };
  // Index records are 16 bytes each. Bytes 8 to 15 of record k hold that frame's data offset,
  // written low byte first.
  const auto setOffset = [](std::string& index, int k, std::int64_t offset) {
    for (int i = 0; i < 8; ++i) index[16 * k + 8 + i] = static_cast<char>(offset >> (8 * i));
  };
  const TCase cases[] = {
      {"offset into the middle of a frame",
       [&](const TRecorded& r, std::string&, std::string& index) { setOffset(index, 3, r.offsets[3] + 1); },
       "frame 3 at offset"},
      {"start marker broken", [](const TRecorded& r, std::string& data, std::string&) { data[r.offsets[2] + 1] = 0; },
       "frame 2 at offset"},
      {"comment segment runs past the frame",
       [](const TRecorded& r, std::string& data, std::string&) {
         // Overwrites bytes 4 and 5 of frame 1. The case expects the report to say the comment
         // segment runs past the frame.
         data[r.offsets[1] + 4] = '\xFF';
         data[r.offsets[1] + 5] = '\xFF';
       },
       "runs past"},
      {"end marker overwritten",
       [](const TRecorded& r, std::string& data, std::string&) { data[r.offsets[1] - 1] = 0; }, "frame 0 at offset"},
      {"last frame cut short",
       [](const TRecorded& r, std::string& data, std::string&) { data.resize(r.offsets.back() + 700); },
       "frame 5 at offset"},
      {"offsets out of order",
       [&](const TRecorded& r, std::string&, std::string& index) {
         // Swaps the offsets of records 3 and 4, so record 4 points before record 3.
         setOffset(index, 4, r.offsets[3]);
         setOffset(index, 3, r.offsets[4]);
       },
       "not after the previous frame"},
      {"offset past the data's end",
       [&](const TRecorded&, std::string& data, std::string& index) {
         // Points the last record 10 bytes beyond the end of the data.
         setOffset(index, 5, static_cast<std::int64_t>(data.size()) + 10);
       },
       "outside the data file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh home and recording, so no damage carries over to the next case.
    TTempHome home;
    const TRecorded scene = Record(home.Path(), 6, At(2025, 3, 3, 14, 0, 0), 40);
    std::string data = ReadWholeFile(scene.pair.dataFile);
    std::string index = scene.index;
    c.damage(scene, data, index);
    WriteWholeFile(scene.pair.dataFile, data);
    WriteWholeFile(scene.pair.indexFile, index);
    const TVerifyReport report = VerifyScene(scene.pair);
    EXPECT_FALSE(report.Ok());
    EXPECT_NE(Joined(report.problems).find(c.expected), std::string::npos) << Joined(report.problems);

    std::ostringstream out;
    std::ostringstream err;
    // The command-line path turns a failed verify into exit code 1 and prints each problem with a
    // "problem: " prefix on out.
    EXPECT_EQ(RunSceneTool({"verify", scene.pair.dataFile}, out, err), 1);
    EXPECT_NE(out.str().find("problem: "), std::string::npos);
  }
}

// What a crash leaves: a frame half written after the indexed ones and a
// record cut short. Every indexed frame is still complete.
TEST(SceneTool, VerifyAcceptsWhatAnInterruptedWriteLeavesBehind) {
  TTempHome home;
  const TRecorded scene = Record(home.Path(), 5, At(2025, 3, 3, 14, 0, 0), 40);
  const std::string data = ReadWholeFile(scene.pair.dataFile);
  // Frame 4's bytes, from its offset to the end of the data; a prefix of them plays the
  // half-written fifth frame.
  const std::string lastFrame = data.substr(scene.offsets.back());
  for (const std::size_t cut :
       {std::size_t{1}, std::size_t{3}, std::size_t{5}, std::size_t{40}, lastFrame.size() - 1}) {
    SCOPED_TRACE(cut);
    WriteWholeFile(scene.pair.dataFile, data + lastFrame.substr(0, cut));
    // Eight zero bytes are half of a 16-byte record, so the index ends in a partial record.
    WriteWholeFile(scene.pair.indexFile, scene.index + std::string(8, '\0'));
    const TVerifyReport report = VerifyScene(scene.pair);
    EXPECT_TRUE(report.Ok()) << Joined(report.problems);
    EXPECT_EQ(report.frames, 5);
    // Exactly two notes are expected for every cut, and no problem.
    EXPECT_EQ(report.notes.size(), 2u) << Joined(report.notes);
  }
}

// A disk or quota that refuses a frame part way: the scene is closed with no
// further frame to write over the part written, and still ends with its last
// indexed frame. The refusal comes from a file size limit in a child process,
// `cut` bytes into the third frame.
TEST(SceneTool, AFrameRefusedPartWayLeavesNothingBehindItsScene) {
  // The child reports which check failed through its exit code: 0 for success, 10 to 13 for the
  // failures in declaration order.
  enum TExit { kOk = 0, kNotOpen = 10, kWholeFramesFailed, kLimitIgnored, kTailKept };
  const std::string jpeg = testing::MakeJpeg(320, 240, 2);
  for (const std::int64_t cut : {1, 4, 40, 300}) {
    SCOPED_TRACE(cut);
    TTempHome home;
    TScenePair pair;
    ASSERT_TRUE(ScenePairFor(home / "scene.dat", pair));
    // Forking keeps the file size limit set below in the child only, so the test process and later
    // tests are not limited.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // A write past the limit then fails with EFBIG instead of ending the
      // process.
      signal(SIGXFSZ, SIG_IGN);
      TManualClock clock(At(2025, 3, 3, 14, 0, 0));
      int code = kOk;
      {
        TScene scene(pair.dataFile, pair.indexFile, clock);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(jpeg.data());
        const auto length = static_cast<std::int32_t>(jpeg.size());
        // _exit also skips atexit handlers and static destructors that the child inherited from
        // the test process.
        if (!scene.IsOpen()) _exit(kNotOpen);
        if (!scene.WriteFrame(bytes, length, clock.Now()) || !scene.WriteFrame(bytes, length, clock.Now()))
          _exit(kWholeFramesFailed);
        // Soft and hard limits are both set to the current size plus cut. For cut = 40 the third
        // frame can put only 40 bytes on disk before the write fails with EFBIG.
        const rlimit limit{static_cast<rlim_t>(scene.DataSize() + cut), static_cast<rlim_t>(scene.DataSize() + cut)};
        setrlimit(RLIMIT_FSIZE, &limit);
        // Success requires the third write to be refused and the data file's real size to equal
        // DataSize() afterwards, meaning the partial bytes are gone.
        if (scene.WriteFrame(bytes, length, clock.Now()))
          code = kLimitIgnored;
        else if (static_cast<std::int64_t>(FileSize64(pair.dataFile)) != scene.DataSize())
          code = kTailKept;
      }
      _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // If SIGXFSZ still ended the child, WIFEXITED is false and WTERMSIG names the signal.
    ASSERT_TRUE(WIFEXITED(status)) << "the writer ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), kOk);

    const TVerifyReport report = VerifyScene(pair);
    EXPECT_TRUE(report.Ok()) << Joined(report.problems);
    EXPECT_EQ(report.frames, 2);
    // No notes means no stray tail bytes or partial record were left behind.
    EXPECT_TRUE(report.notes.empty()) << Joined(report.notes);
    std::vector<TIndexRecord> records;
    std::size_t partial = 0;
    std::string error;
    ASSERT_TRUE(ReadIndex(pair.indexFile, records, partial, error)) << error;
    ASSERT_EQ(records.size(), 2u);
    // partial is zero when the index is a whole number of records.
    EXPECT_EQ(partial, 0u);
    // Two equal frames: the file ends where the second one does.
    EXPECT_EQ(FileSize64(pair.dataFile), 2 * static_cast<std::uint64_t>(records[1].offset));
  }
}

TEST(SceneTool, ReindexGivesBackTheIndex) {
  struct TCase {
    const char* name;
    int stepMs;
    std::function<void(const TRecorded&)> loseIndex;
    bool backup;
  };
  // backup marks whether an index file existed before reindexing. When the index was removed there
  // is nothing to back up, so no ".bak" is expected.
  const TCase cases[] = {
      {"index lost", 1000, [](const TRecorded& r) { RemoveFile(r.pair.indexFile); }, false},
      {"index empty", 1000, [](const TRecorded& r) { WriteWholeFile(r.pair.indexFile, ""); }, true},
      // Milliseconds are not in the frames' text: those of the records that
      // are left are kept, and the lost ones fall on whole seconds.
      {"index cut short", 1000,
       [](const TRecorded& r) { WriteWholeFile(r.pair.indexFile, r.index.substr(0, 16 * 4 + 5)); }, true},
      {"milliseconds, index whole", 40, [](const TRecorded&) {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TTempHome home;
    // With 1000 ms steps the ten frames run from 23:59:55 across midnight at frame 5. With 40 ms
    // steps they all stay within 23:59:55 and carry milliseconds.
    const TRecorded scene = Record(home.Path(), 10, At(2025, 3, 3, 23, 59, 55), c.stepMs);
    c.loseIndex(scene);
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(RunSceneTool({"reindex", scene.pair.dataFile}, out, err), 0) << err.str();
    // The rebuilt index must equal TScene's byte for byte, including times, flags and record
    // layout.
    EXPECT_EQ(ReadWholeFile(scene.pair.indexFile), scene.index) << out.str();
    EXPECT_EQ(std::filesystem::exists(scene.pair.indexFile + ".bak"), c.backup);
    EXPECT_TRUE(VerifyScene(scene.pair).Ok());
  }
}

TEST(SceneTool, ReindexStopsAtATrailingIncompleteFrame) {
  TTempHome home;
  // Frame 3 is a small picture, and its start is where the reported incomplete tail must begin.
  const TRecorded scene = Record(home.Path(), 4, At(2025, 3, 3, 14, 0, 0), 1000);
  const std::string data = ReadWholeFile(scene.pair.dataFile);
  for (const std::size_t cut : {std::size_t{2}, std::size_t{30}, std::size_t{300}}) {
    SCOPED_TRACE(cut);
    // The fourth frame cut short, as a crash leaves it.
    WriteWholeFile(scene.pair.dataFile, data.substr(0, scene.offsets[3] + cut));
    RemoveFile(scene.pair.indexFile);
    const TReindexReport report = ReindexScene(scene.pair, TFormatSettings::Regional());
    ASSERT_TRUE(report.ok) << report.error;
    EXPECT_TRUE(report.incompleteTail);
    EXPECT_EQ(report.tailOffset, scene.offsets[3]);
    EXPECT_EQ(report.tailBytes, static_cast<std::int64_t>(cut));
    // Only the three complete frames are indexed: 3 records of 16 bytes.
    EXPECT_EQ(ReadWholeFile(scene.pair.indexFile), scene.index.substr(0, 16 * 3));
  }
  // Data that is not a scene is refused and the index left alone.
  WriteWholeFile(scene.pair.dataFile, "not a scene");
  WriteWholeFile(scene.pair.indexFile, "keep");
  // "not a scene" has no frame for reindex to find, so the report must fail and the existing index
  // must not be rewritten.
  const TReindexReport refused = ReindexScene(scene.pair, TFormatSettings::Regional());
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(ReadWholeFile(scene.pair.indexFile), "keep");
}

TEST(SceneTool, InfoShowsFramesTimesSizeAndCaption) {
  TTempHome home;
  // Ten frames 500 ms apart from 14:05:09.042 end at 09.042 + 9 * 500 ms = 14:05:13.542.
  const TRecorded scene = Record(home.Path(), 10, At(2025, 3, 3, 14, 5, 9, 42), 500);
  std::ostringstream out;
  std::ostringstream err;
  // info is given the index file here, while verify and reindex are given the data file.
  ASSERT_EQ(RunSceneTool({"info", scene.pair.indexFile}, out, err), 0) << err.str();
  const std::string expected =
      "frames: 10\n"
      "first frame: 03.03.2025 14:05:09.042\n"
      "last frame: 03.03.2025 14:05:13.542\n"
      "data size: " +
      std::to_string(FileSize64(scene.pair.dataFile)) +
      " bytes\n"
      "caption lines: 2\n"
      "  Ворота 1\n"
      "  Двор\n";
  // find rather than equality lets info print further lines before or after these. The caption's
  // CRLF line breaks come out as two indented lines.
  EXPECT_NE(out.str().find(expected), std::string::npos) << out.str();
}

TEST(SceneTool, ExtractWritesFramesAJpegReaderTakes) {
  TTempHome home;
  const TRecorded scene = Record(home.Path(), 6, At(2025, 3, 3, 14, 5, 9), 40);
  const std::string data = ReadWholeFile(scene.pair.dataFile);
  std::ostringstream out;
  std::ostringstream err;
  // The range 4 to 99 runs past the six frames, so only frames 4 and 5 are written, into home/out.
  ASSERT_EQ(RunSceneTool({"extract", scene.pair.dataFile, "4", "99", home / "out"}, out, err), 0) << err.str();
  const tjhandle decoder = tjInitDecompress();
  for (const int k : {4, 5}) {
    SCOPED_TRACE(k);
    // Frames 4 and 5 are 40 ms apart within 14:05:09, so both names share the time part and differ
    // only in the frame number.
    const std::string path = home / ("out/14-05-09 (000)_00000" + std::to_string(k) + ".jpg");
    const std::string frame = ReadWholeFile(path);
    // A frame ends at the next frame's offset, or at the end of the data for the last frame.
    const std::int64_t end = k + 1 < 6 ? scene.offsets[k + 1] : static_cast<std::int64_t>(data.size());
    EXPECT_EQ(frame, data.substr(scene.offsets[k], end - scene.offsets[k]));
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    EXPECT_EQ(tjDecompressHeader3(decoder, reinterpret_cast<const unsigned char*>(frame.data()), frame.size(), &width,
                                  &height, &subsampling, &colorspace),
              0);
    // Frame 5 has 5 % 3 == 2, so it is the 320-wide picture; frame 4 is 160 wide.
    EXPECT_EQ(width, k == 5 ? 320 : 160);
  }
  tjDestroy(decoder);
  // Frame 3 lies before the range's start, so no file is written for it.
  EXPECT_FALSE(std::filesystem::exists(home / "out/14-05-09 (000)_000003.jpg"));
  // Well-formed arguments whose range starts past the last frame (5) give exit code 1, not the
  // usage code 2.
  EXPECT_EQ(RunSceneTool({"extract", scene.pair.dataFile, "6", "7", home / "out"}, out, err), 1);
}

TEST(SceneTool, WrongArgumentsGiveExitCodeTwo) {
  // The cases cover: no command, a missing path, a path with another extension, an unknown
  // command, a non-numeric bound, a negative bound, and a surplus argument.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"verify"},
      {"verify", "scene.jpg"},
      {"check", "scene.dat"},
      {"extract", "scene.dat", "1", "x", "out"},
      {"extract", "scene.dat", "-1", "2", "out"},
      {"info", "scene.dat", "extra"},
  };
  for (const auto& args : cases) {
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(RunSceneTool(args, out, err), 2) << err.str();
    // Each of these failures prints the usage text to err.
    EXPECT_NE(err.str().find("usage:"), std::string::npos);
  }
}

}  // namespace
}  // namespace norvista::scenetool
