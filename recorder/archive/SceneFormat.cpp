/*
 * Reads and rebuilds picture scenes, whose index records pair a time with an offset and whose data
 * file is a chain of JPEG frames, each with a Windows-1251 comment segment. The data holds no
 * frame lengths, so FindFrameEnd ends a frame where the next header follows an end marker.
 * LocateFrame bounds that scan by the next record's offset, and RebuildIndex runs it from offset 0
 * through the whole file. Rebuilt times come from the old index where it agrees with the frame's
 * text to the second, since the text keeps whole seconds only.
 */
#include "recorder/archive/SceneFormat.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

#include "common/Codepage.h"
#include "common/DateTimeFormat.h"
#include "recorder/archive/MappedFile.h"

namespace norvista::archive {

namespace {

// The start marker, then the comment segment's marker: the four bytes every stored frame begins
// with.
constexpr std::uint8_t kHeader[4] = {0xFF, 0xD8, 0xFF, 0xFE};

std::uint64_t LoadLittleEndian64(const std::uint8_t* in) {
  std::uint64_t value = 0;
  // Byte 0 is the least significant, so the value does not depend on the host's byte order.
  for (int i = 7; i >= 0; --i) value = (value << 8) | in[i];
  return value;
}

void StoreLittleEndian64(std::uint64_t value, char* out) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(value >> (8 * i));
}

// The last <tag>text</tag> of the text: where it starts, with `out` set to
// the text; npos when there is none.
std::size_t TakeLastElement(std::string_view text, std::string_view tag, std::string_view& out) {
  const std::string open = "<" + std::string(tag) + ">";
  const std::string close = "</" + std::string(tag) + ">";
  const std::size_t end = text.rfind(close);
  if (end == std::string_view::npos) return std::string_view::npos;
  // Searching back from the last close tag finds the open tag nearest before it: for
  // "<a>x</a><a>y</a>" and tag a, out is "y" and the result is 8.
  const std::size_t start = text.rfind(open, end);
  if (start == std::string_view::npos) return std::string_view::npos;
  out = text.substr(start + open.size(), end - start - open.size());
  return start;
}

// A decimal number of a few digits; 0 for anything else.
int ParseSmallNumber(std::string_view text) {
  // Six digits at most keeps value within 999999, well inside an int.
  if (text.empty() || text.size() > 6) return 0;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value;
}

bool IsTrailer(std::uint8_t byte) { return byte == '\r' || byte == '\n' || byte == '-'; }

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

bool ScenePairFor(std::string_view path, TScenePair& out) {
  const std::string_view ext = FileExtension(path);
  // An extension as long as the whole path would leave no base name, so it is rejected.
  if (ext.empty() || ext.size() >= path.size() || !IsSceneFileExtension(ext)) return false;
  const std::string base(path.substr(0, path.size() - ext.size()));
  std::optional<TSceneKind> kind = SceneKindOfDataExtension(ext);
  if (!kind) {
    // An index: the kind whose data file is there, of those with this index.
    for (const TSceneKindInfo& info : kSceneKinds) {
      if (info.indexExtension != ext) continue;
      // The first kind listed with this index extension stands when no data file exists; otherwise
      // the first kind whose data file exists wins.
      if (!kind) kind = info.kind;
      if (FileExists(base + std::string(info.dataExtension))) {
        kind = info.kind;
        break;
      }
    }
  }
  const TSceneKindInfo& info = SceneKindInfo(*kind);
  out.kind = info.kind;
  out.dataFile = base + std::string(info.dataExtension);
  out.indexFile = base + std::string(info.indexExtension);
  const std::size_t slash = base.rfind('/');
  out.baseName = slash == std::string::npos ? base : base.substr(slash + 1);
  return true;
}

TIndexRecord IndexRecordAt(TBytes bytes, std::size_t k) {
  const std::uint8_t* p = bytes.data() + k * kIndexRecordSize;
  TIndexRecord record;
  const std::uint64_t timeBits = LoadLittleEndian64(p);
  // The bits are copied, not converted, so the stored double comes back bit for bit.
  std::memcpy(&record.time, &timeBits, sizeof record.time);
  record.offset = static_cast<std::int64_t>(LoadLittleEndian64(p + 8));
  return record;
}

bool ReadIndex(const std::string& path, std::vector<TIndexRecord>& records, std::size_t& partialBytes,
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
  records.reserve(bytes.size() / kIndexRecordSize);
  for (std::size_t k = 0; k < bytes.size() / kIndexRecordSize; ++k) records.push_back(IndexRecordAt(stored, k));
  // A remainder shorter than one record, as a write cut short leaves, is not decoded but only
  // counted.
  partialBytes = bytes.size() % kIndexRecordSize;
  return true;
}

std::string EncodeIndex(const std::vector<TIndexRecord>& records) {
  std::string bytes(records.size() * kIndexRecordSize, '\0');
  for (std::size_t i = 0; i < records.size(); ++i) {
    std::uint64_t timeBits = 0;
    std::memcpy(&timeBits, &records[i].time, sizeof timeBits);
    StoreLittleEndian64(timeBits, bytes.data() + i * kIndexRecordSize);
    StoreLittleEndian64(static_cast<std::uint64_t>(records[i].offset), bytes.data() + i * kIndexRecordSize + 8);
  }
  return bytes;
}

bool WriteIndexFile(const std::string& path, const std::vector<TIndexRecord>& records, std::string& error) {
  const std::string bytes = EncodeIndex(records);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // The check follows close() so that a failed flush counts too; an open that failed also leaves
  // the stream failed and ends here.
  if (!out) {
    error = path + ": cannot be written";
    return false;
  }
  return true;
}

bool ParseFrameHeader(TBytes data, std::size_t pos, TFrameHeader& out) {
  // pos is tested against the size before the subtraction, so the subtraction cannot wrap; the six
  // bytes are the two markers and the two length bytes.
  if (pos > data.size() || data.size() - pos < 6) return false;
  if (!std::equal(std::begin(kHeader), std::end(kHeader), data.begin() + static_cast<std::ptrdiff_t>(pos)))
    return false;
  const std::size_t length = (static_cast<std::size_t>(data[pos + 4]) << 8) | data[pos + 5];
  // The length counts its own two bytes but not the FF FE, so the segment ends at pos + 4 +
  // length. For example, length 16 at pos 0 gives 14 bytes of text at 6 to 19 and segmentEnd 20; a
  // length below 2 could not hold itself.
  if (length < 2 || data.size() - pos - 4 < length) return false;
  out.segmentEnd = pos + 4 + length;
  out.metadata = std::string_view(reinterpret_cast<const char*>(data.data()) + pos + 6, length - 2);
  return true;
}

bool EndsWithEndMarker(TBytes frame) {
  std::size_t end = frame.size();
  while (end > 0 && IsTrailer(frame[end - 1])) --end;
  return end >= 2 && frame[end - 2] == 0xFF && frame[end - 1] == 0xD9;
}

std::size_t FindFrameEnd(TBytes data, std::size_t start, std::size_t limit) {
  limit = std::min(limit, data.size());
  TFrameHeader header;
  // The scan begins after the comment segment because the metadata text may hold any bytes, even a
  // header after an end marker; without a readable header it begins just past the start marker.
  std::size_t from = ParseFrameHeader(data, start, header) ? header.segmentEnd : start + 2;
  while (from < limit) {
    const void* hit = std::memchr(data.data() + from, 0xFF, limit - from);
    if (hit == nullptr) break;
    const std::size_t at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data.data());
    // Near the limit only the header bytes that remain are compared, so a next frame cut short by
    // limit still ends this one.
    const std::size_t available = std::min<std::size_t>(4, limit - at);
    // A header pattern inside the picture counts only where the bytes before it end with an end
    // marker.
    if (std::equal(kHeader, kHeader + available, data.begin() + static_cast<std::ptrdiff_t>(at)) &&
        EndsWithEndMarker(data.subspan(start, at - start)))
      return at;
    from = at + 1;
  }
  return limit;
}

std::string FrameProblem(TBytes frame) {
  if (frame.size() < 2 || frame[0] != 0xFF || frame[1] != 0xD8) return "does not start with the marker FF D8";
  if (frame.size() < 6 || frame[2] != 0xFF || frame[3] != 0xFE) return "has no comment segment after its start marker";
  const std::size_t length = (static_cast<std::size_t>(frame[4]) << 8) | frame[5];
  if (length < 2 || frame.size() - 4 < length)
    return "has a comment segment (length " + std::to_string(length) + ") that runs past the frame's end";
  // Only the bytes after the comment segment are checked, so an FF D9 ending the metadata text
  // does not count, and a frame with nothing after its segment fails.
  if (!EndsWithEndMarker(frame.subspan(4 + length))) return "does not end with the marker FF D9";
  return {};
}

bool ParseMetadata(std::string_view cp1251, TFrameMetadata& out) {
  // The caption goes in unescaped and may hold anything, even the tags that
  // follow it; so the fixed parts are taken from the end, and the caption is
  // whatever lies between its opening tag and the last closing tag before
  // the orientation.
  constexpr std::string_view kOpen = "<FrameData>";
  constexpr std::string_view kClose = "</FrameData>";
  if (!cp1251.starts_with(kOpen) || !cp1251.ends_with(kClose)) return false;
  std::string_view inner = cp1251.substr(kOpen.size(), cp1251.size() - kOpen.size() - kClose.size());
  out = TFrameMetadata();

  std::string_view dateTime;
  // DateTime is the last element, so it is cut off first; Orientation is then the last, and once
  // it is cut off, the caption is all that is left.
  const std::size_t dateStart = TakeLastElement(inner, "DateTime", dateTime);
  if (dateStart != std::string_view::npos) {
    out.dateTime = Cp1251ToUtf8(dateTime);
    inner = inner.substr(0, dateStart);
  }
  std::string_view orientation;
  const std::size_t orientationStart = TakeLastElement(inner, "Orientation", orientation);
  if (orientationStart != std::string_view::npos) {
    out.orientation = ParseSmallNumber(orientation);
    inner = inner.substr(0, orientationStart);
  }
  constexpr std::string_view kCaptionOpen = "<Caption>";
  constexpr std::string_view kCaptionClose = "</Caption>";
  // Anything other than exactly one Caption element leaves hasCaption false, yet the text still
  // parses.
  if (inner.starts_with(kCaptionOpen) && inner.ends_with(kCaptionClose)) {
    out.hasCaption = true;
    std::string_view caption =
        inner.substr(kCaptionOpen.size(), inner.size() - kCaptionOpen.size() - kCaptionClose.size());
    while (!caption.empty()) {
      const std::size_t lineEnd = caption.find("\r\n");
      out.captionLines.push_back(Cp1251ToUtf8(caption.substr(0, lineEnd)));
      caption = lineEnd == std::string_view::npos ? std::string_view() : caption.substr(lineEnd + 2);
    }
  }
  return true;
}

TFrameSpan LocateFrame(const std::vector<TIndexRecord>& records, std::size_t k, TBytes data) {
  TFrameSpan span;
  const std::int64_t offset = records[k].offset;
  if (offset < 0 || static_cast<std::uint64_t>(offset) >= data.size()) return span;
  span.inside = true;
  span.start = static_cast<std::size_t>(offset);
  std::size_t limit = data.size();
  if (k + 1 < records.size()) {
    const std::int64_t next = records[k + 1].offset;
    // A next offset that does not move forward or lies past the data is ignored, and the data's
    // end bounds the frame instead.
    if (next > offset && static_cast<std::uint64_t>(next) <= data.size()) limit = static_cast<std::size_t>(next);
  }
  span.end = FindFrameEnd(data, span.start, limit);
  // For example, offset 100, a next record at 900 and a scan ending at 700 give unindexedAfter
  // 200.
  span.unindexedAfter = limit - span.end;
  return span;
}

namespace {

// Whole seconds of a date-time, as the frame's text writes it.
std::int64_t WholeSeconds(TDateTime t) { return DateTimeToMSecs(t) / 1000; }

}  // namespace

TReindexReport RebuildIndex(const TScenePair& scene, const TFormatSettings& fs) {
  TReindexReport report;
  TMappedFile file;
  if (!file.Open(scene.dataFile, report.error)) return report;
  const TBytes data = file.Bytes();

  // Times of the old index by offset: they keep the milliseconds the frame's
  // text leaves out.
  std::map<std::int64_t, TDateTime> oldTimes;
  {
    std::vector<TIndexRecord> old;
    std::size_t partialBytes = 0;
    std::string ignored;
    // A missing or unreadable old index is no error; every time then comes from the frames' text.
    if (FileExists(scene.indexFile) && ReadIndex(scene.indexFile, old, partialBytes, ignored))
      for (const auto& record : old) oldTimes.emplace(record.offset, record.time);
  }

  std::size_t pos = 0;
  while (pos < data.size()) {
    TFrameHeader header;
    if (!ParseFrameHeader(data, pos, header)) {
      // A header that fails to parse yet matches as far as the data goes is a frame cut off at the
      // file's end. Any other bytes mean no frame begins here, and the whole rebuild fails.
      const std::size_t available = std::min<std::size_t>(4, data.size() - pos);
      const bool headerBegins =
          std::equal(kHeader, kHeader + available, data.begin() + static_cast<std::ptrdiff_t>(pos));
      if (!headerBegins) {
        report.error = "no frame begins at offset " + std::to_string(pos) + " of " + scene.dataFile;
        return report;
      }
      report.incompleteTail = true;
      break;
    }
    const std::size_t end = FindFrameEnd(data, pos, data.size());
    const std::string problem = FrameProblem(data.subspan(pos, end - pos));
    if (!problem.empty()) {
      // Only the last frame can lack its end marker: every other frame's end
      // was found at one.
      report.incompleteTail = true;
      break;
    }

    const auto offset = static_cast<std::int64_t>(pos);
    TFrameMetadata metadata;
    TDateTime parsed = 0;
    const bool hasTime = ParseMetadata(header.metadata, metadata) && TryStrToDateTime(metadata.dateTime, fs, parsed);
    const auto old = oldTimes.find(offset);
    TIndexRecord record;
    record.offset = offset;
    // The old time is kept when it is finite and either the frame has no readable time or both
    // agree to the second; otherwise the text's time is used.
    if (old != oldTimes.end() && std::isfinite(old->second) &&
        (!hasTime || WholeSeconds(old->second) == WholeSeconds(parsed))) {
      record.time = old->second;
      ++report.timesFromOldIndex;
    } else if (hasTime) {
      record.time = parsed;
    } else {
      record.time = report.records.empty() ? 0 : report.records.back().time;
      report.notes.push_back("the frame at offset " + std::to_string(pos) +
                             " carries no readable time; it takes the time of the frame before it");
    }
    report.records.push_back(record);
    pos = end;
  }
  if (report.incompleteTail) {
    // pos is where the cut frame begins, and the tail runs from it to the data's end.
    report.tailOffset = static_cast<std::int64_t>(pos);
    report.tailBytes = static_cast<std::int64_t>(data.size() - pos);
  }
  report.ok = true;
  return report;
}

}  // namespace norvista::archive
