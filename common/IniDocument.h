// One settings file in memory, with the rules every settings file of the
// system follows: 8-bit text, lines ended by CR LF (a lone LF is read too),
// "[name]" begins a section, "name=value" is a key; section and key names are
// compared without regard to case; a value comes back with the blanks around
// it removed and without one enclosing pair of double or single quotes;
// writing a key replaces its line in place or adds it after the last line of
// its section; a missing section is added at the end; deleting a key removes
// its line; erasing a section removes its header and all its lines. Lines the
// rules do not know (comments, garbage) are kept as they are and otherwise
// ignored. The first of two sections or keys of the same name is the one
// used.
//
// Works on the file's own bytes (Windows-1251): names and values passed in
// and out are bytes of that code page; the classes above convert. Not
// thread-safe; load, change and save it on one thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvista {

class TIniDocument {
 public:
  // Reads the file; a missing file gives an empty document. False (with the
  // system's error number in `error`) when the file exists but cannot be
  // read.
  static bool Load(const std::string& path, TIniDocument& doc, int* error = nullptr);
  static TIniDocument Parse(std::string_view bytes);

  // Writes the whole document to a new file beside `path` and moves it over
  // the old one, so a reader never meets half a file; the old file's mode and
  // owner are kept, and a path that is a symbolic link writes through to its
  // target. The new file is on the disk before it takes the name, and the
  // folder's entries after, so a power cut leaves the old file or the whole
  // new one; a staging file (FileReplacement.h) is left to its commit to
  // sync. False with the system's error number on failure.
  bool Save(const std::string& path, int* error = nullptr) const;
  std::string Serialize() const;

  std::optional<std::string> Value(std::string_view section, std::string_view key) const;
  void SetValue(std::string_view section, std::string_view key, std::string_view value);
  bool DeleteKey(std::string_view section, std::string_view key);
  bool EraseSection(std::string_view section);

  bool HasSection(std::string_view section) const;
  std::vector<std::string> SectionNames() const;
  // Key names of the section in file order (the first of equal names only).
  std::vector<std::string> KeyNames(std::string_view section) const;

  bool Modified() const { return m_modified; }

  // Names compared the way the files expect: Latin and Cyrillic letters of
  // the code page without regard to case.
  static bool SameName(std::string_view a, std::string_view b);
  // A value as read: trimmed, one pair of enclosing quotes removed.
  static std::string_view Unquote(std::string_view raw);

 private:
  enum class TKind { Other, Section, Key };
  struct TLine {
    std::string text;
    TKind kind = TKind::Other;
    std::string name;  // section or key name, trimmed
    size_t valueStart = 0;
  };

  static TLine Classify(std::string text);
  // Index of the section's header line, or npos.
  size_t FindSection(std::string_view section) const;
  // One past the last line of the section that starts at `header`.
  size_t SectionEnd(size_t header) const;
  size_t FindKey(size_t header, std::string_view key) const;

  std::vector<TLine> m_lines;
  bool m_modified = false;
};

}  // namespace norvista
