/*
 * Names the caption index files, writes one change as an escaped line, and reads a file back into
 * changes. Since EncodeCaptionChange escapes every CR and LF of a caption, a raw LF only ever ends
 * a record. ParseCaptionIndex cuts the text at LF, and ParseLine undoes the escapes and splits the
 * caption at CR LF into its lines; ReadCaptionIndex only loads the file for them.
 */
#include "recorder/archive/CaptionIndex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/Codepage.h"
#include "common/DateTimeFormat.h"
#include "common/FormatSettings.h"
#include "common/UniqueFd.h"

namespace norvista::archive {

std::string CaptionIndexFolder(const std::string& programFolder, const std::string& camName) {
  return programFolder + "/captions/" + camName;
}

std::string CaptionIndexFile(const std::string& captionFolder, TDateTime day) {
  return captionFolder + "/" + FormatDateTime("yyyy-mm-dd", day, TFormatSettings::Regional()) + ".txt";
}

std::int64_t CaptionDayMs(std::int64_t frameMs) {
  std::int64_t day = frameMs / kMSecsPerDay;
  // Division truncates toward zero, so a time before the epoch would fall on the next midnight;
  // stepping back floors it. For example, frameMs = -1 gives day 0 and remainder -1, and the
  // result is -kMSecsPerDay.
  if (frameMs % kMSecsPerDay < 0) --day;
  return day * kMSecsPerDay;
}

std::string EncodeCaptionChange(std::int64_t ms, std::string_view cp1251Caption) {
  std::string line = std::to_string(ms);
  line += '\t';
  for (const char c : cp1251Caption) {
    if (c == '\\')
      line += "\\\\";
    else if (c == '\r')
      line += "\\r";
    else if (c == '\n')
      line += "\\n";
    else
      line += c;
  }
  line += '\n';
  return line;
}

namespace {

bool ParseLine(std::string_view line, TCaptionChange& out) {
  const std::size_t tab = line.find('\t');
  // At most 18 digits keeps ms inside int64, since eighteen nines stay below its maximum; a line
  // with an empty time is no record.
  if (tab == std::string_view::npos || tab == 0 || tab > 18) return false;
  std::int64_t ms = 0;
  for (std::size_t i = 0; i < tab; ++i) {
    if (line[i] < '0' || line[i] > '9') return false;
    ms = ms * 10 + (line[i] - '0');
  }
  std::string caption;
  caption.reserve(line.size() - tab - 1);
  for (std::size_t i = tab + 1; i < line.size(); ++i) {
    const char c = line[i];
    if (c != '\\') {
      caption += c;
      continue;
    }
    // A backslash at the line's end is a torn escape, and the whole line is rejected.
    if (++i == line.size()) return false;
    switch (line[i]) {
      case '\\':
        caption += '\\';
        break;
      case 'r':
        caption += '\r';
        break;
      case 'n':
        caption += '\n';
        break;
      default:
        return false;
    }
  }
  out.ms = ms;
  out.lines.clear();
  // Split as the comment segment's caption is split.
  std::string_view rest = caption;
  // An empty caption gives no lines, as for a frame recorded without titles, and a trailing CR LF
  // adds no empty last line.
  while (!rest.empty()) {
    const std::size_t lineEnd = rest.find("\r\n");
    out.lines.push_back(Cp1251ToUtf8(rest.substr(0, lineEnd)));
    rest = lineEnd == std::string_view::npos ? std::string_view() : rest.substr(lineEnd + 2);
  }
  return true;
}

}  // namespace

std::vector<TCaptionChange> ParseCaptionIndex(std::string_view text) {
  std::vector<TCaptionChange> changes;
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) break;  // no end: torn or still being written
    TCaptionChange change;
    // A line that does not parse is dropped, and the walk goes on past its LF.
    if (ParseLine(text.substr(at, end - at), change)) changes.push_back(std::move(change));
    at = end + 1;
  }
  return changes;
}

bool ReadCaptionIndex(const std::string& path, std::vector<TCaptionChange>& out) {
  out.clear();
  TUniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  out = ParseCaptionIndex(text);
  return true;
}

}  // namespace norvista::archive
