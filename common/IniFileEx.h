// The settings file of a camera: a settings file whose every operation holds
// the file's cross-process lock (see TIniLock), whose values may be longer
// than one line can carry and may hold line breaks, and whose dates, times,
// numbers, fonts and rectangles have fixed text forms that do not depend on
// the user's regional settings.
//
// Long values. A value is kept under its key K as chunks of at most 65532
// characters: K holds the first; with two or more, K__$Count holds their
// number, K__$Hash a hash of the first (so a K rewritten by another program
// is not joined to stale continuations), and K__$Line2 ... K__$LineN the rest.
// A line break is stored as the six characters <@\n@> and read back as CR LF;
// a lone CR is dropped. A chunk that begins or ends with a blank, a control
// character or a quote is stored in double quotes, so it reads back exactly.
//
// Errors. Writes, deletions and listings return a status; reads return the
// value (the default on failure) and report through `status` when asked. The
// message names the operation and nests what failed inside it with " -> ",
// e.g. "TIniFileEx.WriteString -> No space left on device -> Unable to write
// to /path/cam.cam". A failed write of the file is tried again every 20 ms for
// 1000 ms unless the error cannot go away by itself (missing folder, full
// disk, bad name).
//
// Nothing is cached: every operation reads the file, and a write rewrites it
// at once. The lock is held for one operation, never across several. One
// object per thread; create it for one load or save and let it go after.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/Clock.h"
#include "common/DateTime.h"
#include "common/FontDesc.h"
#include "common/IniDocument.h"
#include "common/IniLock.h"
#include "common/Rect.h"
#include "common/Status.h"

namespace norvista {

struct TIniFileExOptions {
  // Where the lock files live; empty: TIniLock::DefaultFolder().
  std::string lockFolder;
  // Time for the write retries; null: the system clock.
  const TClock* clock = nullptr;
  // The file whose lock guards this one (a staging file written in place of
  // it); empty: the file's own.
  std::string lockPath;
};

class TIniFileEx {
 public:
  static constexpr size_t kChunkLimit = 65532;
  static constexpr size_t kReadLimit = 65534;
  static constexpr int kEmptyCount = -65535;
  static constexpr std::int64_t kWriteRetryMs = 1000;
  static constexpr std::int64_t kRetryPauseMs = 20;
  static constexpr std::string_view kLineBreakMarker = "<@\\n@>";

  explicit TIniFileEx(std::string path, TIniFileExOptions options = {});
  ~TIniFileEx();
  TIniFileEx(const TIniFileEx&) = delete;
  TIniFileEx& operator=(const TIniFileEx&) = delete;

  const std::string& FileName() const { return m_path; }
  // False when the file is used without the cross-process lock.
  bool HasLockFile() const { return m_lock.HasLockFile(); }

  std::string ReadString(std::string_view section, std::string_view key, std::string_view def,
                         TStatus* status = nullptr);
  TStatus WriteString(std::string_view section, std::string_view key, std::string_view value);

  // Decimal, or hexadecimal after "0x", "0X" or "$"; unreadable: the default.
  std::int32_t ReadInteger(std::string_view section, std::string_view key, std::int32_t def, TStatus* status = nullptr);
  TStatus WriteInteger(std::string_view section, std::string_view key, std::int32_t value);
  // Read as an integer, non-zero is true; written as 1 or 0.
  bool ReadBool(std::string_view section, std::string_view key, bool def, TStatus* status = nullptr);
  TStatus WriteBool(std::string_view section, std::string_view key, bool value);

  // "dd.mm.yyyy", "hh:nn:ss.zzz", date and time with one blank (the time
  // left out when hours, minutes and seconds are all zero), and numbers with
  // "." as the decimal separator.
  TDateTime ReadDate(std::string_view section, std::string_view key, TDateTime def, TStatus* status = nullptr);
  TStatus WriteDate(std::string_view section, std::string_view key, TDateTime value);
  TDateTime ReadTime(std::string_view section, std::string_view key, TDateTime def, TStatus* status = nullptr);
  TStatus WriteTime(std::string_view section, std::string_view key, TDateTime value);
  TDateTime ReadDateTime(std::string_view section, std::string_view key, TDateTime def, TStatus* status = nullptr);
  TStatus WriteDateTime(std::string_view section, std::string_view key, TDateTime value);
  double ReadFloat(std::string_view section, std::string_view key, double def, TStatus* status = nullptr);
  TStatus WriteFloat(std::string_view section, std::string_view key, double value);

  // A missing key leaves the font as it is; errors never reach the caller.
  void ReadFont(std::string_view section, std::string_view key, TFontDesc& font);
  TStatus WriteFont(std::string_view section, std::string_view key, const TFontDesc& font);
  TRect ReadRect(std::string_view section, std::string_view key, const TRect& def, TStatus* status = nullptr);
  TStatus WriteRect(std::string_view section, std::string_view key, const TRect& value);

  // Key names, continuation keys included.
  std::vector<std::string> ReadSection(std::string_view section, TStatus* status = nullptr);
  std::vector<std::string> ReadSections(TStatus* status = nullptr);
  // "name=value" for every key, each value read as ReadString reads it.
  std::vector<std::string> ReadSectionValues(std::string_view section, TStatus* status = nullptr);
  bool SectionExists(std::string_view section);
  bool ValueExists(std::string_view section, std::string_view key);

  TStatus EraseSection(std::string_view section);
  // Removes the continuation keys too.
  TStatus DeleteKey(std::string_view section, std::string_view key);
  // Makes what was written durable on disk.
  TStatus UpdateFile();

  // The hash that guards the first chunk (bytes as stored, markers included).
  static std::int32_t ChunkHash(std::string_view bytes);
  // The chunks a value is stored as, quoting applied (bytes of the file's
  // code page). `first` receives chunk 1 before quoting.
  static std::vector<std::string> EncodeChunks(std::string_view bytes, std::string* first = nullptr);

 private:
  TStatus CheckNames(std::string_view section, std::string_view key, bool needKey) const;
  TIniDocument LoadForRead() const;
  // Loads, changes and saves the file under the lock, retrying failed saves.
  TStatus Modify(const std::function<void(TIniDocument&)>& change);
  std::string ReadStringLocked(const TIniDocument& doc, std::string_view section, std::string_view key,
                               std::string_view defBytes) const;
  template <typename T, typename Parse>
  T ReadTyped(std::string_view op, std::string_view section, std::string_view key, T def, TStatus* status, Parse parse);

  std::string m_path;
  const TClock* m_clock;
  std::unique_ptr<TClock> m_ownClock;
  TIniLock m_lock;
};

}  // namespace norvista
