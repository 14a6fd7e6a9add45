// A plain settings file without the cross-process lock: the program's own
// settings, the watchdog's, and the sections of a camera file that the
// motion detector and the plan read and write themselves.
//
// Every call reads the file afresh and every write rewrites it at once;
// nothing is cached. Names and values are UTF-8 here and Windows-1251 on
// disk. Numbers and dates use the format settings given at construction (the
// regional ones by default). A value's line breaks become blanks when it is
// written, so a value can never add lines of its own to the file.
//
// One object per thread; objects on one file do not exclude one another.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/DateTime.h"
#include "common/FormatSettings.h"
#include "common/IniDocument.h"

namespace norvista {

class TIniFile {
 public:
  explicit TIniFile(std::string path, TFormatSettings fs = TFormatSettings::Regional());

  const std::string& FileName() const { return m_path; }

  std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
  std::int32_t ReadInteger(std::string_view section, std::string_view key, std::int32_t def) const;
  // Non-zero is true.
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;
  double ReadFloat(std::string_view section, std::string_view key, double def) const;
  TDateTime ReadDate(std::string_view section, std::string_view key, TDateTime def) const;
  TDateTime ReadTime(std::string_view section, std::string_view key, TDateTime def) const;
  TDateTime ReadDateTime(std::string_view section, std::string_view key, TDateTime def) const;

  // False when the file could not be written.
  bool WriteString(std::string_view section, std::string_view key, std::string_view value);
  bool WriteInteger(std::string_view section, std::string_view key, std::int32_t value);
  bool WriteBool(std::string_view section, std::string_view key, bool value);
  bool WriteFloat(std::string_view section, std::string_view key, double value);
  bool WriteDate(std::string_view section, std::string_view key, TDateTime value);
  bool WriteTime(std::string_view section, std::string_view key, TDateTime value);
  bool WriteDateTime(std::string_view section, std::string_view key, TDateTime value);

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  std::vector<std::string> ReadSection(std::string_view section) const;
  std::vector<std::string> ReadSections() const;
  // "name=value" lines.
  std::vector<std::string> ReadSectionValues(std::string_view section) const;
  bool EraseSection(std::string_view section);
  bool DeleteKey(std::string_view section, std::string_view key);

  // Makes what was written durable (fsync of the file and its folder).
  bool UpdateFile();

  // The system's error number of the last failed write, 0 after success.
  int LastError() const { return m_lastError; }

 private:
  TIniDocument Load() const;
  // Loads, changes and saves the file; false (and LastError) on failure.
  bool Modify(const std::function<void(TIniDocument&)>& change);

  std::string m_path;
  TFormatSettings m_fs;
  int m_lastError = 0;
};

// Flushes a file and the folder that holds it to disk.
bool SyncFileAndFolder(const std::string& path);

}  // namespace norvista
