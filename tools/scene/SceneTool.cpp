/*
 * Implements the scene inspector's commands. RunSceneTool sends export and search to
 * RunArchiveCommand, resolves the scene pair from a file name and dispatches to info, verify,
 * reindex or extract; each Run* function prints a report built by a public function and turns it
 * into an exit code. The scene kind picks the path: JPEG scenes use ReadIndex, LocateFrame and
 * FrameProblem, while H.264/H.265 scenes use ReadVideoIndex and InspectVideoRecord. Data files are
 * read through TMappedFile byte spans. Reindexing writes the new index beside the old one and then
 * renames it into place.
 */
#include "tools/scene/SceneTool.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <ostream>

#include "common/DateTimeFormat.h"
#include "common/FilesUtils.h"
#include "recorder/archive/MappedFile.h"
#include "tools/scene/ArchiveCommands.h"

namespace norvista::scenetool {

namespace {

// Used for the first and last frame times in the info output, always with the regional settings.
std::string TimeText(TDateTime t) { return FormatDateTime("dd.mm.yyyy hh:nn:ss.zzz", t, TFormatSettings::Regional()); }

// Accepts only a whole, unsigned decimal number. from_chars rejects a leading sign or blank, ptr
// == end rejects trailing text, and out >= 0 rejects negatives. So "007" gives 7, while "12x",
// "-1", "" and values past int64 fail.
bool ParseFrameNumber(const std::string& text, std::int64_t& out) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end && out >= 0;
}

// True for anything at the path, a directory included, because only stat's success is checked.
bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Exit 1 only when the scene cannot be read. Codec and keyframe lines appear for video scenes
// only. Times and the caption appear only when the index has at least one frame.
int RunInfo(const TScenePair& scene, std::ostream& out, std::ostream& err) {
  TSceneInfo info;
  std::string error;
  if (!ReadSceneInfo(scene, info, error)) {
    err << "norvista-scene: " << error << "\n";
    return 1;
  }
  out << "scene: " << scene.dataFile << "\n";
  if (info.kind != TSceneKind::Jpeg) out << "codec: " << CodecName(SceneKindInfo(info.kind).codec) << "\n";
  out << "frames: " << info.frames << "\n";
  if (info.kind != TSceneKind::Jpeg) out << "keyframes: " << info.keyframes << "\n";
  if (info.frames > 0) {
    out << "first frame: " << TimeText(info.firstTime) << "\n";
    out << "last frame: " << TimeText(info.lastTime) << "\n";
  }
  out << "data size: " << info.dataSize << " bytes\n";
  if (info.partialIndexBytes > 0)
    out << "index: ends with a partial record of " << info.partialIndexBytes << " bytes\n";
  if (info.frames > 0) {
    if (!info.hasCaption) {
      out << "caption: not recorded\n";
    } else {
      out << "caption lines: " << info.captionLines.size() << "\n";
      for (const auto& line : info.captionLines) out << "  " << line << "\n";
    }
  }
  return 0;
}

// Notes are printed but never change the result; the exit code is 0 only when no problem was
// found.
int RunVerify(const TScenePair& scene, std::ostream& out) {
  const TVerifyReport report = VerifyScene(scene);
  for (const auto& note : report.notes) out << "note: " << note << "\n";
  for (const auto& problem : report.problems) out << "problem: " << problem << "\n";
  if (report.Ok()) {
    out << scene.dataFile << ": " << report.frames << " frames, all complete\n";
    return 0;
  }
  out << scene.dataFile << ": " << report.problems.size() << " problems in " << report.frames << " frames\n";
  return 1;
}

// Files already written are listed even when a later write error stopped the run. Frames left out
// also make the exit code 1, since report.ok is then false.
int RunExtract(const TScenePair& scene, std::int64_t first, std::int64_t last, const std::string& outDir,
               std::ostream& out, std::ostream& err) {
  const TExtractReport report = ExtractFrames(scene, first, last, outDir);
  if (!report.error.empty()) err << "norvista-scene: " << report.error << "\n";
  for (const auto& file : report.files) out << file << "\n";
  for (const auto& problem : report.problems) out << "left out: " << problem << "\n";
  return report.ok ? 0 : 1;
}

// A template so that the JPEG and the video reindex reports, which share these field names, print
// the same way. Notes are shown even when the rebuild failed.
template <typename TReport>
int PrintReindex(const TScenePair& scene, const TReport& report, std::ostream& out, std::ostream& err) {
  for (const auto& note : report.notes) out << "note: " << note << "\n";
  if (!report.ok) {
    err << "norvista-scene: " << report.error << "\n";
    return 1;
  }
  if (report.incompleteTail)
    out << "stopped at an incomplete frame at offset " << report.tailOffset << " (" << report.tailBytes
        << " bytes), not indexed\n";
  out << scene.indexFile << ": " << report.records.size() << " frames indexed";
  if (report.backupMade) out << ", the old index kept as " << scene.indexFile << ".bak";
  out << "\n";
  return 0;
}

// The scene kind picks the rebuild; both use the regional format settings to read times.
int RunReindex(const TScenePair& scene, std::ostream& out, std::ostream& err) {
  if (scene.kind != TSceneKind::Jpeg)
    return PrintReindex(scene, ReindexVideoScene(scene, TFormatSettings::Regional()), out, err);
  return PrintReindex(scene, ReindexScene(scene, TFormatSettings::Regional()), out, err);
}

// Puts the index written to `fresh` in the place of the scene's, keeping the
// old one as .bak. False with `error` when a rename fails.
bool ReplaceIndex(const TScenePair& scene, const std::string& fresh, bool& backupMade, std::string& error) {
  // With no existing index there is nothing to keep, and backupMade stays false.
  if (FileExists(scene.indexFile)) {
    // On POSIX, rename replaces an existing .bak, so only the most recent old index is kept.
    if (std::rename(scene.indexFile.c_str(), (scene.indexFile + ".bak").c_str()) != 0) {
      error = scene.indexFile + ": cannot be kept as .bak: " + std::strerror(errno);
      // The fresh index is removed, so a failed backup leaves the scene's old index as it was.
      RemoveFile(fresh);
      return false;
    }
    backupMade = true;
  }
  // Reached after the old index was moved to .bak. If this rename fails, the new index stays under
  // its .new name.
  if (std::rename(fresh.c_str(), scene.indexFile.c_str()) != 0) {
    error = scene.indexFile + ": cannot be written: " + std::strerror(errno);
    return false;
  }
  return true;
}

// Counts keyframes over every record, but takes the caption from the first record's recorder SEI
// alone.
bool ReadVideoSceneInfo(const TScenePair& scene, TSceneInfo& out, std::string& error) {
  std::vector<TVideoIndexRecord> records;
  if (!ReadVideoIndex(scene.indexFile, records, out.partialIndexBytes, error)) return false;
  TMappedFile data;
  if (!data.Open(scene.dataFile, error)) return false;
  out.frames = static_cast<std::int64_t>(records.size());
  out.dataSize = data.Size();
  for (const TVideoIndexRecord& record : records) out.keyframes += record.Keyframe() ? 1 : 0;
  if (records.empty()) return true;
  out.firstTime = records.front().time;
  out.lastTime = records.back().time;
  const TVideoIndexRecord& first = records.front();
  // The record is inspected only if it starts inside the data. Its size is cut to the bytes left,
  // so a first frame still being written is read in part: with 1000 data bytes, offset 900 and
  // size 300 give a 100-byte span.
  if (first.offset >= 0 && static_cast<std::uint64_t>(first.offset) < data.Size()) {
    const auto begin = static_cast<std::size_t>(first.offset);
    const std::size_t size = std::min<std::size_t>(first.size, data.Size() - begin);
    const TVideoRecordView view =
        InspectVideoRecord(SceneKindInfo(scene.kind).codec, data.Bytes().subspan(begin, size));
    TFrameMetadata metadata;
    // With no recorder SEI or unreadable metadata, hasCaption stays false and info prints
    // "caption: not recorded".
    if (view.hasRecorderSei && ParseMetadata(view.metadata, metadata)) {
      out.hasCaption = metadata.hasCaption;
      out.captionLines = metadata.captionLines;
    }
  }
  return true;
}

// If the index or the data file cannot be read, the report holds one problem and 0 frames.
TVerifyReport VerifyVideoScene(const TScenePair& scene) {
  TVerifyReport report;
  std::vector<TVideoIndexRecord> records;
  std::size_t partialBytes = 0;
  std::string error;
  if (!ReadVideoIndex(scene.indexFile, records, partialBytes, error)) {
    report.problems.push_back(error);
    return report;
  }
  TMappedFile file;
  if (!file.Open(scene.dataFile, error)) {
    report.problems.push_back(error);
    return report;
  }
  const TCodec codec = SceneKindInfo(scene.kind).codec;
  const TBytes data = file.Bytes();
  report.frames = static_cast<std::int64_t>(records.size());
  if (partialBytes > 0)
    report.notes.push_back("the index ends with a partial record of " + std::to_string(partialBytes) + " bytes");

  // The furthest byte covered by any frame so far. A gap before a frame becomes a note, a start
  // before it a problem.
  std::uint64_t previousEnd = 0;
  for (std::size_t k = 0; k < records.size(); ++k) {
    const TVideoIndexRecord& record = records[k];
    const std::string name = "frame " + std::to_string(k) + " at offset " + std::to_string(record.offset);
    if (!std::isfinite(record.time)) report.problems.push_back(name + ": its time is not a number");
    // The size test is written as size > remaining bytes so that offset + size cannot overflow.
    // For example, 1000 data bytes with offset 990 and size 20 give 20 > 10, so the frame is
    // outside.
    if (record.offset < 0 || static_cast<std::uint64_t>(record.offset) >= data.size() ||
        record.size > data.size() - static_cast<std::uint64_t>(record.offset)) {
      report.problems.push_back(name + " (" + std::to_string(record.size) + " bytes): outside the data file (" +
                                std::to_string(data.size()) + " bytes)");
      // A frame outside the file does not move previousEnd, so the next frame is compared with the
      // last frame inside.
      continue;
    }
    const auto begin = static_cast<std::uint64_t>(record.offset);
    if (begin < previousEnd) {
      report.problems.push_back(name + ": overlaps the previous frame (which ends at " + std::to_string(previousEnd) +
                                ")");
    } else if (begin > previousEnd) {
      report.notes.push_back(std::to_string(begin - previousEnd) + " bytes before frame " + std::to_string(k) +
                             " are not indexed (a frame being written when recording stopped)");
    }
    // max keeps the end from moving back when a short frame overlaps a longer one.
    previousEnd = std::max(previousEnd, begin + record.size);
    const TVideoRecordView view = InspectVideoRecord(codec, data.subspan(begin, record.size));
    // Without a start code the record is not parsed further, so the SEI, slice and keyframe checks
    // are skipped.
    if (!view.startsWithStartCode) {
      report.problems.push_back(name + ": does not start with a start code");
      continue;
    }
    if (!view.hasRecorderSei) report.problems.push_back(name + ": has no recorder SEI at its start");
    if (!view.hasVcl) report.problems.push_back(name + ": holds no coded slice");
    if (view.keyframe != record.Keyframe())
      report.problems.push_back(name + (record.Keyframe() ? ": indexed as a keyframe but holds no keyframe slice"
                                                          : ": holds a keyframe slice but is not indexed as one"));
    // k == 0 is the first index record. If that record lay outside the file, the continue above
    // skips this check.
    if (k == 0 && !view.keyframe) report.problems.push_back(name + ": the first frame is not a keyframe");
  }
  // Bytes past the furthest frame end are noted; an index with no records is handled separately
  // below.
  if (!records.empty() && previousEnd < data.size())
    report.notes.push_back(std::to_string(data.size() - previousEnd) + " bytes after frame " +
                           std::to_string(records.size() - 1) +
                           " are not indexed (a frame being written when recording stopped)");
  if (records.empty() && !data.empty())
    report.notes.push_back(std::to_string(data.size()) + " bytes of data and no index record");
  return report;
}

}  // namespace

// out is reset first so that no field from an earlier call survives; video scenes then go their
// own way.
bool ReadSceneInfo(const TScenePair& scene, TSceneInfo& out, std::string& error) {
  std::vector<TIndexRecord> records;
  out = TSceneInfo();
  out.kind = scene.kind;
  if (scene.kind != TSceneKind::Jpeg) return ReadVideoSceneInfo(scene, out, error);
  if (!ReadIndex(scene.indexFile, records, out.partialIndexBytes, error)) return false;
  TMappedFile data;
  if (!data.Open(scene.dataFile, error)) return false;
  out.frames = static_cast<std::int64_t>(records.size());
  out.dataSize = data.Size();
  if (records.empty()) return true;
  out.firstTime = records.front().time;
  out.lastTime = records.back().time;
  TFrameHeader header;
  TFrameMetadata metadata;
  // The caption comes from the first frame's header. A negative offset, an unparsable header or
  // unparsable metadata leaves hasCaption false.
  if (records.front().offset >= 0 &&
      ParseFrameHeader(data.Bytes(), static_cast<std::size_t>(records.front().offset), header) &&
      ParseMetadata(header.metadata, metadata)) {
    out.hasCaption = metadata.hasCaption;
    out.captionLines = metadata.captionLines;
  }
  return true;
}

TVerifyReport VerifyScene(const TScenePair& scene) {
  if (scene.kind != TSceneKind::Jpeg) return VerifyVideoScene(scene);
  TVerifyReport report;
  std::vector<TIndexRecord> records;
  std::size_t partialBytes = 0;
  std::string error;
  if (!ReadIndex(scene.indexFile, records, partialBytes, error)) {
    report.problems.push_back(error);
    return report;
  }
  TMappedFile file;
  if (!file.Open(scene.dataFile, error)) {
    report.problems.push_back(error);
    return report;
  }
  const TBytes data = file.Bytes();
  report.frames = static_cast<std::int64_t>(records.size());
  if (partialBytes > 0)
    report.notes.push_back("the index ends with a partial record of " + std::to_string(partialBytes) + " bytes");

  // Starting at -1 lets the first frame sit at offset 0. Offsets must rise strictly, so two
  // records with the same offset are a problem.
  std::int64_t previousOffset = -1;
  for (std::size_t k = 0; k < records.size(); ++k) {
    const std::string name = "frame " + std::to_string(k) + " at offset " + std::to_string(records[k].offset);
    if (!std::isfinite(records[k].time)) report.problems.push_back(name + ": its time is not a number");
    const TFrameSpan span = LocateFrame(records, k, data);
    if (!span.inside) {
      report.problems.push_back(name + ": outside the data file (" + std::to_string(data.size()) + " bytes)");
      continue;
    }
    if (records[k].offset <= previousOffset)
      report.problems.push_back(name + ": not after the previous frame (offset " + std::to_string(previousOffset) +
                                ")");
    // Keeping the largest offset means one early record flags only itself: with offsets 0, 500,
    // 200 and 700, only 200 is reported.
    previousOffset = std::max(previousOffset, records[k].offset);
    const std::string problem = FrameProblem(data.subspan(span.start, span.end - span.start));
    if (!problem.empty()) {
      report.problems.push_back(name + " (" + std::to_string(span.end - span.start) + " bytes) " + problem);
    } else if (span.unindexedAfter > 0) {
      report.notes.push_back(std::to_string(span.unindexedAfter) + " bytes after frame " + std::to_string(k) +
                             " are not indexed (a frame being written when recording stopped)");
    }
  }
  if (records.empty() && !data.empty())
    report.notes.push_back(std::to_string(data.size()) + " bytes of data and no index record");
  return report;
}

// The new index is written under .new first, so the live index is untouched until ReplaceIndex. A
// failed write removes the .new file.
TReindexReport ReindexScene(const TScenePair& scene, const TFormatSettings& fs) {
  TReindexReport report = RebuildIndex(scene, fs);
  if (!report.ok) return report;
  const std::string fresh = scene.indexFile + ".new";
  if (!WriteIndexFile(fresh, report.records, report.error)) {
    RemoveFile(fresh);
    report.ok = false;
    return report;
  }
  if (!ReplaceIndex(scene, fresh, report.backupMade, report.error)) report.ok = false;
  return report;
}

// Same steps as ReindexScene, with the video index writer.
TVideoReindexReport ReindexVideoScene(const TScenePair& scene, const TFormatSettings& fs) {
  TVideoReindexReport report = RebuildVideoIndex(scene, fs);
  if (!report.ok) return report;
  const std::string fresh = scene.indexFile + ".new";
  if (!WriteVideoIndexFile(fresh, report.records, report.error)) {
    RemoveFile(fresh);
    report.ok = false;
    return report;
  }
  if (!ReplaceIndex(scene, fresh, report.backupMade, report.error)) report.ok = false;
  return report;
}

// The range is checked against the index before the data is mapped or the folder is made. first
// must name an existing frame, and last is cut to the last one: with 10 frames, 8..20 gives frames
// 8 and 9, while 10..12 is an error.
TExtractReport ExtractFrames(const TScenePair& scene, std::int64_t first, std::int64_t last,
                             const std::string& outDir) {
  TExtractReport report;
  if (scene.kind != TSceneKind::Jpeg) {
    report.error = scene.dataFile + ": frames are saved as pictures from JPEG scenes only";
    return report;
  }
  std::vector<TIndexRecord> records;
  std::size_t partialBytes = 0;
  if (!ReadIndex(scene.indexFile, records, partialBytes, report.error)) return report;
  const auto count = static_cast<std::int64_t>(records.size());
  if (first < 0 || first >= count || last < first) {
    report.error = "frames " + std::to_string(first) + ".." + std::to_string(last) + " are not in the scene (" +
                   std::to_string(count) + " frames, numbered from 0)";
    return report;
  }
  last = std::min(last, count - 1);
  TMappedFile file;
  if (!file.Open(scene.dataFile, report.error)) return report;
  // The output folder is made only after the index, the range and the data file have all been
  // accepted.
  if (!ForceFolders(outDir)) {
    report.error = outDir + ": cannot be made";
    return report;
  }
  const TBytes data = file.Bytes();
  for (std::int64_t k = first; k <= last; ++k) {
    const TFrameSpan span = LocateFrame(records, static_cast<std::size_t>(k), data);
    // A frame outside the data or with a problem is listed and skipped; the loop goes on. Only a
    // failed write stops it.
    const TBytes frame = span.inside ? data.subspan(span.start, span.end - span.start) : TBytes();
    const std::string problem = span.inside ? FrameProblem(frame) : "lies outside the data file";
    if (!problem.empty()) {
      report.problems.push_back("frame " + std::to_string(k) + " " + problem);
      continue;
    }
    char number[32];
    // Zero-pads to six digits: frame 42 becomes "_000042.jpg", and larger numbers just take more
    // digits.
    std::snprintf(number, sizeof number, "_%06lld.jpg", static_cast<long long>(k));
    const std::string path = outDir + "/" + scene.baseName + number;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
    // The stream is closed before it is tested, so an error while flushing is caught too.
    out.close();
    if (!out) {
      report.error = path + ": cannot be written";
      return report;
    }
    report.files.push_back(path);
  }
  // ok is false when any frame was left out, even if every other frame was written.
  report.ok = report.problems.empty();
  return report;
}

std::string SceneToolUsage() {
  return "usage:\n"
         "  norvista-scene info SCENE                  frames, first and last time, size, caption (and codec)\n"
         "  norvista-scene verify SCENE                check that every indexed frame is complete\n"
         "  norvista-scene extract FILE.dat N M OUTDIR frames N..M (from 0) as JPEG files (JPEG scenes)\n"
         "  norvista-scene reindex SCENE               rebuild the index from the data file\n"
         "  SCENE: a scene's data or index file: FILE.dat or FILE.idx (JPEG), FILE.h264, FILE.h265 or\n"
         "  FILE.vidx (H.264/H.265; the index of the data file that exists)\n" +
         ArchiveCommandsUsage() +
         "exit code: 0 all good (search: a line found), 1 problems found, nothing found or the operation\n"
         "failed, 2 wrong arguments, 3 export or search interrupted (nothing written)\n";
}

// Help goes to out with exit code 0. Export and search are sent on before any scene-file check,
// since their arguments name no scene. Each other command needs an exact argument count; anything
// else reaches the usage message, exit code 2.
int RunSceneTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                 const std::atomic<bool>* cancel) {
  if (!args.empty() && (args[0] == "-h" || args[0] == "--help" || args[0] == "help")) {
    out << SceneToolUsage();
    return 0;
  }
  // Writes the reason and the full usage to err and returns 2, the wrong-arguments exit code.
  const auto usage = [&](const std::string& why) {
    err << "norvista-scene: " << why << "\n" << SceneToolUsage();
    return 2;
  };
  if (!args.empty() && (args[0] == "export" || args[0] == "search")) return RunArchiveCommand(args, out, err, cancel);
  if (args.size() < 2) return usage("a command and a scene file are needed");
  const std::string& command = args[0];
  TScenePair scene;
  // The scene is resolved from either file of a pair, before the command name is checked.
  if (!ScenePairFor(args[1], scene)) return usage(args[1] + ": not a scene file (.dat, .idx, .h264, .h265 or .vidx)");

  if (command == "info" && args.size() == 2) return RunInfo(scene, out, err);
  if (command == "verify" && args.size() == 2) return RunVerify(scene, out);
  if (command == "reindex" && args.size() == 2) return RunReindex(scene, out, err);
  if (command == "extract" && args.size() == 5) {
    std::int64_t first = 0;
    std::int64_t last = 0;
    if (!ParseFrameNumber(args[2], first) || !ParseFrameNumber(args[3], last))
      return usage("frame numbers are whole numbers from 0");
    return RunExtract(scene, first, last, args[4], out, err);
  }
  return usage("unknown command or wrong number of arguments: " + command);
}

}  // namespace norvista::scenetool
