// The per-user autostart entry: a desktop entry "norvista.desktop" in the
// user's autostart folder ($XDG_CONFIG_HOME/autostart, else
// ~/.config/autostart) whose Exec line starts the program file, without
// arguments, or with "--home <folder>" when the program runs on a program
// folder other than its own (given by --home or NORVISTA_HOME, neither of
// which the desktop session passes on). It exists exactly while starting
// with the session is on and reads back as on only for the very program file
// (and program folder) that wrote it.
//
// Free functions, any thread; each call reads or writes the file afresh.
#pragma once

#include <string>
#include <vector>

namespace norvista {

inline constexpr const char* kAutoStartEntryName = "norvista.desktop";

// The entry's path; empty when neither XDG_CONFIG_HOME nor HOME is set.
std::string AutoStartFile();

// The program folder an entry has to carry: `programFolder` as an absolute
// path, or empty when it is the program's own folder `programDir`.
std::string AutoStartFolder(const std::string& programFolder, const std::string& programDir);

// Writes the entry for `programFile` (on) or removes it (off); a non-empty
// `programFolder` (absolute, see AutoStartFolder) is passed with --home.
// False with the system's reason in `error` when that failed. Removing a
// missing entry succeeds.
bool SetAutoStart(bool enabled, const std::string& programFile, std::string* error,
                  const std::string& programFolder = {});

// True only when the entry exists, is not switched off (Hidden=true or
// X-GNOME-Autostart-enabled=false) and its Exec line is exactly the program
// file, character for character, with no arguments but "--home" and
// `programFolder` when that is not empty.
bool IsAutoStartSet(const std::string& programFile, const std::string& programFolder = {});

// The Exec value that starts `programFile` (with --home `programFolder` when
// that is not empty; each word quoted and escaped as desktop entries want),
// and the words an Exec value holds (false when it is malformed).
std::string ExecLineFor(const std::string& programFile, const std::string& programFolder = {});
bool SplitExecLine(const std::string& exec, std::vector<std::string>& words);

}  // namespace norvista
