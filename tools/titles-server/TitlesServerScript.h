// The command line of norvista-titles-server and the lines of its script,
// read apart from main() so they can be tested.
//
// Script lines (from a file or standard input), one command each:
//   titles <channel> <text>   a titles event (the text may be empty)
//   clear <channel>           a clear event
//   wait-login [count]        wait until that many logins were accepted
//                             (default 1), at most kMaxWaitSeconds
//   sleep <ms>                pause, at most kMaxSleepMs
//   close                     close every client connection
//   quit                      end the program
// Empty lines and lines starting with "#" are skipped.
//
// Free functions, any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/titles-server/TitlesServer.h"

namespace norvista {

struct TTitlesServerOptions {
  TTitlesServerConfig config;
  std::string script = "-";    // a file, or "-" for standard input
  double durationSeconds = 0;  // > 0: the program ends by itself after this long
  bool help = false;
};

bool ParseTitlesServerOptions(const std::vector<std::string>& args, TTitlesServerOptions& options, std::string& error);
std::string TitlesServerUsage();

enum class TScriptCommandKind { Nothing, Titles, Clear, WaitLogin, Sleep, Close, Quit, Bad };

struct TScriptCommand {
  TScriptCommandKind kind = TScriptCommandKind::Nothing;
  int number = 0;    // channel, login count or milliseconds
  std::string text;  // titles text; for Bad, what is wrong
};

inline constexpr int kMaxWaitSeconds = 60;
inline constexpr int kMaxSleepMs = 600'000;

TScriptCommand ParseScriptLine(std::string_view line);

}  // namespace norvista
