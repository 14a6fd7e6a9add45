/*
 * Puts the locked settings file on top of TIniDocument. Each call holds the cross-process lock
 * m_lock while it runs. Reads load a fresh document, and writes go through Modify, which retries a
 * failed load or save until a deadline measured on the injected clock. A value too long for one
 * line is split into chunks: the first is stored under key K, later ones under K__$Line2,
 * K__$Line3 and so on, with K__$Count holding the number of chunks and K__$Hash the hash of the
 * first chunk. On reading, line breaks stored as kLineBreakMarker turn back into CR LF, and the
 * chunks are joined only while the hash still matches K's value.
 */
#include "common/IniFileEx.h"

#include <cerrno>
#include <map>
#include <system_error>

#include "common/Codepage.h"
#include "common/DateTimeFormat.h"
#include "common/IniFile.h"
#include "common/TextUtils.h"

namespace norvista {

namespace {

// Appended to the key's name. The document compares names with SameName, so these suffixes match
// in any letter case.
constexpr std::string_view kCountSuffix = "__$Count";
constexpr std::string_view kHashSuffix = "__$Hash";
constexpr std::string_view kLineSuffix = "__$Line";

std::string Bytes(std::string_view utf8) { return Utf8ToCp1251(utf8); }

std::string SystemMessage(int error) { return std::system_category().message(error); }

// Errors a retry cannot mend: the folder is missing, the disk is full, the
// name is bad, the file is too large.
bool IsPermanent(int error) {
  // Modify gives up at once on these errors. Any other error, such as EACCES, is retried until the
  // deadline.
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EOVERFLOW:
    case ENAMETOOLONG:
    case EINVAL:
      return true;
    default:
      return false;
  }
}

// Each marker becomes CR LF, so "a<marker>b" becomes "a\r\nb". The search resumes after the
// inserted pair.
std::string ReplaceMarkers(std::string text) {
  const std::string_view marker = TIniFileEx::kLineBreakMarker;
  size_t at = 0;
  while ((at = text.find(marker, at)) != std::string::npos) {
    text.replace(at, marker.size(), "\r\n");
    at += 2;
  }
  return text;
}

// Every raw read of a value goes through here, whether main value, count, hash or continuation, so
// none of them is longer than kReadLimit bytes.
std::optional<std::string> RawValue(const TIniDocument& doc, std::string_view section, std::string_view key) {
  auto value = doc.Value(section, key);
  if (value && value->size() > TIniFileEx::kReadLimit) value->resize(TIniFileEx::kReadLimit);
  return value;
}

// Returns kEmptyCount when the count key is missing or is not an integer. Otherwise it returns the
// stored number as is, even 0 or a negative one.
int ReadCount(const TIniDocument& doc, std::string_view section, const std::string& key) {
  std::int32_t count = TIniFileEx::kEmptyCount;
  const auto text = RawValue(doc, section, key + std::string(kCountSuffix));
  if (!text || !TryStrToInt(*text, count)) return TIniFileEx::kEmptyCount;
  return count;
}

// The continuation keys K__$Line<n> of the section with 2 <= n <= count, by
// number. Walks the keys that are there rather than every number up to the
// count, so a damaged count cannot make a read or delete run for ever.
std::map<int, std::string> LineKeys(const TIniDocument& doc, std::string_view section, const std::string& key,
                                    int count) {
  std::map<int, std::string> lines;
  const std::string prefix = key + std::string(kLineSuffix);
  for (const std::string& name : doc.KeyNames(section)) {
    if (name.size() <= prefix.size() ||
        !TIniDocument::SameName(std::string_view(name).substr(0, prefix.size()), prefix))
      continue;
    const std::string_view digits = std::string_view(name).substr(prefix.size());
    if (digits.front() == '0' || digits.size() > 10) continue;
    bool allDigits = true;
    for (char c : digits) allDigits = allDigits && c >= '0' && c <= '9';
    if (!allDigits) continue;
    const long long n = std::stoll(std::string(digits));
    // The map orders the chunks by number, so they are joined in the order 2, 3, and so on,
    // whatever their order in the file.
    if (n >= 2 && n <= count) lines.emplace(static_cast<int>(n), name);
  }
  return lines;
}

// Does nothing when the count key is missing, so a value stored as a single chunk has no helper
// keys to remove.
void DeleteContinuations(TIniDocument& doc, std::string_view section, const std::string& key) {
  const int count = ReadCount(doc, section, key);
  if (count == TIniFileEx::kEmptyCount) return;
  doc.DeleteKey(section, key + std::string(kCountSuffix));
  doc.DeleteKey(section, key + std::string(kHashSuffix));
  // count was read before its key was deleted. The continuation lines are deleted from the highest
  // number down.
  const auto lines = LineKeys(doc, section, key, count);
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) doc.DeleteKey(section, it->second);
}

// A chunk is wrapped in double quotes when Unquote would otherwise change it on reading. For
// example, " x" is stored as "\" x\"" and read back as " x", and "\"a\"" is stored as "\"\"a\"\""
// and loses only the outer pair.
bool NeedsQuotes(std::string_view chunk) {
  if (chunk.empty()) return false;
  auto special = [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == '"'; };
  if (special(chunk.front()) || special(chunk.back())) return true;
  // A value enclosed in single quotes would lose them on reading.
  return chunk.size() >= 2 && chunk.front() == '\'' && chunk.back() == '\'';
}

}  // namespace

// Without a lock path, the lock is taken on the settings file's own path. Without a clock, the
// object creates and owns a TSystemClock.
TIniFileEx::TIniFileEx(std::string path, TIniFileExOptions options)
    : m_path(std::move(path)),
      m_clock(options.clock),
      m_lock(options.lockPath.empty() ? m_path : options.lockPath, options.lockFolder) {
  if (m_clock == nullptr) {
    m_ownClock = std::make_unique<TSystemClock>();
    m_clock = m_ownClock.get();
  }
}

TIniFileEx::~TIniFileEx() = default;

// For each byte, adds the byte, then subtracts the running value rotated left by 13, all in
// wrapping 32-bit arithmetic. The result is reinterpreted as signed so it survives to_string and
// TryStrToInt. For example, "A" gives 65 - 532480 = -532415, and an empty chunk gives 0.
std::int32_t TIniFileEx::ChunkHash(std::string_view bytes) {
  std::uint32_t h = 0;
  for (unsigned char c : bytes) {
    h += c;
    h -= (h << 13) | (h >> 19);
  }
  return static_cast<std::int32_t>(h);
}

// CR is dropped and LF becomes the marker, so CR LF and a lone LF each give one marker; "ab\r\ncd"
// becomes "ab<marker>cd". A chunk is closed before any byte once it already holds kChunkLimit
// bytes. *first receives the first chunk before quoting, because the hash is taken over the value
// as it will be read back.
std::vector<std::string> TIniFileEx::EncodeChunks(std::string_view bytes, std::string* first) {
  std::vector<std::string> chunks;
  std::string current;
  auto closeChunk = [&] {
    if (chunks.empty() && first != nullptr) *first = current;
    chunks.push_back(NeedsQuotes(current) ? "\"" + current + "\"" : current);
    current.clear();
  };
  for (char c : bytes) {
    if (current.size() >= kChunkLimit) closeChunk();
    if (c == '\r') continue;
    if (c == '\n') {
      // A marker never straddles two chunks.
      if (current.size() + kLineBreakMarker.size() > kChunkLimit) closeChunk();
      current += kLineBreakMarker;
      continue;
    }
    current += c;
  }
  // No empty chunk is emitted, so an empty value gives no chunks and leaves *first untouched.
  if (!current.empty()) closeChunk();
  return chunks;
}

// An empty section is always an error; an empty key is an error only when needKey is set.
TStatus TIniFileEx::CheckNames(std::string_view section, std::string_view key, bool needKey) const {
  if (section.empty()) return TStatus::Error(TErrorKind::Argument, "Не указано название секции. Имя файла: " + m_path);
  if (needKey && key.empty())
    return TStatus::Error(TErrorKind::Argument, "Не указано название переменной. Имя файла: " + m_path);
  return TStatus::Ok();
}

TIniDocument TIniFileEx::LoadForRead() const {
  // A file that cannot be read reads as empty: every value its default.
  TIniDocument doc;
  TIniDocument::Load(m_path, doc);
  return doc;
}

// The lock is held across every attempt. Each attempt reloads the file and applies the change to
// that fresh copy, so the change must give the same result when it is repeated.
TStatus TIniFileEx::Modify(const std::function<void(TIniDocument&)>& change) {
  TIniLockGuard guard(m_lock);
  const std::int64_t deadline = m_clock->TickMs() + kWriteRetryMs;
  for (;;) {
    TIniDocument doc;
    int error = 0;
    // A file that exists but cannot be read is never replaced.
    if (TIniDocument::Load(m_path, doc, &error)) {
      change(doc);
      if (!doc.Modified() || doc.Save(m_path, &error)) return TStatus::Ok();
    }
    // The loop ends only on success, on a permanent error, or at the deadline. It pauses
    // kRetryPauseMs between attempts.
    if (IsPermanent(error) || m_clock->TickMs() >= deadline)
      return TStatus::Error(TErrorKind::System, SystemMessage(error) + " -> Unable to write to " + m_path);
    m_clock->SleepMs(kRetryPauseMs);
  }
}

std::string TIniFileEx::ReadStringLocked(const TIniDocument& doc, std::string_view section, std::string_view key,
                                         std::string_view defBytes) const {
  const std::string k(key);
  const int count = ReadCount(doc, section, k);
  // A missing key takes defBytes, which also goes through ReplaceMarkers.
  const std::string main = RawValue(doc, section, k).value_or(std::string(defBytes));
  std::string result = ReplaceMarkers(main);
  if (count > 1) {
    std::int32_t stored = 0;
    const auto hashText = RawValue(doc, section, k + std::string(kHashSuffix));
    // The stored hash covers the first chunk without its quotes, which is what Value returns. A
    // main value rewritten by another writer, which does not keep its continuation keys, then
    // reads alone.
    if (hashText && TryStrToInt(*hashText, stored) && stored == ChunkHash(main)) {
      for (const auto& [n, name] : LineKeys(doc, section, k, count))
        result += ReplaceMarkers(RawValue(doc, section, name).value_or(""));
    }
  }
  return result;
}

std::string TIniFileEx::ReadString(std::string_view section, std::string_view key, std::string_view def,
                                   TStatus* status) {
  if (TStatus check = CheckNames(section, key, true); !check) {
    if (status != nullptr) *status = check.Wrapped("TIniFileEx.ReadString");
    return std::string(def);
  }
  TIniLockGuard guard(m_lock);
  // Reports success even when the file cannot be read, because LoadForRead treats such a file as
  // empty.
  if (status != nullptr) *status = TStatus::Ok();
  return Cp1251ToUtf8(ReadStringLocked(LoadForRead(), Bytes(section), Bytes(key), Bytes(def)));
}

TStatus TIniFileEx::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  if (TStatus check = CheckNames(section, key, true); !check) return check.Wrapped("TIniFileEx.WriteString");
  const std::string s = Bytes(section);
  const std::string k = Bytes(key);
  std::string first;
  // Encoded once, before Modify, so every retry writes the same chunks.
  const std::vector<std::string> chunks = EncodeChunks(Bytes(value), &first);
  return Modify([&](TIniDocument& doc) {
           // Removes the old value's helper keys first, so a shorter new value leaves no stale
           // lines. For example, three chunks replaced by one removes Count, Hash, Line2 and
           // Line3.
           DeleteContinuations(doc, s, k);
           doc.SetValue(s, k, chunks.empty() ? std::string() : chunks.front());
           // One chunk, or none for an empty value, is stored under the key alone, with no count
           // or hash.
           if (chunks.size() < 2) return;
           doc.SetValue(s, k + std::string(kCountSuffix), std::to_string(chunks.size()));
           doc.SetValue(s, k + std::string(kHashSuffix), std::to_string(ChunkHash(first)));
           for (size_t i = 1; i < chunks.size(); ++i)
             doc.SetValue(s, k + std::string(kLineSuffix) + std::to_string(i + 1), chunks[i]);
         })
      .Wrapped("TIniFileEx.WriteString");
}

template <typename T, typename Parse>
T TIniFileEx::ReadTyped(std::string_view op, std::string_view section, std::string_view key, T def, TStatus* status,
                        Parse parse) {
  TStatus inner;
  const std::string text = ReadString(section, key, "", &inner);
  // Wrapped with op unless op is empty; ReadInteger passes an empty op and keeps ReadString's own
  // context.
  if (status != nullptr) *status = op.empty() ? inner : inner.Wrapped(op);
  T value = def;
  // The value is read with an empty default, so def is returned whenever parse rejects the text.
  return parse(text, value) ? value : def;
}

std::int32_t TIniFileEx::ReadInteger(std::string_view section, std::string_view key, std::int32_t def,
                                     TStatus* status) {
  return ReadTyped<std::int32_t>("", section, key, def, status,
                                 [](const std::string& t, std::int32_t& v) { return TryStrToInt(t, v); });
}

TStatus TIniFileEx::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) {
  return WriteString(section, key, std::to_string(value));
}

bool TIniFileEx::ReadBool(std::string_view section, std::string_view key, bool def, TStatus* status) {
  // The default goes in as 1 or 0. Any other integer read, such as 2, is true.
  return ReadInteger(section, key, def ? 1 : 0, status) != 0;
}

TStatus TIniFileEx::WriteBool(std::string_view section, std::string_view key, bool value) {
  return WriteString(section, key, value ? "1" : "0");
}

TDateTime TIniFileEx::ReadDate(std::string_view section, std::string_view key, TDateTime def, TStatus* status) {
  return ReadTyped<TDateTime>("TIniFileEx.ReadDate", section, key, def, status, [](const std::string& t, TDateTime& v) {
    return TryStrToDate(t, TFormatSettings::Fixed(), v);
  });
}

TStatus TIniFileEx::WriteDate(std::string_view section, std::string_view key, TDateTime value) {
  return WriteString(section, key, DateToStr(value, TFormatSettings::Fixed())).Wrapped("TIniFileEx.WriteDate");
}

TDateTime TIniFileEx::ReadTime(std::string_view section, std::string_view key, TDateTime def, TStatus* status) {
  return ReadTyped<TDateTime>("TIniFileEx.ReadTime", section, key, def, status, [](const std::string& t, TDateTime& v) {
    return TryStrToTime(t, TFormatSettings::Fixed(), v);
  });
}

TStatus TIniFileEx::WriteTime(std::string_view section, std::string_view key, TDateTime value) {
  return WriteString(section, key, TimeToStr(value, TFormatSettings::Fixed())).Wrapped("TIniFileEx.WriteTime");
}

TDateTime TIniFileEx::ReadDateTime(std::string_view section, std::string_view key, TDateTime def, TStatus* status) {
  return ReadTyped<TDateTime>(
      "TIniFileEx.ReadDateTime", section, key, def, status,
      [](const std::string& t, TDateTime& v) { return TryStrToDateTime(t, TFormatSettings::Fixed(), v); });
}

TStatus TIniFileEx::WriteDateTime(std::string_view section, std::string_view key, TDateTime value) {
  const TFormatSettings fs = TFormatSettings::Fixed();
  const TTimeParts t = DecodeTime(value);
  std::string text = DateToStr(value, fs);
  // Only hour, minute and second are checked. A value at 00:00:00 is written as the date alone.
  if (t.hour != 0 || t.minute != 0 || t.second != 0) text += " " + TimeToStr(value, fs);
  return WriteString(section, key, text).Wrapped("TIniFileEx.WriteDateTime");
}

double TIniFileEx::ReadFloat(std::string_view section, std::string_view key, double def, TStatus* status) {
  return ReadTyped<double>("TIniFileEx.ReadFloat", section, key, def, status, [](const std::string& t, double& v) {
    return TryStrToFloat(t, TFormatSettings::Fixed(), v);
  });
}

TStatus TIniFileEx::WriteFloat(std::string_view section, std::string_view key, double value) {
  return WriteString(section, key, FloatToStr(value, TFormatSettings::Fixed())).Wrapped("TIniFileEx.WriteFloat");
}

void TIniFileEx::ReadFont(std::string_view section, std::string_view key, TFontDesc& font) {
  TStatus status;
  const std::string text = ReadString(section, key, FontToText(font), &status);
  // The font's own text is the default, and the font is changed only when the read reports
  // success.
  if (status) ApplyFontText(text, font);
}

TStatus TIniFileEx::WriteFont(std::string_view section, std::string_view key, const TFontDesc& font) {
  return WriteString(section, key, FontToText(font)).Wrapped("TIniFileEx.WriteFont");
}

TRect TIniFileEx::ReadRect(std::string_view section, std::string_view key, const TRect& def, TStatus* status) {
  // The default rectangle is both the text used for a missing key and TextToRect's fallback.
  return TextToRect(ReadString(section, key, RectToText(def), status), def);
}

TStatus TIniFileEx::WriteRect(std::string_view section, std::string_view key, const TRect& value) {
  return WriteString(section, key, RectToText(value)).Wrapped("TIniFileEx.WriteRect");
}

std::vector<std::string> TIniFileEx::ReadSection(std::string_view section, TStatus* status) {
  std::vector<std::string> names;
  TStatus check = CheckNames(section, "", false);
  if (status != nullptr) *status = check.Wrapped("TIniFileEx.ReadSection");
  if (!check) return names;
  TIniLockGuard guard(m_lock);
  // All key names are listed, including helper keys such as K__$Count and K__$Line2.
  for (const auto& n : LoadForRead().KeyNames(Bytes(section))) names.push_back(Cp1251ToUtf8(n));
  return names;
}

std::vector<std::string> TIniFileEx::ReadSections(TStatus* status) {
  if (status != nullptr) *status = TStatus::Ok();
  TIniLockGuard guard(m_lock);
  std::vector<std::string> names;
  for (const auto& n : LoadForRead().SectionNames()) names.push_back(Cp1251ToUtf8(n));
  return names;
}

std::vector<std::string> TIniFileEx::ReadSectionValues(std::string_view section, TStatus* status) {
  std::vector<std::string> lines;
  TStatus check = CheckNames(section, "", false);
  if (status != nullptr) *status = check.Wrapped("TIniFileEx.ReadSectionValues");
  if (!check) return lines;
  TIniLockGuard guard(m_lock);
  const TIniDocument doc = LoadForRead();
  const std::string s = Bytes(section);
  for (const auto& name : doc.KeyNames(s))
    lines.push_back(Cp1251ToUtf8(name + "=" + ReadStringLocked(doc, s, name, "")));
  return lines;
}

bool TIniFileEx::SectionExists(std::string_view section) {
  TIniLockGuard guard(m_lock);
  return LoadForRead().HasSection(Bytes(section));
}

bool TIniFileEx::ValueExists(std::string_view section, std::string_view key) {
  TIniLockGuard guard(m_lock);
  return LoadForRead().Value(Bytes(section), Bytes(key)).has_value();
}

TStatus TIniFileEx::EraseSection(std::string_view section) {
  if (TStatus check = CheckNames(section, "", false); !check) return check.Wrapped("TIniFileEx.EraseSection");
  const std::string s = Bytes(section);
  return Modify([&](TIniDocument& doc) { doc.EraseSection(s); }).Wrapped("TIniFileEx.EraseSection");
}

TStatus TIniFileEx::DeleteKey(std::string_view section, std::string_view key) {
  if (TStatus check = CheckNames(section, key, true); !check) return check.Wrapped("TIniFileEx.DeleteKey");
  const std::string s = Bytes(section);
  const std::string k = Bytes(key);
  return Modify([&](TIniDocument& doc) {
           DeleteContinuations(doc, s, k);
           doc.DeleteKey(s, k);
         })
      .Wrapped("TIniFileEx.DeleteKey");
}

TStatus TIniFileEx::UpdateFile() {
  TIniLockGuard guard(m_lock);
  // Held under the lock, so no writer that takes the same lock replaces the file while it is
  // flushed. errno is read from the failed open or fsync.
  if (SyncFileAndFolder(m_path)) return TStatus::Ok();
  return TStatus::Error(TErrorKind::System, SystemMessage(errno) + " -> Unable to write to " + m_path);
}

}  // namespace norvista
