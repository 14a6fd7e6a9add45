/*
 * Puts the unlocked settings file on top of TIniDocument. Every read loads a fresh document,
 * converts the section and key names from UTF-8 to the file's code page, and converts the result
 * back. Every write goes through Modify, which loads the file, applies one change and saves only
 * when the document reports a change. Typed reads parse the string with the format settings given
 * at construction and fall back to the default when parsing fails. SyncFileAndFolder is the
 * separate step that makes saved bytes durable; UpdateFile calls it.
 */
#include "common/IniFile.h"

#include <fcntl.h>
#include <unistd.h>

#include "common/Codepage.h"
#include "common/DateTimeFormat.h"
#include "common/TextUtils.h"

namespace norvista {

namespace {

// Used for names as well as values, both when looking up and when writing, so "a\nb" is looked up
// and written as "a b".
std::string ToFile(std::string_view utf8) {
  std::string bytes = Utf8ToCp1251(utf8);
  for (char& c : bytes)
    if (c == '\r' || c == '\n') c = ' ';
  return bytes;
}

}  // namespace

TIniFile::TIniFile(std::string path, TFormatSettings fs) : m_path(std::move(path)), m_fs(std::move(fs)) {}

TIniDocument TIniFile::Load() const {
  TIniDocument doc;
  // The result is ignored on purpose. A file that cannot be read looks like an empty document, so
  // every read returns its default.
  TIniDocument::Load(m_path, doc);
  return doc;
}

bool TIniFile::Modify(const std::function<void(TIniDocument&)>& change) {
  TIniDocument doc;
  int error = 0;
  // Never replace a file that could not be read.
  if (TIniDocument::Load(m_path, doc, &error)) {
    change(doc);
    // error is cleared when nothing changed or the save succeeded. A failed Save leaves its error
    // number, and a failed Load skips the change entirely.
    if (!doc.Modified() || doc.Save(m_path, &error)) error = 0;
  }
  // Set on every call, so a success clears the error of an earlier failure.
  m_lastError = error;
  return error == 0;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
  const auto value = Load().Value(ToFile(section), ToFile(key));
  // A missing key returns def as given, with no conversion. A key that exists with an empty value
  // returns an empty string, not def.
  return value ? Cp1251ToUtf8(*value) : std::string(def);
}

std::int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key, std::int32_t def) const {
  // A missing key reaches StrToIntDef as an empty string, so StrToIntDef decides the fallback for
  // it, just as it does for text that is not a number.
  return StrToIntDef(ReadString(section, key, ""), def);
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  // The default goes in as 1 or 0. Any integer read other than 0 is true, for example 2 or -1.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

double TIniFile::ReadFloat(std::string_view section, std::string_view key, double def) const {
  double v = def;
  // v starts at def, but def is returned whenever parsing fails, whatever the parser left in v.
  return TryStrToFloat(ReadString(section, key, ""), m_fs, v) ? v : def;
}

TDateTime TIniFile::ReadDate(std::string_view section, std::string_view key, TDateTime def) const {
  TDateTime v = def;
  return TryStrToDate(ReadString(section, key, ""), m_fs, v) ? v : def;
}

TDateTime TIniFile::ReadTime(std::string_view section, std::string_view key, TDateTime def) const {
  TDateTime v = def;
  return TryStrToTime(ReadString(section, key, ""), m_fs, v) ? v : def;
}

TDateTime TIniFile::ReadDateTime(std::string_view section, std::string_view key, TDateTime def) const {
  TDateTime v = def;
  return TryStrToDateTime(ReadString(section, key, ""), m_fs, v) ? v : def;
}

bool TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  // The conversion runs inside the change, after the file has been loaded. The lambda's references
  // stay valid because Modify calls it before returning.
  return Modify([&](TIniDocument& doc) { doc.SetValue(ToFile(section), ToFile(key), ToFile(value)); });
}

bool TIniFile::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) {
  return WriteString(section, key, IntToStr(value));
}

bool TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  // Written as "1" and "0", which ReadBool reads back through ReadInteger.
  return WriteString(section, key, value ? "1" : "0");
}

bool TIniFile::WriteFloat(std::string_view section, std::string_view key, double value) {
  return WriteString(section, key, FloatToStr(value, m_fs));
}

bool TIniFile::WriteDate(std::string_view section, std::string_view key, TDateTime value) {
  return WriteString(section, key, DateToStr(value, m_fs));
}

bool TIniFile::WriteTime(std::string_view section, std::string_view key, TDateTime value) {
  return WriteString(section, key, TimeToStr(value, m_fs));
}

bool TIniFile::WriteDateTime(std::string_view section, std::string_view key, TDateTime value) {
  return WriteString(section, key, DateTimeToStr(value, m_fs));
}

bool TIniFile::SectionExists(std::string_view section) const { return Load().HasSection(ToFile(section)); }

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
  return Load().Value(ToFile(section), ToFile(key)).has_value();
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> names = Load().KeyNames(ToFile(section));
  for (auto& n : names) n = Cp1251ToUtf8(n);
  return names;
}

std::vector<std::string> TIniFile::ReadSections() const {
  std::vector<std::string> names = Load().SectionNames();
  for (auto& n : names) n = Cp1251ToUtf8(n);
  return names;
}

std::vector<std::string> TIniFile::ReadSectionValues(std::string_view section) const {
  const TIniDocument doc = Load();
  const std::string s = ToFile(section);
  std::vector<std::string> lines;
  // Each name is looked up again. KeyNames and Value both take the first of equal names, so every
  // line pairs a key with its own value.
  for (const auto& name : doc.KeyNames(s)) lines.push_back(Cp1251ToUtf8(name + "=" + doc.Value(s, name).value_or("")));
  return lines;
}

bool TIniFile::EraseSection(std::string_view section) {
  return Modify([&](TIniDocument& doc) { doc.EraseSection(ToFile(section)); });
}

bool TIniFile::DeleteKey(std::string_view section, std::string_view key) {
  return Modify([&](TIniDocument& doc) { doc.DeleteKey(ToFile(section), ToFile(key)); });
}

// Writes are already saved by Modify; this only flushes them to disk.
bool TIniFile::UpdateFile() { return SyncFileAndFolder(m_path); }

bool SyncFileAndFolder(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A missing file counts as success because there is nothing to flush. Any other open failure
  // returns false and leaves errno set.
  if (fd < 0) return errno == ENOENT;
  const bool ok = fsync(fd) == 0;
  close(fd);
  const size_t slash = path.rfind('/');
  // For example, "a.ini" gives ".", "/a.ini" gives "/", and "/etc/x/a.ini" gives "/etc/x".
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const int dfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    // The folder's fsync result is not checked; only the file's fsync decides the return value.
    fsync(dfd);
    close(dfd);
  }
  return ok;
}

}  // namespace norvista
