// Paths, folders, files and disk space, shared by the recorder and the
// watchdog. Paths are UTF-8 with "/" as the separator. None of these raise:
// failure is the result (false, 0 or an empty text).
//
// Free functions, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/DateTime.h"
#include "common/FormatSettings.h"

namespace norvista {

// Creates every missing folder along the path, outermost first. True when the
// whole path exists as folders afterwards; folders made before a failure stay.
bool ForceFolders(std::string_view path);

// Deletes one file (or symbolic link). True on success.
bool RemoveFile(std::string_view path);

// Deletes a folder (path with or without trailing "/") and everything in it.
// Files lose their read-only state first. Symbolic links inside are removed,
// never followed. The first entry that cannot go stops the walk with false and
// keeps the folder. An empty or missing folder path gives true.
bool DeleteTree(std::string_view folder);

// Size of the file, 0 when there is none.
std::uint64_t FileSize64(std::string_view path);

// Creation time of the file (birth time, or the status-change time where the
// file system keeps none) as local time on the 2-second DOS grid; 0 when the
// file is missing or read-only (no write permission bit set).
TDateTime FileCreationDate(std::string_view path);

// All free bytes of the volume that holds the path (also those reserved for
// the administrator). A path that does not exist yet is measured on the
// nearest folder above it that does. 0 on failure.
std::uint64_t DiskFreeSpace(std::string_view path);

// The mount point of the volume holding the path (measured like
// DiskFreeSpace); empty when it cannot be found.
std::string DrivePart(std::string_view path);

// File name without folder and without its last extension.
std::string NameWithoutExt(std::string_view path);

// The folder holding a file: "." for a bare name, "/" for a file at the root.
std::string FolderOfFile(std::string_view path);

// The text with each of  " \ / : * ? < > | .  replaced by "_".
std::string SafeFileName(std::string_view text);

// "512 Байт", "0,5 Кбайт", "1 МБайт", "0,5 ГБайт", "1 ТБайт": a byte count
// with at most two decimals in the regional form.
std::string SizeText(std::int64_t bytes, const TFormatSettings& fs);

inline int BoolToSetting(bool value) { return value ? 1 : 0; }
// Only exactly 1 is on.
inline bool SettingToBool(int value) { return value == 1; }

// True when a running process has this executable file name (no folder),
// compared upper-cased; read from /proc/<pid>/exe, or the first word of
// /proc/<pid>/cmdline when the link cannot be read.
bool IsProcessRunning(std::string_view exeName);

}  // namespace norvista
