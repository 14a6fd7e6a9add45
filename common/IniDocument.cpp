/*
 * Reads and writes settings files as a list of raw lines, each tagged as a section header, a key
 * line or other text (blank, comment, unparseable). Lookups compare names without letter case, and
 * edits replace or insert whole lines, so every line they do not touch keeps its exact text. Load
 * and Parse build the list, Serialize joins it back with CRLF, and Save writes the result to a
 * temporary file in the target's folder and renames it over the target. Edits mark the document as
 * modified.
 */
#include "common/IniDocument.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>

#include "common/DiskWriteLog.h"
#include "common/FileReplacement.h"
#include "common/FilesUtils.h"
#include "common/TextUtils.h"
#include "common/UniqueFd.h"

namespace norvista {

namespace {

// Index returned by the Find functions when nothing matches.
constexpr size_t kNpos = static_cast<size_t>(-1);

// Folds one byte at a time: ASCII capitals and the byte ranges marked below become lower case, and
// every other byte is left as it is.
unsigned char FoldByte(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
  if (c >= 0xC0 && c <= 0xDF) return static_cast<unsigned char>(c + 32);  // А..Я
  if (c == 0xA8) return 0xB8;                                             // Ё
  return c;
}

using TFd = TUniqueFd;

}  // namespace

// Names of different lengths never match; otherwise every byte must match after folding.
bool TIniDocument::SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldByte(static_cast<unsigned char>(a[i])) != FoldByte(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Strips one pair of quotes only when both ends carry the same quote mark: "'a'" gives a, "'a\""
// stays as it is, and a single quote character stays.
std::string_view TIniDocument::Unquote(std::string_view raw) {
  std::string_view v = Trim(raw);
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
  return v;
}

// Leading blanks are ignored, a ';' makes a comment even before an '=', and '[' wins over '='. A
// header name runs up to the first ']' (or the line's end) and is trimmed, so "[ Main ] x" names
// Main. A key line needs a non-empty name before its first '='; valueStart indexes the full raw
// text.
TIniDocument::TLine TIniDocument::Classify(std::string text) {
  TLine line;
  line.text = std::move(text);
  const std::string_view t = TrimLeft(line.text);
  if (t.empty() || t.front() == ';') return line;
  if (t.front() == '[') {
    std::string_view name = t.substr(1);
    const size_t close = name.find(']');
    if (close != std::string_view::npos) name = name.substr(0, close);
    line.kind = TKind::Section;
    line.name = std::string(Trim(name));
    return line;
  }
  const size_t eq = line.text.find('=');
  if (eq == std::string::npos) return line;
  const std::string_view name = Trim(std::string_view(line.text).substr(0, eq));
  if (name.empty()) return line;
  line.kind = TKind::Key;
  line.name = std::string(name);
  line.valueStart = eq + 1;
  return line;
}

// Splits at '\n' and drops one '\r' before it. A final newline adds no empty line: "a\n" gives one
// line, "\n\n" gives two empty lines, and empty input gives none.
TIniDocument TIniDocument::Parse(std::string_view bytes) {
  TIniDocument doc;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t end = bytes.find('\n', pos);
    const size_t next = end == std::string_view::npos ? bytes.size() : end + 1;
    if (end == std::string_view::npos) end = bytes.size();
    size_t stop = end;
    if (stop > pos && bytes[stop - 1] == '\r') --stop;
    doc.m_lines.push_back(Classify(std::string(bytes.substr(pos, stop - pos))));
    pos = next;
  }
  return doc;
}

bool TIniDocument::Load(const std::string& path, TIniDocument& doc, int* error) {
  TFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) {
    // A missing file or folder reads as an empty document, not as an error.
    if (errno == ENOENT || errno == ENOTDIR) {
      doc = TIniDocument();
      return true;
    }
    if (error != nullptr) *error = errno;
    return false;
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // A read error leaves doc untouched; it is replaced only after the whole file has been read.
    if (n < 0) {
      if (error != nullptr) *error = errno;
      return false;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  doc = Parse(bytes);
  return true;
}

// Every line, the last included, ends in CRLF, so Parse of the result gives back the same lines.
std::string TIniDocument::Serialize() const {
  std::string out;
  size_t total = 0;
  for (const auto& line : m_lines) total += line.text.size() + 2;
  out.reserve(total);
  for (const auto& line : m_lines) {
    out += line.text;
    out += "\r\n";
  }
  return out;
}

bool TIniDocument::Save(const std::string& path, int* error) const {
  auto fail = [&](int err) {
    if (error != nullptr) *error = err;
    return false;
  };
  // Write through a symbolic link to the file it names, as an in-place
  // rewrite would.
  std::string target = path;
  // The first stat looks at the link itself. For a link that realpath cannot resolve, target stays
  // the link's own path and the rename replaces the link.
  struct stat old {};
  bool exists = lstat(path.c_str(), &old) == 0;
  if (exists && S_ISLNK(old.st_mode)) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) != nullptr) {
      target = resolved;
      exists = stat(target.c_str(), &old) == 0;
    } else {
      exists = false;
    }
  } else if (!exists && errno != ENOENT) {
    return fail(errno);
  }

  // The temporary file lives next to the target so the rename stays on one file system; a bare
  // file name gives ".".
  const std::string folder = FolderOfFile(target);
  // A staging file is synced once, when it is committed.
  const bool sync = !IsStagingFile(target);
  const std::string base = target.substr(target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1);
  std::random_device random;
  std::string temp;
  int fd = -1;
  // Up to 16 random names. O_EXCL and O_NOFOLLOW never reuse an existing entry or link, and any
  // error other than a name clash ends the save at once.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = folder + "/." + base + "." + std::to_string(random() % 1000000000u) + ".tmp";
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return fail(errno);
  }
  if (fd < 0) return fail(EEXIST);
  TFd file(fd);
  if (exists) {
    // The new file takes over the old permission bits; the fchmod result is not checked.
    fchmod(file.Get(), old.st_mode & 07777);
    if (fchown(file.Get(), old.st_uid, old.st_gid) != 0) {
      // Another user's file that we may write: it becomes ours, which only
      // root could avoid.
    }
  }
  const std::string bytes = Serialize();
  if (!WriteSettingsBytes(file.Get(), bytes.data(), bytes.size())) {
    // errno is saved before unlink can overwrite it; the same holds for the two steps below.
    const int err = errno;
    unlink(temp.c_str());
    return fail(err);
  }
  // On the disk before the name points at it: a power cut right after the
  // rename must find the new file whole under the name, not an empty one.
  if ((sync && !SyncWholeFile(file.Get(), temp)) || close(file.Release()) != 0) {
    const int err = errno;
    unlink(temp.c_str());
    return fail(err);
  }
  // rename swaps the whole file in under the name in one step; on failure the old file is left as
  // it was.
  if (rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    unlink(temp.c_str());
    return fail(err);
  }
  if (TDiskWriteLog::Active()) TDiskWriteLog::Note(TDiskWriteLog::TOp::Rename, temp, 0, {}, target);
  // The rename itself lasts only once the folder's entries are on the disk.
  if (sync) SyncFolder(folder);
  return true;
}

// Only the first header with that name is found, so sections of the same name further down are
// never reached by lookups or edits.
size_t TIniDocument::FindSection(std::string_view section) const {
  for (size_t i = 0; i < m_lines.size(); ++i)
    if (m_lines[i].kind == TKind::Section && SameName(m_lines[i].name, section)) return i;
  return kNpos;
}

// Returns the index of the next header, or the line count when the section runs to the end.
size_t TIniDocument::SectionEnd(size_t header) const {
  size_t i = header + 1;
  while (i < m_lines.size() && m_lines[i].kind != TKind::Section) ++i;
  return i;
}

size_t TIniDocument::FindKey(size_t header, std::string_view key) const {
  const size_t end = SectionEnd(header);
  for (size_t i = header + 1; i < end; ++i)
    if (m_lines[i].kind == TKind::Key && SameName(m_lines[i].name, key)) return i;
  return kNpos;
}

bool TIniDocument::HasSection(std::string_view section) const { return FindSection(section) != kNpos; }

// The value is everything after the first '=', trimmed and unquoted: "k = \"x\" " gives x, and
// "k=" gives an empty text rather than nullopt.
std::optional<std::string> TIniDocument::Value(std::string_view section, std::string_view key) const {
  const size_t header = FindSection(section);
  if (header == kNpos) return std::nullopt;
  const size_t at = FindKey(header, key);
  if (at == kNpos) return std::nullopt;
  const TLine& line = m_lines[at];
  return std::string(Unquote(std::string_view(line.text).substr(line.valueStart)));
}

// Key and value are written as given, without quoting, and the document is marked modified even
// when the value does not change. A replaced key line loses its old spacing and letter case.
void TIniDocument::SetValue(std::string_view section, std::string_view key, std::string_view value) {
  std::string text = std::string(key) + "=" + std::string(value);
  m_modified = true;
  size_t header = FindSection(section);
  if (header == kNpos) {
    // A new section goes at the end, with one blank line before it unless the last line is already
    // blank.
    if (!m_lines.empty() && !Trim(m_lines.back().text).empty()) m_lines.push_back(Classify(""));
    m_lines.push_back(Classify("[" + std::string(section) + "]"));
    m_lines.push_back(Classify(std::move(text)));
    return;
  }
  const size_t at = FindKey(header, key);
  if (at != kNpos) {
    m_lines[at] = Classify(std::move(text));
    return;
  }
  // After the last line of the section that is not blank.
  size_t insert = SectionEnd(header);
  while (insert > header + 1 && Trim(m_lines[insert - 1].text).empty()) --insert;
  m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(insert), Classify(std::move(text)));
}

// Removes only the first key of that name in the first matching section.
bool TIniDocument::DeleteKey(std::string_view section, std::string_view key) {
  const size_t header = FindSection(section);
  if (header == kNpos) return false;
  const size_t at = FindKey(header, key);
  if (at == kNpos) return false;
  m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(at));
  m_modified = true;
  return true;
}

// Removes the header and every line up to the next header, comments and blank lines included.
bool TIniDocument::EraseSection(std::string_view section) {
  const size_t header = FindSection(section);
  if (header == kNpos) return false;
  m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(header),
                m_lines.begin() + static_cast<std::ptrdiff_t>(SectionEnd(header)));
  m_modified = true;
  return true;
}

// Lists each name once, in the order and spelling of its first appearance, treating names that
// differ only in letter case as one.
std::vector<std::string> TIniDocument::SectionNames() const {
  std::vector<std::string> names;
  for (const auto& line : m_lines) {
    if (line.kind != TKind::Section) continue;
    bool seen = false;
    for (const auto& n : names) seen = seen || SameName(n, line.name);
    if (!seen) names.push_back(line.name);
  }
  return names;
}

// Reads only the first section of that name, listing each key once with the spelling of its first
// appearance.
std::vector<std::string> TIniDocument::KeyNames(std::string_view section) const {
  std::vector<std::string> names;
  const size_t header = FindSection(section);
  if (header == kNpos) return names;
  const size_t end = SectionEnd(header);
  for (size_t i = header + 1; i < end; ++i) {
    if (m_lines[i].kind != TKind::Key) continue;
    bool seen = false;
    for (const auto& n : names) seen = seen || SameName(n, m_lines[i].name);
    if (!seen) names.push_back(m_lines[i].name);
  }
  return names;
}

}  // namespace norvista
