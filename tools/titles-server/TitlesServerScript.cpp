/*
 * Turns the program's argument list into TTitlesServerOptions and each script line into a
 * TScriptCommand, reporting problems as text instead of exiting. ParseTitlesServerOptions walks
 * the arguments left to right, so a later option overrides an earlier one; --password followed by
 * --password-file keeps the file's password. ParseScriptLine holds no state and reads one line at
 * a time; blank and comment lines give kind Nothing, and malformed ones give kind Bad with a
 * message for the caller to print.
 */
#include "tools/titles-server/TitlesServerScript.h"

#include <charconv>
#include <fstream>

#include "common/TextUtils.h"

namespace norvista {

namespace {

bool ReadInt(std::string_view text, int& out) {
  // Succeeds only when the whole text is a decimal int: "12" passes, while "12x", "", " 12" and
  // out-of-range values fail; a leading '-' is accepted, so callers check ranges themselves.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// The first word and the rest after one blank.
std::pair<std::string_view, std::string_view> Cut(std::string_view text) {
  // Splits at the first blank only: "3 a b" gives "3" and "a b"; with no blank, the rest is empty.
  const std::size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return {text, {}};
  return {text.substr(0, blank), text.substr(blank + 1)};
}

}  // namespace

// Stops at the first error with options partly filled in and error set; a false return leaves help
// unreliable.
bool ParseTitlesServerOptions(const std::vector<std::string>& args, TTitlesServerOptions& options, std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Consumes the following argument by advancing i, so the loop does not read it again as an
    // option.
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        error = arg + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    std::string v;
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--port") {
      int port = 0;
      if (!value(v)) return false;
      // Parsing into an int first catches values above 65535 before the narrowing cast.
      if (!ReadInt(v, port) || port < 0 || port > 65535) {
        error = "--port wants 0..65535";
        return false;
      }
      options.config.port = static_cast<std::uint16_t>(port);
    } else if (arg == "--auth") {
      if (!value(v)) return false;
      if (v == "md5") {
        options.config.auth = TTitlesServerAuth::Md5;
      } else if (v == "none") {
        options.config.auth = TTitlesServerAuth::None;
      } else if (v == "plain") {
        options.config.auth = TTitlesServerAuth::Plain;
      } else {
        error = "--auth wants md5, none or plain";
        return false;
      }
    } else if (arg == "--user") {
      if (!value(options.config.user)) return false;
    } else if (arg == "--password") {
      if (!value(options.config.password)) return false;
    } else if (arg == "--password-file") {
      if (!value(v)) return false;
      std::ifstream file(v);
      if (!file) {
        error = "cannot read " + v;
        return false;
      }
      std::string password;
      // Only the first line is used, without a trailing CR from a CRLF file; an empty file gives
      // an empty password.
      std::getline(file, password);
      if (!password.empty() && password.back() == '\r') password.pop_back();
      options.config.password = password;
    } else if (arg == "--script") {
      if (!value(options.script)) return false;
    } else if (arg == "--duration") {
      if (!value(v)) return false;
      double seconds = 0;
      // from_chars for double accepts forms such as "1.5" and "1e3"; negatives are refused, and 0
      // keeps the run unbounded.
      const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), seconds);
      if (ec != std::errc() || end != v.data() + v.size() || seconds < 0) {
        error = "--duration wants seconds";
        return false;
      }
      options.durationSeconds = seconds;
    } else {
      error = "unknown option " + arg;
      return false;
    }
  }
  return true;
}

std::string TitlesServerUsage() {
  return "usage: norvista-titles-server [options]\n"
         "  --port N          port on 127.0.0.1 (0: any free one, printed; default 0)\n"
         "  --auth MODE       md5: the hello carries a challenge, the secret is MD5(challenge + password)\n"
         "                    none: no challenge, the secret is MD5(password)\n"
         "                    plain: no challenge, the secret is the password (default md5)\n"
         "  --user NAME       the user to accept (default root)\n"
         "  --password TEXT   its password (default empty; other users can see it in the process list)\n"
         "  --password-file F the password from the first line of F instead\n"
         "  --script FILE     commands to run, - for standard input (default -)\n"
         "  --duration S      end after S seconds (default: at SIGINT or SIGTERM)\n"
         "script commands, one a line:\n"
         "  titles <channel> <text>, clear <channel>, wait-login [count], sleep <ms>, close, quit\n";
}

TScriptCommand ParseScriptLine(std::string_view line) {
  // The CR is dropped so CRLF scripts work; only the left side is trimmed, so a titles text keeps
  // its own blanks: "titles 3  hi " gives the text " hi ".
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::string_view trimmed = TrimLeft(line);
  if (trimmed.empty() || trimmed[0] == '#') return {};
  const auto [word, rest] = Cut(trimmed);
  TScriptCommand command;
  auto bad = [&](std::string what) {
    command.kind = TScriptCommandKind::Bad;
    command.text = std::move(what);
    return command;
  };
  if (word == "titles") {
    const auto [channel, text] = Cut(rest);
    // The channel must end at a blank or at the end of the line; "titles 3" gives an empty text,
    // and "titles x" is Bad.
    if (!ReadInt(channel, command.number)) return bad("titles wants a channel number");
    command.kind = TScriptCommandKind::Titles;
    command.text = text;
  } else if (word == "clear") {
    if (!ReadInt(Trim(rest), command.number)) return bad("clear wants a channel number");
    command.kind = TScriptCommandKind::Clear;
  } else if (word == "wait-login") {
    // The default of 1 is kept when no count follows; "wait-login 0" is accepted.
    command.number = 1;
    if (!Trim(rest).empty() && (!ReadInt(Trim(rest), command.number) || command.number < 0))
      return bad("wait-login wants a count");
    command.kind = TScriptCommandKind::WaitLogin;
  } else if (word == "sleep") {
    // Accepts 0..kMaxSleepMs; a negative value or a value above the limit is reported as Bad.
    if (!ReadInt(Trim(rest), command.number) || command.number < 0 || command.number > kMaxSleepMs)
      return bad("sleep wants 0.." + std::to_string(kMaxSleepMs) + " ms");
    command.kind = TScriptCommandKind::Sleep;
  } else if (word == "close") {
    command.kind = TScriptCommandKind::Close;
  } else if (word == "quit") {
    command.kind = TScriptCommandKind::Quit;
  } else {
    return bad("unknown command " + std::string(word));
  }
  return command;
}

}  // namespace norvista
