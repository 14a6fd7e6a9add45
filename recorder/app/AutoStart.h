// The per-user autostart entry: a desktop entry "norvista.desktop" in the
// user's autostart folder ($XDG_CONFIG_HOME/autostart, else
// ~/.config/autostart) whose Exec line starts the program file, without
// arguments. It exists exactly while starting with the session is on and
// reads back as on only for the very program file that wrote it.
//
// Free functions, any thread; each call reads or writes the file afresh.
#pragma once

#include <string>
#include <vector>

namespace norvista {

inline constexpr const char* kAutoStartEntryName = "norvista.desktop";

// The entry's path; empty when neither XDG_CONFIG_HOME nor HOME is set.
std::string AutoStartFile();

// Writes the entry for `programFile` (on) or removes it (off). False with the
// system's reason in `error` when that failed. Removing a missing entry
// succeeds.
bool SetAutoStart(bool enabled, const std::string& programFile, std::string* error);

// True only when the entry exists, is not switched off (Hidden=true or
// X-GNOME-Autostart-enabled=false) and its Exec line is exactly the program
// file, character for character, with no arguments.
bool IsAutoStartSet(const std::string& programFile);

// The Exec value that starts `programFile` (quoted and escaped as desktop
// entries want), and the words an Exec value holds (false when it is
// malformed).
std::string ExecLineFor(const std::string& programFile);
bool SplitExecLine(const std::string& exec, std::vector<std::string>& words);

}  // namespace norvista
