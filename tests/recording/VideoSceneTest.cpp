// H.264/H.265 scenes on real files: the recorder's SEI, the stored records
// and their index, a data file ffmpeg plays by itself, what a cut record, a
// full disk or a power cut leaves, the inspector's info/verify/reindex, the
// scene remover over a folder of mixed kinds, and the archive's listing. The
// clips are made by ffmpeg (libx264/libx265) at test time: noisy, moving,
// with delimiters.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "common/DiskWriteLog.h"
#include "common/FilesUtils.h"
#include "recorder/archive/Archive.h"
#include "recorder/archive/VideoSceneFormat.h"
#include "recorder/media/AnnexB.h"
#include "recorder/media/Sei.h"
#include "recorder/recording/Scene.h"
#include "recorder/recording/SceneSyncer.h"
#include "tests/recording/SceneRemoverProbe.h"
#include "tests/support/FullVolume.h"
#include "tests/support/JpegFixtures.h"
#include "tests/support/TempHome.h"
#include "tests/support/VideoClips.h"
#include "tests/support/WaitFor.h"
#include "tools/scene/SceneTool.h"

namespace norvista {
namespace {

using archive::TVideoIndexRecord;
using testing::ReadWholeFile;
using testing::TTempHome;

const std::uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// Runs a shell command (ffmpeg, ffprobe), bounded by `timeout`; its exit code.
int RunCommand(const std::string& command) {
  // std::system returns a wait status rather than the command's code, so only a normal exit yields
  // the code; a signal or a failed launch yields -1. GNU timeout itself exits normally (124) when
  // the 120-second bound hits, so a hung ffmpeg shows up as a nonzero code, not a stuck test.
  const int status = std::system(("timeout 120 " + command).c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A short clip as the camera's reader hands it over: one access unit each,
// opened by its delimiter, keyframes carrying their parameter sets.
struct TClip {
  std::vector<std::string> units;
  std::vector<bool> keyframes;
};

// The shared clip (tests/support/VideoClips.h) as strings, made once.
const TClip& Clip(TCodec codec) {
  // Keyed per codec and kept for the whole process, so ffmpeg runs at most once per codec.
  // Returning a reference into the map is sound because std::map never moves its elements on
  // insert.
  static std::map<TCodec, TClip> clips;
  const auto made = clips.find(codec);
  if (made != clips.end()) return made->second;
  const testing::TVideoClip& video = testing::MakeVideoClip(codec, 160, 120, 20, 5, testing::TClipContent::Fractal);
  // EXPECT rather than ASSERT, so a failed encode is still cached (possibly empty) and later size
  // checks such as the 20-unit assert report it per test.
  EXPECT_TRUE(video.error.empty()) << video.error;
  TClip clip;
  for (const testing::TClipFrame& frame : video.frames) {
    clip.units.emplace_back(frame.bytes.begin(), frame.bytes.end());
    clip.keyframes.push_back(frame.keyframe);
  }
  // Cached only after every frame is copied, so a repeat call returns the same units and keyframe
  // flags in the same order.
  return clips[codec] = std::move(clip);
}

TSceneKind KindOf(TCodec codec) { return codec == TCodec::H264 ? TSceneKind::H264 : TSceneKind::H265; }

struct TVideoFiles {
  std::string data;
  std::string index;
};

TVideoFiles FilesFor(const std::string& base, TCodec codec) {
  const TSceneKindInfo& info = SceneKindInfo(KindOf(codec));
  return {base + std::string(info.dataExtension), base + std::string(info.indexExtension)};
}

bool WriteUnit(TScene& scene, const TClip& clip, std::size_t i, TDateTime t) {
  // The index wraps modulo the clip length, so callers can write more frames than the clip holds
  // (the full-disk test tries up to 400). The keyframe flag comes from the same wrapped position,
  // so a unit and its flag always match.
  const std::string& unit = clip.units[i % clip.units.size()];
  return scene.WriteFrame(Bytes(unit), static_cast<std::int32_t>(unit.size()), t,
                          clip.keyframes[i % clip.units.size()]);
}

archive::TScenePair PairOf(const std::string& path) {
  archive::TScenePair pair;
  // A path of no known kind fails the expectation and returns a default-constructed pair, which
  // the callers then pass on unchanged.
  EXPECT_TRUE(archive::ScenePairFor(path, pair)) << path;
  return pair;
}

std::vector<TVideoIndexRecord> IndexOf(const std::string& path) {
  std::vector<TVideoIndexRecord> records;
  // Receives the count of trailing bytes too short for a whole record; the helper drops it and
  // returns only the complete records.
  std::size_t partial = 0;
  std::string error;
  EXPECT_TRUE(archive::ReadVideoIndex(path, records, partial, error)) << error;
  return records;
}

std::string Tool(const std::vector<std::string>& args, int& code) {
  std::ostringstream out;
  std::ostringstream err;
  // stdout and stderr are joined so callers can search one string. The exit code goes back through
  // the reference.
  code = scenetool::RunSceneTool(args, out, err);
  return out.str() + err.str();
}

const TCodec kCodecs[] = {TCodec::H264, TCodec::H265};

TEST(RecorderSei, CarriesAnyTextThroughBothCodecs) {
  std::string escapes;
  // Each 11-byte piece repeats runs of two zero bytes followed by 00, 01, 02 and 03, which are
  // exactly the byte triples the H.264/H.265 emulation-prevention rule must escape, 64 times over.
  for (int i = 0; i < 64; ++i) escapes += std::string("\0\0\0\x01\0\0\x02\0\0\x03\0", 11);
  const std::string texts[] = {
      "",
      "<FrameData><Caption>\xC2\xEE\xF0\xEE\xF2\xE0\r\n</Caption><Orientation>1</Orientation>"
      "<DateTime>03.03.2025 14:05:09</DateTime></FrameData>",
      std::string(254 - 16, 'x'),  // payload size 254: one byte
      std::string(255 - 16, 'x'),  // 255: FF 00
      escapes,
      std::string(TScene::kMaxMetadata, '\0'),
  };
  for (const TCodec codec : kCodecs) {
    for (const std::string& text : texts) {
      SCOPED_TRACE(std::string(CodecName(codec)) + ", text of " + std::to_string(text.size()) + " bytes");
      // Every text goes through both codecs. The checks below require a 4-byte start code, a
      // single NAL unit with nothing after it, no 00 00 left unescaped, and an exact round trip.
      const std::string sei = media::BuildRecorderSei(codec, text);
      ASSERT_EQ(sei.substr(0, 4), std::string("\0\0\0\x01", 4));
      const auto nals = media::SplitNalUnits(Bytes(sei), sei.size());
      ASSERT_EQ(nals.size(), 1u);
      // A start-code pattern leaking out of the payload would make the splitter find a second unit
      // or a shorter first one.
      ASSERT_EQ(nals[0].size, sei.size() - 4);  // no start code inside, nothing dropped
      if (codec == TCodec::H264) {
        // 0x06 is the H.264 NAL header of an SEI unit. 4E 01 is the two-byte H.265 header of a
        // prefix SEI (type 39).
        EXPECT_EQ(sei[4], '\x06');
      } else {
        EXPECT_EQ(sei.substr(4, 2), "\x4E\x01");
      }
      // Two zero bytes are only ever followed by an emulation-prevention byte.
      for (std::size_t i = 4; i + 2 < sei.size(); ++i) {
        if (sei[i] == 0 && sei[i + 1] == 0) {
          ASSERT_EQ(sei[i + 2], '\x03') << "at " << i;
        }
      }
      // The last byte must be the RBSP trailing bits (a stop bit then zero padding), which is 0x80
      // on a byte boundary.
      EXPECT_EQ(sei.back(), '\x80');
      // Seeded with a non-empty value so a parser that appended instead of replacing, or left the
      // output untouched for an empty text, would fail.
      std::string parsed = "stale";
      ASSERT_TRUE(media::ParseRecorderSei(codec, nals[0], parsed));
      EXPECT_EQ(parsed, text);
    }
  }
  // A JPEG codec has no SEI, so the builder yields an empty string rather than a unit.
  EXPECT_EQ(media::BuildRecorderSei(TCodec::Jpeg, "x"), "");
}

TEST(RecorderSei, RefusesEveryOtherNalUnitAndOneCutShort) {
  const std::string text = "<FrameData><Orientation>1</Orientation></FrameData>";
  const std::string sei = media::BuildRecorderSei(TCodec::H264, text);
  // Builds a unit that starts after the 4-byte start code; the trailing 0 fills the unit's third
  // field.
  const auto nalOf = [](const std::string& bytes) { return media::TNalUnit{Bytes(bytes) + 4, bytes.size() - 4, 0}; };
  std::string out;
  EXPECT_FALSE(media::ParseRecorderSei(TCodec::H265, nalOf(sei), out)) << "another codec's header";
  std::string otherUuid = sei;
  otherUuid[7] ^= 1;  // header, type, size, then the UUID
  EXPECT_FALSE(media::ParseRecorderSei(TCodec::H264, nalOf(otherUuid), out));
  std::string otherType = sei;
  // Payload type 5 is the unregistered-user-data SEI the recorder writes, so 4 must be refused.
  otherType[5] = 4;
  EXPECT_FALSE(media::ParseRecorderSei(TCodec::H264, nalOf(otherType), out));
  std::string slice = sei;
  // 0x65 is an H.264 IDR slice header, so the same bytes no longer form an SEI unit.
  slice[4] = 0x65;
  EXPECT_FALSE(media::ParseRecorderSei(TCodec::H264, nalOf(slice), out));
  // Every cut before the trailing bits leaves the message short of its size.
  for (std::size_t size = 0; size + 1 < sei.size() - 4; ++size)
    ASSERT_FALSE(media::ParseRecorderSei(TCodec::H264, media::TNalUnit{Bytes(sei) + 4, size, 0}, out)) << size;
  // A size of 0xFF runs beyond the bytes, and a NAL unit of FF only.
  const std::string runs = std::string("\x06\x05", 2) + std::string(300, '\xFF');
  EXPECT_FALSE(media::ParseRecorderSei(TCodec::H264, media::TNalUnit{Bytes(runs), runs.size(), 0}, out));
}

// Each stored record is the delimiter, the recorder's SEI, then the rest of
// the camera's access unit; the index says where, how long and whether a
// keyframe; ffmpeg plays the data file alone; the inspector agrees.
TEST(VideoScene, StoresAccessUnitsThatPlayAndVerify) {
  for (const TCodec codec : kCodecs) {
    SCOPED_TRACE(std::string(CodecName(codec)));
    const TClip& clip = Clip(codec);
    ASSERT_EQ(clip.units.size(), 20u);
    ASSERT_TRUE(clip.keyframes[0]);
    TTempHome home;
    TManualClock clock;
    // The base name follows the recorder's "time (sequence)" pattern; FilesFor adds the kind's
    // data and index extensions.
    const TVideoFiles files = FilesFor(home / "14-05-09 (042)", codec);
    std::string expectedData;
    std::vector<TVideoIndexRecord> expectedIndex;
    {
      TScene scene(files.data, files.index, clock, TFormatSettings::Regional(), KindOf(codec));
      scene.SetCaption("Ворота\r\nВход\r\n");
      ASSERT_TRUE(scene.IsOpen());
      for (std::size_t i = 0; i < clip.units.size(); ++i) {
        // Frames 300 ticks apart. The reindex check further down compares rebuilt times only to
        // the second, because the sub-second part is not in the SEI text.
        clock.Advance(300);
        const std::string& unit = clip.units[i];
        const std::string sei = media::BuildRecorderSei(codec, scene.Metadata(clock.Now()));
        const std::size_t afterAud = media::InspectAccessUnit(codec, Bytes(unit), unit.size()).afterAud;
        ASSERT_GT(afterAud, 0u);
        // The expected record is assembled by hand: the unit up to the end of its access-unit
        // delimiter, the SEI for this frame's time, then the rest of the unit. The scene must
        // produce the same bytes.
        const std::string record = unit.substr(0, afterAud) + sei + unit.substr(afterAud);
        const auto length = static_cast<std::int32_t>(unit.size());
        // FrameBytes must predict the full disk cost of a frame before it is written: the grown
        // record plus one index record.
        const auto bytes = static_cast<std::int64_t>(record.size() + kVideoIndexRecordSize);
        EXPECT_EQ(scene.FrameBytes(length, clock.Now()), bytes);
        EXPECT_EQ(TScene::FrameBytes(length, clock.Now(), "Ворота\r\nВход\r\n", true, 1, KindOf(codec)), bytes);
        ASSERT_TRUE(WriteUnit(scene, clip, i, clock.Now()));
        // Index record: frame time, offset of the record in the data file (the bytes already
        // stored), the record's grown size, and flag 1 for a keyframe.
        expectedIndex.push_back({clock.Now(), static_cast<std::int64_t>(expectedData.size()),
                                 static_cast<std::uint32_t>(record.size()), clip.keyframes[i] ? 1u : 0u});
        expectedData += record;
      }
      EXPECT_EQ(scene.DataSize(), static_cast<std::int64_t>(expectedData.size()));
      // The index grows by a fixed 24 bytes per frame, so 20 frames give 480 bytes.
      EXPECT_EQ(scene.IndexSize(), static_cast<std::int64_t>(24 * clip.units.size()));
    }
    ASSERT_EQ(ReadWholeFile(files.data), expectedData);
    EXPECT_EQ(ReadWholeFile(files.index), archive::EncodeVideoIndex(expectedIndex));

    // ffprobe must count all 20 frames in the raw data file on its own. Its output goes to
    // count.txt, which must hold just "20".
    EXPECT_EQ(
        RunCommand(
            "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 '" +
            files.data + "' > '" + home / "count.txt" + "' 2>&1"),
        0);
    EXPECT_EQ(ReadWholeFile(home / "count.txt"), "20\n");
    // A full decode whose error log must stay empty, so every record with its inserted SEI decodes
    // cleanly.
    EXPECT_EQ(
        RunCommand("ffmpeg -nostdin -v error -i '" + files.data + "' -f null - > '" + home / "decode.txt" + "' 2>&1"),
        0);
    EXPECT_EQ(ReadWholeFile(home / "decode.txt"), "");

    // The data file and the index file must each resolve to the same pair, and both must verify
    // with no notes.
    for (const std::string& name : {files.data, files.index}) {
      const archive::TScenePair pair = PairOf(name);
      EXPECT_EQ(pair.kind, KindOf(codec));
      const scenetool::TVerifyReport report = scenetool::VerifyScene(pair);
      EXPECT_TRUE(report.Ok()) << ::testing::PrintToString(report.problems);
      EXPECT_TRUE(report.notes.empty()) << ::testing::PrintToString(report.notes);
      EXPECT_EQ(report.frames, 20);
    }
    int code = 0;
    const std::string info = Tool({"info", files.index}, code);
    EXPECT_EQ(code, 0);
    for (const std::string& line :
         {std::string("codec: ") + std::string(CodecName(codec)), std::string("frames: 20"),
          "keyframes: " + std::to_string(std::count(clip.keyframes.begin(), clip.keyframes.end(), true)),
          std::string("caption lines: 2"), std::string("  Ворота"),
          std::string("data size: ") + std::to_string(expectedData.size()) + " bytes"})
      EXPECT_NE(info.find(line + "\n"), std::string::npos) << line << " in\n" << info;
    // Extracting from a video scene must fail with exit code 1; its output is ignored.
    Tool({"extract", files.data, "0", "1", home / "out"}, code);
    EXPECT_EQ(code, 1);

    // Rebuilt with the index there: every record as it was, its times too.
    const scenetool::TVideoReindexReport again =
        scenetool::ReindexVideoScene(PairOf(files.data), TFormatSettings::Regional());
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_EQ(again.timesFromOldIndex, 20);
    EXPECT_FALSE(again.incompleteTail);
    EXPECT_EQ(ReadWholeFile(files.index), archive::EncodeVideoIndex(expectedIndex));
    EXPECT_TRUE(again.backupMade);
    // Without it: the same records, timed to the second by the SEI's text.
    ASSERT_TRUE(RemoveFile(files.index));
    EXPECT_EQ(Tool({"reindex", files.data}, code).find("20 frames indexed") != std::string::npos, true);
    EXPECT_EQ(code, 0);
    const auto rebuilt = IndexOf(files.index);
    ASSERT_EQ(rebuilt.size(), expectedIndex.size());
    for (std::size_t k = 0; k < rebuilt.size(); ++k) {
      EXPECT_EQ(rebuilt[k].offset, expectedIndex[k].offset);
      EXPECT_EQ(rebuilt[k].size, expectedIndex[k].size);
      EXPECT_EQ(rebuilt[k].flags, expectedIndex[k].flags);
      EXPECT_EQ(DateTimeToMSecs(rebuilt[k].time) / 1000, DateTimeToMSecs(expectedIndex[k].time) / 1000);
    }
  }
}

// A kill in the middle of a record leaves its bytes after the last indexed
// one and perhaps part of its index record: verify passes and names them,
// reindex leaves them out, and the scene opened again goes on after them.
TEST(VideoScene, ARecordCutShortIsLeftOutAndWrittenPast) {
  struct TCut {
    const char* name;
    // Bytes of the next record that reached the data file.
    std::function<std::size_t(std::size_t afterAud, std::size_t seiSize, std::size_t unitSize)> kept;
  };
  const TCut cuts[] = {
      {"in the delimiter", [](std::size_t, std::size_t, std::size_t) { return std::size_t{3}; }},
      {"in the SEI", [](std::size_t aud, std::size_t sei, std::size_t) { return aud + sei / 2; }},
      {"after the SEI", [](std::size_t aud, std::size_t sei, std::size_t) { return aud + sei; }},
  };
  for (const TCodec codec : kCodecs) {
    const TClip& clip = Clip(codec);
    for (const TCut& cut : cuts) {
      SCOPED_TRACE(std::string(CodecName(codec)) + ", cut " + cut.name);
      TTempHome home;
      TManualClock clock;
      const TVideoFiles files = FilesFor(home / "scene", codec);
      std::string next;
      {
        TScene scene(files.data, files.index, clock, TFormatSettings::Regional(), KindOf(codec));
        // Eight whole records one second apart; unit 8 is only prepared below and never handed to
        // the scene.
        for (std::size_t i = 0; i < 8; ++i) {
          clock.AdvanceSeconds(1);
          ASSERT_TRUE(WriteUnit(scene, clip, i, clock.Now()));
        }
        const std::string& unit = clip.units[8];
        const std::size_t aud = media::InspectAccessUnit(codec, Bytes(unit), unit.size()).afterAud;
        const std::string sei = media::BuildRecorderSei(codec, scene.Metadata(clock.Now()));
        // The ninth record as the scene would store it, cut to the prefix this case keeps.
        next = (unit.substr(0, aud) + sei + unit.substr(aud)).substr(0, cut.kept(aud, sei.size(), unit.size()));
      }
      const std::string whole = ReadWholeFile(files.data);
      const std::string index = ReadWholeFile(files.index);
      // The cut record is appended after the eight whole ones. Ten stray bytes, fewer than one
      // 24-byte index record, stand in for a partial index record.
      home.WriteFile("scene" + std::string(SceneKindInfo(KindOf(codec)).dataExtension), whole + next);
      home.WriteFile("scene.vidx", index + std::string(10, '\x01'));

      scenetool::TVerifyReport report = scenetool::VerifyScene(PairOf(files.data));
      EXPECT_TRUE(report.Ok()) << ::testing::PrintToString(report.problems);
      // Two notes are expected, while the report still counts as Ok.
      EXPECT_EQ(report.notes.size(), 2u) << ::testing::PrintToString(report.notes);

      const archive::TVideoReindexReport rebuilt =
          archive::RebuildVideoIndex(PairOf(files.data), TFormatSettings::Regional());
      ASSERT_TRUE(rebuilt.ok) << rebuilt.error;
      // The rebuilt index must equal the one written before the cut, and the tail must start right
      // after the eight records and span exactly the kept prefix.
      EXPECT_EQ(archive::EncodeVideoIndex(rebuilt.records), index);
      EXPECT_TRUE(rebuilt.incompleteTail);
      EXPECT_EQ(rebuilt.tailOffset, static_cast<std::int64_t>(whole.size()));
      EXPECT_EQ(rebuilt.tailBytes, static_cast<std::int64_t>(next.size()));

      // Opened again: the partial index record is written over, the data
      // goes on after the cut record, and the scene still verifies.
      {
        TScene scene(files.data, files.index, clock, TFormatSettings::Regional(), KindOf(codec));
        // On reopening, the index size rounds down to whole records, dropping the ten stray bytes,
        // while the data size keeps the cut record, so new records go after it.
        EXPECT_EQ(scene.IndexSize(), static_cast<std::int64_t>(index.size()));
        EXPECT_EQ(scene.DataSize(), static_cast<std::int64_t>(whole.size() + next.size()));
        // Units 10 and 11 bring the scene to 8 + 2 = 10 indexed frames; the cut record stays
        // unindexed in between.
        for (std::size_t i = 10; i < 12; ++i) {
          clock.AdvanceSeconds(1);
          ASSERT_TRUE(WriteUnit(scene, clip, i, clock.Now()));
        }
      }
      report = scenetool::VerifyScene(PairOf(files.data));
      EXPECT_TRUE(report.Ok()) << ::testing::PrintToString(report.problems);
      EXPECT_EQ(report.frames, 10);
      const archive::TVideoReindexReport later =
          archive::RebuildVideoIndex(PairOf(files.data), TFormatSettings::Regional());
      ASSERT_TRUE(later.ok) << later.error;
      EXPECT_EQ(archive::EncodeVideoIndex(later.records), ReadWholeFile(files.index));
      EXPECT_FALSE(later.incompleteTail);
    }
  }
}

// A write the full disk refuses leaves nothing of the frame behind, and the
// next frame, once there is room, is written where it would have gone.
TEST(VideoScene, AWriteRefusedByAFullDiskIsCutOffAndWrittenOver) {
  TTempHome home;
  const std::string disk = home / "disk";
  // A small tmpfs at the given path; where mounting is not possible the test is skipped, not
  // failed.
  testing::TFullVolume volume(disk, 256);
  if (!volume.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << volume.Error();
  // A 200 KiB filler leaves only a little room, so writes start failing within a few hundred
  // frames.
  home.WriteFile("disk/filler", std::string(200 * 1024, 'f'));
  const TClip& clip = Clip(TCodec::H264);
  TManualClock clock;
  const TVideoFiles files = FilesFor(disk + "/scene", TCodec::H264);
  TScene scene(files.data, files.index, clock, TFormatSettings::Regional(), TSceneKind::H264);
  std::size_t written = 0;
  bool failed = false;
  // Frames are written until the first refusal. If 400 go through, the disk never filled and the
  // test stops at the assert below.
  for (std::size_t i = 0; i < 400 && !failed; ++i) {
    clock.Advance(100);
    if (WriteUnit(scene, clip, i, clock.Now())) {
      ++written;
    } else {
      failed = true;
    }
  }
  ASSERT_TRUE(failed) << "the disk never filled";
  ASSERT_GT(written, 0u);
  // After the refused write, both files hold exactly the accepted frames: the data file matches
  // the scene's size and the index holds 24 bytes per written frame.
  EXPECT_EQ(FileSize64(files.data), static_cast<std::uint64_t>(scene.DataSize()));
  EXPECT_EQ(FileSize64(files.index), 24u * written);
  EXPECT_TRUE(scenetool::VerifyScene(PairOf(files.data)).Ok());

  // Deleting the filler frees room, and the frame that failed is then written again.
  ASSERT_TRUE(RemoveFile(disk + "/filler"));
  const std::int64_t before = scene.DataSize();
  clock.Advance(100);
  ASSERT_TRUE(WriteUnit(scene, clip, written, clock.Now()));
  const auto records = IndexOf(files.index);
  ASSERT_EQ(records.size(), written + 1);
  // The new record starts at the data size from before, so nothing of the refused write sits in
  // between.
  EXPECT_EQ(records.back().offset, before);
  EXPECT_EQ(FileSize64(files.data), static_cast<std::uint64_t>(before + records.back().size));
  const scenetool::TVerifyReport report = scenetool::VerifyScene(PairOf(files.data));
  EXPECT_TRUE(report.Ok()) << ::testing::PrintToString(report.problems);
  EXPECT_TRUE(report.notes.empty()) << ::testing::PrintToString(report.notes);
}

bool Exists(const std::string& path) {
  struct stat st {};
  // lstat does not follow symlinks, so a link whose target is gone still counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

// A power cut keeps of each file what its last sync put on the disk. Video
// records are written during each step of the syncer's rounds and the scene
// closes in the middle of one: the files as a cut after any sync would leave
// them verify, and the frames written before a round are there after it.
TEST(VideoScene, EveryPowerCutAtASyncLeavesAVerifyingScene) {
  TTempHome home;
  TManualClock clock;
  const TClip& clip = Clip(TCodec::H264);
  const TVideoFiles files = FilesFor(home / "rec/Cam/2023-03-15/12-00-00 (000)", TCodec::H264);
  ForceFolders(home / "rec/Cam/2023-03-15");
  TDiskWriteLog log;
  // A zero interval; rounds are driven here by SyncNow, so each round's order of syncs is fixed.
  TSceneSyncer syncer(std::chrono::milliseconds(0));
  auto scene = std::make_unique<TScene>(files.data, files.index, clock, TFormatSettings::Regional(), TSceneKind::H264);
  // The syncer is given the recording root, so its syncs appear in the write log together with the
  // scene files.
  scene->SetSyncer(syncer, home / "rec");
  std::size_t written = 0;
  const auto write = [&](std::size_t count) {
    // The loop stops once the scene is destroyed, so writes asked for after the close do nothing.
    for (std::size_t i = 0; i < count && scene; ++i) {
      clock.Advance(100);
      ASSERT_TRUE(WriteUnit(*scene, clip, written++, clock.Now()));
    }
  };
  std::function<void(const TDiskWriteLog::TEntry&)> duringSync;
  // Every sync the log records passes through this hook. The phases below swap duringSync to write
  // frames in the middle of a round.
  log.OnSync = [&](const TDiskWriteLog::TEntry& e) {
    if (duringSync) duringSync(e);
  };
  // For each round: the number of log entries after it and the frames written before it started.
  std::vector<std::pair<std::size_t, std::size_t>> roundEnds;  // log entries, frames before the round
  const auto round = [&] {
    const std::size_t before = written;
    syncer.SyncNow();
    roundEnds.emplace_back(log.Entries().size(), before);
  };

  write(3);
  round();
  // Second round: two frames on each data-file sync and one on each index sync, so writes land
  // between the syncs of the same round.
  duringSync = [&](const TDiskWriteLog::TEntry& e) { write(e.path == files.data ? 2 : e.path == files.index ? 1 : 0); };
  round();
  int dataSyncs = 0;
  duringSync = [&](const TDiskWriteLog::TEntry& e) {
    // Third round: nothing on the first data sync. On the second, two frames are written and the
    // scene is destroyed mid-round, so its close happens during syncing.
    if (e.path != files.data || ++dataSyncs < 2) return;
    write(2);
    scene.reset();
  };
  write(2);
  round();
  duringSync = nullptr;
  // A last round with no hook syncs whatever the close left unsynced.
  round();

  std::map<std::string, std::string> now;
  std::map<std::string, std::string> synced;
  // A cut keeps each file as of its last sync. A file never synced yet is written out empty.
  const auto verifyCut = [&] {
    home.WriteFile("cut.h264", synced[files.data]);
    home.WriteFile("cut.vidx", synced[files.index]);
    return scenetool::VerifyScene(PairOf(home / "cut.h264"));
  };
  const std::vector<TDiskWriteLog::TEntry> entries = log.Entries();
  std::size_t nextRound = 0;
  int cuts = 0;
  // The log is replayed in order. Writes and truncations update the live copy of each file; each
  // sync snapshots it, and the snapshots of all files are verified together.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const TDiskWriteLog::TEntry& e = entries[i];
    std::string& file = now[e.path];
    if (e.op == TDiskWriteLog::TOp::Write) {
      // Grown first so a write past the current end extends the file rather than failing replace.
      file.resize(std::max(file.size(), static_cast<std::size_t>(e.offset) + e.bytes.size()));
      file.replace(static_cast<std::size_t>(e.offset), e.bytes.size(), e.bytes);
    } else if (e.op == TDiskWriteLog::TOp::Cut) {
      file.resize(static_cast<std::size_t>(e.offset));
    } else if (e.op == TDiskWriteLog::TOp::SyncData || e.op == TDiskWriteLog::TOp::SyncFile) {
      synced[e.path] = file;
      SCOPED_TRACE("a power cut after entry " + std::to_string(i));
      const scenetool::TVerifyReport report = verifyCut();
      EXPECT_TRUE(report.Ok()) << ::testing::PrintToString(report.problems);
      ++cuts;
    }
    // After a round's last entry, the synced state must hold at least the frames written before
    // that round began.
    while (nextRound < roundEnds.size() && roundEnds[nextRound].first == i + 1) {
      EXPECT_GE(static_cast<std::size_t>(verifyCut().frames), roundEnds[nextRound].second) << "round " << nextRound;
      ++nextRound;
    }
  }
  // At least six syncs are required, so the replay actually exercises cuts across the rounds.
  EXPECT_GE(cuts, 6);
  const scenetool::TVerifyReport last = verifyCut();
  EXPECT_TRUE(last.Ok());
  // After the last sync, the synced copies hold every frame and equal the files on disk.
  EXPECT_EQ(static_cast<std::size_t>(last.frames), written);
  EXPECT_EQ(synced[files.data], ReadWholeFile(files.data));
  EXPECT_EQ(synced[files.index], ReadWholeFile(files.index));
}

// Scenes of every kind go under both rules, each data file before its index
// (the used space counting them all); a read-only video scene, an open one
// and files of no known kind stay, also one named like a deleted scene.
// Creation dates have whole seconds, so the order among scenes made together
// is the listing's: the limit row leaves no candidate that could stall it.
TEST(VideoSceneRemover, DeletesScenesOfEveryKindAsPairsAndNothingElse) {
  struct TRow {
    const char* name;
    bool ageRule;    // else the camera's limit
    bool strangers;  // files of no known kind and an open scene
  };
  const TRow rows[] = {{"over the camera's limit", false, false}, {"too old", true, true}};
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    TTempHome home;
    const std::string camera = home / "storage/Yard";
    const std::string day = camera + "/2025-03-03/";
    struct TPair {
      std::string data;
      std::string index;
      std::size_t bytes;
    };
    // Each size packs data and index bytes: thousands for data, the rest for the index. For
    // example, 2048 gives a 2000-byte .h265 and a 48-byte .vidx.
    const std::vector<TPair> going = {{day + "10-00-00 (000).dat", day + "10-00-00 (000).idx", 1000 + 16},
                                      {day + "11-00-00 (000).h265", day + "11-00-00 (000).vidx", 2000 + 48},
                                      {day + "12-00-00 (000).h264", day + "12-00-00 (000).vidx", 3000 + 72}};
    for (const TPair& pair : going) {
      // Paths are made relative to home by dropping its path and the following slash.
      home.WriteFile(pair.data.substr(home.Path().size() + 1), std::string(pair.bytes - pair.bytes % 1000, 'd'));
      home.WriteFile(pair.index.substr(home.Path().size() + 1), std::string(pair.bytes % 1000, 'i'));
    }
    std::vector<std::string> staying = {day + "09-00-00 (000).h264", day + "09-00-00 (000).vidx"};
    home.WriteFile("storage/Yard/2025-03-03/09-00-00 (000).h264", std::string(500, 'r'));
    home.WriteFile("storage/Yard/2025-03-03/09-00-00 (000).vidx", std::string(24, 'r'));
    // The data file of the 09:00 scene is made read-only; that scene must survive both rules.
    ASSERT_EQ(chmod(staying[0].c_str(), 0444), 0);
    std::uint64_t keptBytes = 500 + 24;
    std::unique_ptr<TScene> open;
    TManualClock sceneClock;
    if (row.strangers) {
      // An .mp4 and a .h264.bak, whose base names match scenes that are deleted, must not be taken
      // as part of those scenes.
      for (const char* name : {"11-00-00 (000).mp4", "12-00-00 (000).h264.bak"}) {
        home.WriteFile("storage/Yard/2025-03-03/" + std::string(name), std::string(100, 'u'));
        staying.push_back(day + name);
        keptBytes += 100;
      }
      open = std::make_unique<TScene>(day + "13-00-00 (000).h265", day + "13-00-00 (000).vidx", sceneClock,
                                      TFormatSettings::Regional(), TSceneKind::H265);
      // One frame keeps the H.265 scene open with non-empty files, which count toward used space.
      ASSERT_TRUE(WriteUnit(*open, Clip(TCodec::H265), 0, sceneClock.Now()));
      staying.push_back(open->DataFile());
      staying.push_back(open->IndexFile());
      keptBytes += static_cast<std::uint64_t>(open->DataSize() + open->IndexSize());
    }
    std::uint64_t total = keptBytes;
    for (const TPair& pair : going) total += pair.bytes;

    // For the age rule, the remover's clock is eight days after now, beyond the seven set below.
    // The limit row keeps the present time.
    TManualClock clock(IncMilliSecond(TSystemClock().Now(), row.ageRule ? 8 * 86'400'000LL : 0));
    testing::TRemoverProbe probe(clock);
    std::vector<std::uint64_t> totals;
    std::vector<std::string> dataBeforeIndex;
    // On each pass, the used total is logged, along with any pair whose data file is gone while
    // its index remains; that list must stay empty.
    probe.onPass = [&](int, std::uint64_t used) {
      totals.push_back(used);
      for (const TPair& pair : going)
        if (Exists(pair.data) && !Exists(pair.index)) dataBeforeIndex.push_back(pair.data);
    };
    probe.remover.SetFolder(camera);
    probe.remover.SetUseMaxSceneAge(row.ageRule);
    probe.remover.SetMaxSceneAge(7);
    probe.remover.SetUseMaxCameraUsedDiskSpace(!row.ageRule);
    // The limit equals exactly the bytes meant to stay, so deleting the three pairs reaches it and
    // deleting anything more is never needed.
    probe.remover.SetMaxCameraUsedDiskSpace(static_cast<std::int64_t>(keptBytes));
    probe.remover.Start();
    ASSERT_TRUE(probe.PumpPasses(row.ageRule ? 3 : 8));
    probe.remover.Stop();

    ASSERT_GE(totals.size(), 3u);
    // The first pass sees everything and the last sees only what stays. Six deletions are the
    // three pairs times two files.
    EXPECT_EQ(totals.front(), total);
    EXPECT_EQ(totals.back(), keptBytes);
    EXPECT_TRUE(dataBeforeIndex.empty()) << ::testing::PrintToString(dataBeforeIndex);
    int deleted = 0;
    for (const auto& r : probe.reports) deleted += r.deleted;
    EXPECT_EQ(deleted, 6);
    for (const TPair& pair : going) {
      EXPECT_FALSE(Exists(pair.data)) << pair.data;
      EXPECT_FALSE(Exists(pair.index)) << pair.index;
    }
    for (const std::string& path : staying) EXPECT_TRUE(Exists(path)) << path;
  }
}

// The caption days a video scene holds frames of are read from its .vidx
// records: a day's index stays while a video scene of that day does.
TEST(VideoSceneRemover, KeepsTheCaptionDaysOfVideoScenes) {
  TTempHome home;
  const std::string camera = home / "storage/Yard";
  const std::string captions = home / "captions/Yard";
  const TClip& clip = Clip(TCodec::H265);
  TManualClock sceneClock;
  {
    const std::string base = camera + "/2025-03-01/23-59-00 (000)";
    TScene scene(base + ".h265", base + ".vidx", sceneClock, TFormatSettings::Regional(), TSceneKind::H265);
    // The two frames fall on either side of midnight, so this scene's index names both 1 and 2
    // March.
    ASSERT_TRUE(WriteUnit(scene, clip, 0, EncodeDateTime({2025, 3, 1}, {23, 59, 0, 0})));
    ASSERT_TRUE(WriteUnit(scene, clip, 1, EncodeDateTime({2025, 3, 2}, {0, 1, 0, 0})));
  }
  for (const char* name : {"2025-02-27.txt", "2025-03-01.txt", "2025-03-02.txt"})
    home.WriteFile("captions/Yard/" + std::string(name), "1\tx\n");

  // Current time and default age settings. Only 27 February, with no scene, should lose its
  // caption file.
  TManualClock clock = TManualClock(TSystemClock().Now());
  testing::TRemoverProbe probe(clock);
  probe.remover.SetFolder(camera, captions);
  probe.remover.Start();
  // Waits up to 20 s for the orphaned caption day to go, then runs two more passes so a later
  // deletion of a kept day would still be caught.
  EXPECT_TRUE(testing::WaitFor([&] { return !Exists(captions + "/2025-02-27.txt"); }, std::chrono::seconds(20)));
  ASSERT_TRUE(probe.PumpPasses(probe.Passes() + 2));
  probe.remover.Stop();
  EXPECT_TRUE(Exists(captions + "/2025-03-01.txt"));
  EXPECT_TRUE(Exists(captions + "/2025-03-02.txt"));
}

TEST(VideoSceneFiles, APairIsFoundFromEitherFileOfEveryKind) {
  TTempHome home;
  // Only a.h265 exists, so a.vidx resolves to an H.265 pair, while b.vidx, with no data file,
  // resolves to .h264.
  home.WriteFile("a.h265", "x");
  struct TCase {
    std::string path;
    bool known;
    std::string data;
    std::string index;
    TSceneKind kind;
  };
  const TCase cases[] = {
      {home / "s.dat", true, home / "s.dat", home / "s.idx", TSceneKind::Jpeg},
      {home / "s.idx", true, home / "s.dat", home / "s.idx", TSceneKind::Jpeg},
      {home / "s.h264", true, home / "s.h264", home / "s.vidx", TSceneKind::H264},
      {home / "a.vidx", true, home / "a.h265", home / "a.vidx", TSceneKind::H265},
      {home / "b.vidx", true, home / "b.h264", home / "b.vidx", TSceneKind::H264},
      {home / "s.vidx.bak", false, "", "", TSceneKind::Jpeg},
      {home / "s.mp4", false, "", "", TSceneKind::Jpeg},
      {".vidx", false, "", "", TSceneKind::Jpeg},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.path);
    archive::TScenePair pair;
    ASSERT_EQ(archive::ScenePairFor(c.path, pair), c.known);
    if (!c.known) continue;
    EXPECT_EQ(pair.dataFile, c.data);
    EXPECT_EQ(pair.indexFile, c.index);
    EXPECT_EQ(pair.kind, c.kind);
  }
}

// The archive lists video scenes apart, with their kind and days (also one
// whose index is lost), so the frame readers, which read JPEG records, never
// meet them.
TEST(VideoSceneArchive, ListsVideoScenesApartWithTheirKind) {
  TTempHome home;
  const std::string camera = home / "storage/Yard";
  TManualClock clock;
  const TDateTime day1 = EncodeDateTime({2025, 3, 1}, {10, 0, 0, 0});
  const TDateTime day2 = EncodeDateTime({2025, 3, 2}, {10, 0, 0, 0});
  const TDateTime day3 = EncodeDateTime({2025, 3, 3}, {10, 0, 0, 0});
  {
    const std::string jpeg = testing::MakeJpeg(16, 16);
    // A JPEG scene on day 1 under folder a; the video scenes go under folder b on days 2 and 3.
    TScene scene(camera + "/a/j.dat", camera + "/a/j.idx", clock);
    ASSERT_TRUE(scene.WriteFrame(Bytes(jpeg), static_cast<std::int32_t>(jpeg.size()), day1));
  }
  for (const auto& [codec, t] : {std::pair{TCodec::H264, day2}, std::pair{TCodec::H265, day3}}) {
    // The file names use the codec's enum value, so the index deleted below belongs to the scene
    // the checks expect without an index.
    const TVideoFiles files = FilesFor(camera + "/b/v" + std::to_string(static_cast<int>(codec)), codec);
    TScene scene(files.data, files.index, clock, TFormatSettings::Regional(), KindOf(codec));
    for (std::size_t i = 0; i < 3; ++i) ASSERT_TRUE(WriteUnit(scene, Clip(codec), i, IncMilliSecond(t, 1000 * i)));
  }
  ASSERT_TRUE(RemoveFile(camera + "/b/v2.vidx"));

  archive::TCameraSource source;
  source.recordDir = home / "storage";
  source.camName = "Yard";
  archive::TCameraArchive archive(source);
  // The JPEG scene alone goes into Scenes and Days. Video scenes go into VideoScenes and
  // VideoDays, and none is listed as foreign.
  archive.Rescan();
  ASSERT_EQ(archive.Scenes().size(), 1u);
  EXPECT_EQ(archive.Scenes()[0].files.kind, TSceneKind::Jpeg);
  EXPECT_EQ(archive.Days(), std::vector<TDateTime>{DateOf(day1)});
  ASSERT_EQ(archive.VideoScenes().size(), 2u);
  EXPECT_EQ(archive.VideoScenes()[0].files.kind, TSceneKind::H264);
  EXPECT_EQ(archive.VideoScenes()[0].frames, 3);
  EXPECT_TRUE(archive.VideoScenes()[0].hasIndex);
  EXPECT_EQ(archive.VideoScenes()[1].files.kind, TSceneKind::H265);
  EXPECT_EQ(archive.VideoScenes()[1].frames, 3);
  // Without its index, the H.265 scene still reports three frames and a first time of day 3, read
  // from the data file.
  EXPECT_FALSE(archive.VideoScenes()[1].hasIndex);
  EXPECT_EQ(archive.VideoScenes()[1].firstTime, day3);
  EXPECT_EQ(archive.VideoDays(), (std::vector<TDateTime>{DateOf(day2), DateOf(day3)}));
  EXPECT_TRUE(archive.Listing().foreign.empty()) << ::testing::PrintToString(archive.Listing().foreign);
  // Frames by time come from the JPEG scene only.
  const archive::TFramePos pos = archive.FrameAtOrAfter(day2);
  EXPECT_FALSE(pos.Valid());
  archive::TSceneReader reader;
  std::string error;
  // The reader opens JPEG scenes only; handing it a video pair fails with that message.
  EXPECT_FALSE(reader.Open(archive.VideoScenes()[0].files, TFormatSettings::Regional(), error));
  EXPECT_NE(error.find("JPEG scenes only"), std::string::npos) << error;
}

}  // namespace
}  // namespace norvista
