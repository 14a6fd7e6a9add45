// Where an installed program finds its read-only data and keeps its writable
// program folder, and what a program run from its build tree does instead.
//
// A program counts as installed when its executable lives in a folder named
// "bin" that has "../share/norvista" beside it (/usr/bin/norvista with
// /usr/share/norvista, or the same below any other prefix). Then:
// - the read-only data (camera model templates, help pages, license.rtf,
//   watchdog.html) is read from <prefix>/share/norvista;
// - the writable program folder is $XDG_DATA_HOME/norvista, or
//   ~/.local/share/norvista when XDG_DATA_HOME is unset, empty or relative.
// A program run from anywhere else (its build tree) keeps both beside the
// executable.
//
// Any thread; the functions keep no state.
#pragma once

#include <string>

namespace norvista {

inline constexpr const char* kInstalledDataSubfolder = "share/norvista";
inline constexpr const char* kUserDataSubfolder = "norvista";

// The installed data folder belonging to the executable folder `programDir`
// (normalised, without a trailing slash), or empty when the program does not
// run installed.
std::string InstalledDataFolder(const std::string& programDir);

// Where the read-only data is: the installed data folder, else `programDir`.
std::string ProgramDataFolder(const std::string& programDir);

// $XDG_DATA_HOME/norvista (or $HOME/.local/share/norvista); empty when
// neither variable gives an absolute folder.
std::string UserProgramFolder();

// The program folder when neither --home nor NORVISTA_HOME names one: the
// user's folder for an installed program (created when missing; a folder
// that cannot be made is still returned, and the program reports the
// failures of its first write there), else `programDir`.
std::string DefaultProgramFolder(const std::string& programDir);

}  // namespace norvista
