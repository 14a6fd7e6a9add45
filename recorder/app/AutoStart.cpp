/*
 * Writes, removes and checks the user's autostart desktop entry for the recorder. The Exec value
 * goes through two layers: ExecWord quotes each word for the Exec syntax, and EscapeValue then
 * escapes the line as a desktop-entry string. Reading reverses them in the opposite order:
 * UnescapeValue in ReadEntry, then SplitExecLine. IsAutoStartSet rebuilds the expected words with
 * the same ExecWords used for writing and compares them word by word. Callers should therefore
 * pass the same programFolder, normally taken from AutoStartFolder, to both.
 */
#include "recorder/app/AutoStart.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace norvista {
namespace {

// Only keys inside this group are read; keys under any other group header are skipped.
constexpr std::string_view kGroup = "[Desktop Entry]";
// Characters that make an Exec word need double quotes.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
// The option that names the program folder on the command line.
constexpr const char* kHomeOption = "--home";

// A string value of a desktop entry: backslash, line breaks and tabs escaped.
std::string EscapeValue(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string UnescapeValue(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A lone backslash at the very end of the value is kept as it stands.
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    switch (text[++i]) {
      // \s is only read, never written, because EscapeValue leaves spaces unchanged.
      case 's':
        out += ' ';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case '\\':
        out += '\\';
        break;
      // An unknown escape keeps both the backslash and the character.
      default:
        out += '\\';
        out += text[i];
    }
  }
  return out;
}

std::string_view TrimView(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

struct TEntry {
  bool found = false;
  std::string exec;
  bool hidden = false;
  bool disabled = false;
};

TEntry ReadEntry(const std::string& path) {
  TEntry entry;
  std::ifstream in(path, std::ios::binary);
  if (!in) return entry;
  std::string line;
  bool inGroup = false;
  while (std::getline(in, line)) {
    const std::string_view text = TrimView(line);
    if (text.empty() || text.front() == '#') continue;
    if (text.front() == '[') {
      // A later header of another group ends the section, so the keys after it are ignored.
      inGroup = text == kGroup;
      continue;
    }
    const auto eq = text.find('=');
    if (!inGroup || eq == std::string_view::npos) continue;
    const std::string_view key = TrimView(text.substr(0, eq));
    const std::string value = UnescapeValue(TrimView(text.substr(eq + 1)));
    // When Exec appears twice the last one wins. Hidden and the autostart switch count only for
    // the exact values true and false.
    if (key == "Exec") {
      entry.found = true;
      entry.exec = value;
    } else if (key == "Hidden") {
      entry.hidden = value == "true";
    } else if (key == "X-GNOME-Autostart-enabled") {
      entry.disabled = value == "false";
    }
  }
  return entry;
}

// One word of an Exec value: quoted when it holds a reserved character, with
// "%" doubled so it is never taken for a field code.
std::string ExecWord(const std::string& text) {
  std::string word;
  // Empty text is quoted too, so it survives as the empty word "" rather than vanishing between
  // spaces. For example, /opt/nv dir/nv becomes "/opt/nv dir/nv".
  const bool quote = text.empty() || text.find_first_of(kReserved) != std::string::npos;
  for (char c : text) {
    if (c == '%') {
      word += "%%";
    } else if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) {
      word += '\\';
      word += c;
    } else {
      word += c;
    }
  }
  return quote ? "\"" + word + "\"" : word;
}

// The words the entry of `programFile` on `programFolder` holds.
std::vector<std::string> ExecWords(const std::string& programFile, const std::string& programFolder) {
  if (programFolder.empty()) return {programFile};
  return {programFile, kHomeOption, programFolder};
}

}  // namespace

std::string AutoStartFolder(const std::string& programFolder, const std::string& programDir) {
  namespace fs = std::filesystem;
  // Absolute, without "." or ".." and without a trailing separator, so the
  // entry reads the same each time.
  const auto normal = [](const std::string& path) {
    std::error_code ec;
    // Trailing separators are then stripped, down to a lone "/"; when absolute() fails the result
    // is empty.
    std::string text = fs::absolute(path, ec).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return ec ? std::string() : text;
  };
  if (programFolder.empty()) return {};
  const std::string folder = normal(programFolder);
  if (folder.empty() || programDir.empty()) return folder;
  std::error_code ec;
  // Equal normal forms, or one filesystem object reached through a symbolic link, both mean the
  // program's own folder, so the entry carries no --home. If equivalent() fails, as it does for a
  // missing path, the folders count as different.
  if (folder == normal(programDir) || (fs::equivalent(folder, programDir, ec) && !ec)) return {};
  return folder;
}

std::string AutoStartFile() {
  std::string config;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // Only an absolute path counts, as the base directory rules say.
  if (xdg != nullptr && xdg[0] == '/') {
    config = xdg;
  } else {
    const char* home = std::getenv("HOME");
    // Without HOME there is no place for the entry. SetAutoStart then fails, and IsAutoStartSet
    // reports the entry as not set.
    if (home == nullptr || home[0] == '\0') return {};
    config = std::string(home) + "/.config";
  }
  return config + "/autostart/" + kAutoStartEntryName;
}

std::string ExecLineFor(const std::string& programFile, const std::string& programFolder) {
  std::string line;
  for (const std::string& word : ExecWords(programFile, programFolder)) {
    if (!line.empty()) line += ' ';
    line += ExecWord(word);
  }
  return line;
}

bool SplitExecLine(const std::string& exec, std::vector<std::string>& words) {
  words.clear();
  std::size_t i = 0;
  const auto percent = [](std::string& out, const std::string& text, std::size_t& at) {
    // "%%" is a percent sign; other field codes are kept as they stand.
    if (at + 1 < text.size() && text[at + 1] == '%') ++at;
    // For "%f" only the percent sign is added here; the loop then adds the f as an ordinary
    // character.
    out += '%';
  };
  while (i < exec.size()) {
    if (exec[i] == ' ' || exec[i] == '\t') {
      ++i;
      continue;
    }
    std::string word;
    if (exec[i] == '"') {
      ++i;
      bool closed = false;
      for (; i < exec.size(); ++i) {
        const char c = exec[i];
        if (c == '"') {
          closed = true;
          ++i;
          break;
        }
        if (c == '\\' && i + 1 < exec.size() &&
            std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos) {
          word += exec[++i];
        } else if (c == '%') {
          percent(word, exec, i);
        } else {
          word += c;
        }
      }
      if (!closed) return false;
      // A closing quote must end the word: "a"b is malformed rather than joined into ab.
      if (i < exec.size() && exec[i] != ' ' && exec[i] != '\t') return false;
    } else {
      // Unquoted words take backslashes literally; only percent signs are rewritten.
      for (; i < exec.size() && exec[i] != ' ' && exec[i] != '\t'; ++i) {
        if (exec[i] == '%') {
          percent(word, exec, i);
        } else {
          word += exec[i];
        }
      }
    }
    words.push_back(std::move(word));
  }
  return true;
}

bool SetAutoStart(bool enabled, const std::string& programFile, std::string* error, const std::string& programFolder) {
  const std::string path = AutoStartFile();
  const auto fail = [&](const QString& reason) {
    if (error != nullptr) *error = path + ": " + reason.toStdString();
    return false;
  };
  if (path.empty()) return fail("HOME is not set");
  const QString file = QString::fromStdString(path);
  if (!enabled) {
    // exists() follows symbolic links, so a link whose target is gone is still removed rather than
    // reported as absent.
    if (!QFileInfo::exists(file) && !QFileInfo(file).isSymLink()) return true;
    QFile entry(file);
    return entry.remove() ? true : fail(entry.errorString());
  }
  if (!QDir().mkpath(QFileInfo(file).absolutePath())) return fail("cannot create the folder");
  // Desktop entries are UTF-8 text, as the desktop reads them.
  std::string text;
  text += std::string(kGroup) + "\n";
  text += "Type=Application\n";
  text += "Name=Velmora Norvista\n";
  // ExecLineFor quotes the words, then EscapeValue doubles the backslashes that quoting added: a $
  // in a path becomes \$ after quoting and \\$ in the file.
  text += "Exec=" + EscapeValue(ExecLineFor(programFile, programFolder)) + "\n";
  text += "Terminal=false\n";
  // Written as true, because IsAutoStartSet reads an entry with false here as off.
  text += "X-GNOME-Autostart-enabled=true\n";
  // QSaveFile writes to a temporary file and replaces the entry only on commit, so a failed write
  // leaves the old entry in place.
  QSaveFile out(file);
  if (!out.open(QIODevice::WriteOnly)) return fail(out.errorString());
  out.write(text.data(), static_cast<qint64>(text.size()));
  if (!out.commit()) return fail(out.errorString());
  return true;
}

bool IsAutoStartSet(const std::string& programFile, const std::string& programFolder) {
  const std::string path = AutoStartFile();
  if (path.empty()) return false;
  const TEntry entry = ReadEntry(path);
  if (!entry.found || entry.hidden || entry.disabled) return false;
  std::vector<std::string> words;
  if (!SplitExecLine(entry.exec, words)) return false;
  // The comparison runs word by word after unquoting, so an entry written for another program file
  // or folder reads as off even when it is enabled.
  return words == ExecWords(programFile, programFolder);
}

}  // namespace norvista
