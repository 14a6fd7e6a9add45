/*
 * Reads, writes and rebuilds the index of H.264 and H.265 scenes. Each record is one access unit
 * led by the recorder's SEI, often with a delimiter before it, and is indexed by time, offset,
 * size and flags. WalkVideoRecords finds each record's start by its SEI and ends it at the first
 * unit after a slice that opens a new access unit. It shortens a record to the old index's size
 * where that is smaller, and tells the frame cut off by a kill from whole ones. RebuildVideoIndex
 * only maps the data file and loads the old index for that walk.
 */
#include "recorder/archive/VideoSceneFormat.h"

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include "common/DateTimeFormat.h"
#include "recorder/archive/MappedFile.h"
#include "recorder/media/AnnexB.h"
#include "recorder/media/Sei.h"

namespace norvista::archive {

namespace {

std::uint64_t LoadLittleEndian(const std::uint8_t* in, int bytes) {
  std::uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | in[i];
  return value;
}

void StoreLittleEndian(std::uint64_t value, int bytes, char* out) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<char>(value >> (8 * i));
}

bool IsAud(TCodec codec, const media::TNalUnit& nal) {
  // Compares against the delimiter type of the given codec.
  return media::NalType(codec, nal) == (codec == TCodec::H264 ? media::kH264Aud : media::kH265Aud);
}

// A NAL unit that only the start of an access unit holds (before its first
// slice): a delimiter, an SEI, a parameter set.
bool OpensAccessUnit(TCodec codec, int type) {
  if (codec == TCodec::H264)
    return type == media::kH264Aud || type == media::kH264Sei || type == media::kH264Sps || type == media::kH264Pps;
  return type == media::kH265Aud || type == media::kH265PrefixSei || type == media::kH265Vps ||
         type == media::kH265Sps || type == media::kH265Pps;
}

std::int64_t WholeSeconds(TDateTime t) { return DateTimeToMSecs(t) / 1000; }

}  // namespace

TVideoIndexRecord VideoIndexRecordAt(TBytes bytes, std::size_t k) {
  const std::uint8_t* p = bytes.data() + k * kVideoIndexRecordSize;
  TVideoIndexRecord record;
  const std::uint64_t timeBits = LoadLittleEndian(p, 8);
  std::memcpy(&record.time, &timeBits, sizeof record.time);
  record.offset = static_cast<std::int64_t>(LoadLittleEndian(p + 8, 8));
  // After the time and offset come a 4-byte size and 4-byte flags; loading only four bytes leaves
  // the upper half zero before the cast.
  record.size = static_cast<std::uint32_t>(LoadLittleEndian(p + 16, 4));
  record.flags = static_cast<std::uint32_t>(LoadLittleEndian(p + 20, 4));
  return record;
}

bool ReadVideoIndex(const std::string& path, std::vector<TVideoIndexRecord>& records, std::size_t& partialBytes,
                    std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    error = path + ": read error";
    return false;
  }
  const TBytes stored(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  records.clear();
  records.reserve(bytes.size() / kVideoIndexRecordSize);
  for (std::size_t k = 0; k < bytes.size() / kVideoIndexRecordSize; ++k)
    records.push_back(VideoIndexRecordAt(stored, k));
  // Only whole records are decoded; the remainder is counted in partialBytes.
  partialBytes = bytes.size() % kVideoIndexRecordSize;
  return true;
}

std::string EncodeVideoIndex(const std::vector<TVideoIndexRecord>& records) {
  std::string bytes(records.size() * kVideoIndexRecordSize, '\0');
  for (std::size_t i = 0; i < records.size(); ++i) {
    char* out = bytes.data() + i * kVideoIndexRecordSize;
    std::uint64_t timeBits = 0;
    std::memcpy(&timeBits, &records[i].time, sizeof timeBits);
    StoreLittleEndian(timeBits, 8, out);
    StoreLittleEndian(static_cast<std::uint64_t>(records[i].offset), 8, out + 8);
    StoreLittleEndian(records[i].size, 4, out + 16);
    StoreLittleEndian(records[i].flags, 4, out + 20);
  }
  return bytes;
}

bool WriteVideoIndexFile(const std::string& path, const std::vector<TVideoIndexRecord>& records, std::string& error) {
  const std::string bytes = EncodeVideoIndex(records);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    error = path + ": cannot be written";
    return false;
  }
  return true;
}

TVideoRecordView InspectVideoRecord(TCodec codec, TBytes record) {
  TVideoRecordView view;
  // Both the three-byte and the four-byte start code are accepted; without either, every other
  // field keeps its default.
  view.startsWithStartCode = record.size() >= 3 && record[0] == 0 && record[1] == 0 &&
                             (record[2] == 1 || (record.size() >= 4 && record[2] == 0 && record[3] == 1));
  if (!view.startsWithStartCode) return view;
  const std::vector<media::TNalUnit> nals = media::SplitNalUnits(record.data(), record.size());
  // The recorder's SEI is taken only as the first NAL unit, or as the second after a leading
  // delimiter; an SEI elsewhere does not give the record its metadata.
  const std::size_t seiAt = !nals.empty() && IsAud(codec, nals[0]) ? 1 : 0;
  view.hasRecorderSei = seiAt < nals.size() && media::ParseRecorderSei(codec, nals[seiAt], view.metadata);
  for (const media::TNalUnit& nal : nals) {
    const int type = media::NalType(codec, nal);
    if (!media::IsVcl(codec, type)) continue;
    view.hasVcl = true;
    // A record is a keyframe if any of its slices is of a key type, not only the first.
    if (media::IsKeyframeType(codec, type)) view.keyframe = true;
  }
  return view;
}

std::size_t VideoRecordLength(TCodec codec, TBytes bytes) {
  bool sliceSeen = false;
  for (const media::TNalUnit& nal : media::SplitNalUnits(bytes.data(), bytes.size())) {
    const int type = media::NalType(codec, nal);
    if (media::IsVcl(codec, type)) {
      sliceSeen = true;
    } else if (sliceSeen && OpensAccessUnit(codec, type)) {
      return nal.startCodeOffset;
    }
  }
  return bytes.size();
}

std::vector<std::size_t> FindVideoRecordStarts(TCodec codec, TBytes data) {
  std::vector<std::size_t> starts;
  const std::vector<media::TNalUnit> nals = media::SplitNalUnits(data.data(), data.size());
  std::string text;
  for (std::size_t i = 0; i < nals.size(); ++i) {
    if (!media::ParseRecorderSei(codec, nals[i], text)) continue;
    // A delimiter just before the SEI is taken into this record unless an earlier start already
    // lies at it, so two SEIs after one delimiter do not share its offset.
    const bool afterAud =
        i > 0 && IsAud(codec, nals[i - 1]) && (starts.empty() || starts.back() < nals[i - 1].startCodeOffset);
    starts.push_back(afterAud ? nals[i - 1].startCodeOffset : nals[i].startCodeOffset);
  }
  return starts;
}

TVideoReindexReport WalkVideoRecords(TCodec codec, TBytes data, const std::vector<TVideoIndexRecord>& old,
                                     const TFormatSettings& fs) {
  TVideoReindexReport report;
  if (!IsVideo(codec)) {
    report.error = "not a video scene";
    return report;
  }
  std::map<std::int64_t, TVideoIndexRecord> oldByOffset;
  for (const TVideoIndexRecord& record : old) oldByOffset.emplace(record.offset, record);

  const std::vector<std::size_t> starts = FindVideoRecordStarts(codec, data);
  // Records are found only by their SEI, so bytes before the first one belong to no record and the
  // file is refused.
  if (!starts.empty() && starts.front() != 0) {
    report.error = "no frame begins at offset 0 of the data file";
    return report;
  }
  if (starts.empty() && !data.empty()) {
    // The first frame was being written and its SEI is not whole yet.
    report.incompleteTail = true;
    report.tailBytes = static_cast<std::int64_t>(data.size());
  }
  for (std::size_t k = 0; k < starts.size(); ++k) {
    const std::size_t begin = starts[k];
    const std::size_t limit = k + 1 < starts.size() ? starts[k + 1] : data.size();
    const auto offset = static_cast<std::int64_t>(begin);
    const auto before = oldByOffset.find(offset);
    // The span given to VideoRecordLength stops at the next start, so a record never runs into the
    // next one.
    std::size_t end = begin + VideoRecordLength(codec, data.subspan(begin, limit - begin));
    // The old index was written after each record was whole: where it knew
    // a record shorter, what follows is what a kill left (a few bytes of a
    // start code are no NAL unit to end the record at).
    if (before != oldByOffset.end() && before->second.size > 0 && before->second.size < end - begin)
      end = begin + before->second.size;
    const bool last = k + 1 == starts.size();
    const TVideoRecordView view = InspectVideoRecord(codec, data.subspan(begin, end - begin));
    if (!last && !view.hasVcl) {
      // A record whose slices never came: a kill while it was written, the
      // scene opened again later and written on after it.
      report.notes.push_back(std::to_string(limit - begin) + " bytes at offset " + std::to_string(begin) +
                             " hold no whole frame and are not indexed (a frame being written when recording stopped)");
      continue;
    }
    if (last) {
      // Only the last record can have been cut short by a kill: without a
      // slice, or shorter than the old index knew it, it is the frame that
      // was being written.
      if (!view.hasVcl || (before != oldByOffset.end() && before->second.size > end - begin)) {
        // The tail starts at the record itself, which is left out of the records.
        report.incompleteTail = true;
        report.tailOffset = offset;
        report.tailBytes = static_cast<std::int64_t>(data.size() - begin);
        break;
      }
      if (before == oldByOffset.end())
        report.notes.push_back("the last frame at offset " + std::to_string(begin) +
                               " was not in the old index; that it is whole cannot be checked");
    }
    // Bytes between a record's end and the next start, or the data's end, belong to no record.
    // After the last record they are the tail, and the record is still indexed: a record at 1000
    // ending at 1400, with 1500 bytes of data, gives tailOffset 1400 and tailBytes 100.
    if (end < limit) {
      if (last) {
        report.incompleteTail = true;
        report.tailOffset = static_cast<std::int64_t>(end);
        report.tailBytes = static_cast<std::int64_t>(limit - end);
      } else {
        report.notes.push_back(std::to_string(limit - end) + " bytes after the frame at offset " +
                               std::to_string(begin) +
                               " are not indexed (a frame being written when recording stopped)");
      }
    }
    TVideoIndexRecord record;
    record.offset = offset;
    record.size = static_cast<std::uint32_t>(end - begin);
    record.flags = view.keyframe ? kVideoRecordKeyframe : 0;
    TFrameMetadata metadata;
    TDateTime parsed = 0;
    // The SEI's text is parsed with the same ParseMetadata as picture frames.
    const bool hasTime = ParseMetadata(view.metadata, metadata) && TryStrToDateTime(metadata.dateTime, fs, parsed);
    // The old time is kept when it is finite and either the frame has no readable time or both
    // agree to the second, since the text keeps only whole seconds.
    if (before != oldByOffset.end() && std::isfinite(before->second.time) &&
        (!hasTime || WholeSeconds(before->second.time) == WholeSeconds(parsed))) {
      record.time = before->second.time;
      ++report.timesFromOldIndex;
    } else if (hasTime) {
      record.time = parsed;
    } else {
      // A frame without a readable time takes the time of the record before it, or 0 when it is
      // the first.
      record.time = report.records.empty() ? 0 : report.records.back().time;
      report.notes.push_back("the frame at offset " + std::to_string(begin) +
                             " carries no readable time; it takes the time of the frame before it");
    }
    report.records.push_back(record);
  }
  report.ok = true;
  return report;
}

TVideoReindexReport RebuildVideoIndex(const TScenePair& scene, const TFormatSettings& fs) {
  TVideoReindexReport report;
  TMappedFile file;
  if (!file.Open(scene.dataFile, report.error)) return report;
  std::vector<TVideoIndexRecord> old;
  std::size_t partialBytes = 0;
  std::string ignored;
  struct stat st {};
  // The old index is read only if its file exists. A failed read leaves old empty, so every time
  // then comes from the frames; the codec comes from the scene's kind.
  if (::stat(scene.indexFile.c_str(), &st) == 0) (void)ReadVideoIndex(scene.indexFile, old, partialBytes, ignored);
  return WalkVideoRecords(SceneKindInfo(scene.kind).codec, file.Bytes(), old, fs);
}

}  // namespace norvista::archive
