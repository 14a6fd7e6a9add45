/*
 * Reads the camera template folders into trees of TTemplateEntry. ListFolder gives one folder's
 * subfolders and regular files, sorted; Scan recurses through them, guarded by a set of canonical
 * paths and a depth bound; and the several-folder ScanTemplates merges the separate trees with
 * Merge. TemplateFolders picks the existing, distinct base folders, and TemplatePhoto finds a
 * photo through FindEntry's case-insensitive lookup. File-system calls report through error codes,
 * so an unreadable part gives fewer entries instead of an exception.
 */
#include "recorder/app/dialogs/ModelTemplates.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "common/FilesUtils.h"
#include "common/TextUtils.h"

namespace norvista {
namespace fs = std::filesystem;
namespace {

// Deeper trees than this are not read (a tree of model groups is shallow).
constexpr int kMaxDepth = 16;

struct TListed {
  std::string name;
  fs::path path;
  bool folder = false;
};

// Names regardless of letter case, then as they are.
bool NameBefore(const std::string& a, const std::string& b) {
  const std::string la = LowerCase(a);
  const std::string lb = LowerCase(b);
  // The tie-break fixes the order of names differing only in case: "Axis" before "axis", since 'A'
  // < 'a'.
  return la != lb ? la < lb : a < b;
}

// The folder's entries sorted by name regardless of letter case.
std::vector<TListed> ListFolder(const fs::path& folder) {
  std::vector<TListed> out;
  std::error_code ec;
  // Stepped with an error code: a folder that changes while it is read ends
  // the listing instead of throwing.
  for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    std::error_code typeError;
    // is_directory follows links, so a link to a folder is listed as a folder; anything neither
    // folder nor regular file is skipped.
    const bool folderEntry = entry.is_directory(typeError);
    const bool fileEntry = !folderEntry && entry.is_regular_file(typeError);
    if (!folderEntry && !fileEntry) continue;
    out.push_back({entry.path().filename().string(), entry.path(), folderEntry});
  }
  std::sort(out.begin(), out.end(), [](const TListed& a, const TListed& b) { return NameBefore(a.name, b.name); });
  return out;
}

void Scan(const fs::path& folder, int depth, std::set<fs::path>& visited, std::vector<TTemplateEntry>& out) {
  std::error_code ec;
  const fs::path real = fs::canonical(folder, ec);
  // Canonical paths resolve links, so a folder reached a second time by any route is skipped; the
  // top folder has depth 0 and recursion stops past 16.
  if (ec || depth > kMaxDepth || !visited.insert(real).second) return;
  for (const TListed& entry : ListFolder(folder)) {
    if (entry.name.empty() || entry.name[0] == '.') continue;
    // Compared without case, so a file named "images" is skipped too.
    if (SameText(entry.name, kPhotoFolder)) continue;
    if (entry.folder) {
      TTemplateEntry group;
      group.kind = TTemplateEntry::Group;
      group.caption = NameWithoutExt(entry.name);
      group.path = entry.path.string();
      // A group is kept even when it ends up empty.
      Scan(entry.path, depth + 1, visited, group.children);
      out.push_back(std::move(group));
    } else if (entry.path.extension() == kTemplateExt) {
      out.push_back({TTemplateEntry::Template, NameWithoutExt(entry.name), entry.path.string(), {}});
    }
  }
}

// The entry of `folder` named `name`, regardless of letter case, an exact
// match first; empty when none.
fs::path FindEntry(const fs::path& folder, const std::string& name, bool wantFolder) {
  std::error_code ec;
  const fs::path exact = folder / name;
  // The exact name is tried first; only when it is absent is the folder listed and compared
  // without case, the first match in sorted order winning.
  if (wantFolder ? fs::is_directory(exact, ec) : fs::is_regular_file(exact, ec)) return exact;
  for (const TListed& entry : ListFolder(folder)) {
    if (entry.folder == wantFolder && SameText(entry.name, name)) return entry.path;
  }
  return {};
}

std::string FileName(const TTemplateEntry& entry) { return fs::path(entry.path).filename().string(); }

// Lays `more` into `into` (see ScanTemplates of several folders).
void Merge(std::vector<TTemplateEntry>& into, std::vector<TTemplateEntry> more) {
  for (TTemplateEntry& entry : more) {
    // Entries are matched by kind plus file name, not by caption.
    const std::string name = FileName(entry);
    const auto same = std::find_if(
        into.begin(), into.end(), [&](const TTemplateEntry& e) { return e.kind == entry.kind && FileName(e) == name; });
    if (same == into.end()) {
      // A template already present at this place keeps the earlier folder's copy; a later one is
      // dropped.
      into.push_back(std::move(entry));
    } else if (entry.kind == TTemplateEntry::Group) {
      Merge(same->children, std::move(entry.children));
    }
  }
  // The stable sort keeps entries from earlier folders ahead of later ones with an equal name.
  std::stable_sort(into.begin(), into.end(), [](const TTemplateEntry& a, const TTemplateEntry& b) {
    return NameBefore(FileName(a), FileName(b));
  });
}

}  // namespace

std::vector<std::string> TemplateFolders(const std::string& programFolder, const std::string& programDir) {
  std::vector<std::string> out;
  std::vector<fs::path> seen;
  const auto add = [&](const fs::path& base) {
    if (base.empty()) return;
    const fs::path folder = base / kTemplateFolder;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return;
    const fs::path real = fs::canonical(folder, ec);
    // Two names for one folder collapse to the first one added.
    if (ec || std::find(seen.begin(), seen.end(), real) != seen.end()) return;
    seen.push_back(real);
    // A programDir of "/opt/x/bin" yields "/opt/x/share/norvista/Templates/IPCams" after
    // normalising the "..".
    out.push_back(folder.lexically_normal().string());
  };
  add(programFolder);
  add(programDir);
  // Without this check an empty programDir would give a path relative to the working folder.
  if (!programDir.empty()) add(fs::path(programDir) / kInstalledDataFolder);
  return out;
}

std::vector<TTemplateEntry> ScanTemplates(const std::vector<std::string>& folders) {
  std::vector<TTemplateEntry> out;
  // Each folder is scanned with its own set of visited folders.
  for (const std::string& folder : folders) Merge(out, ScanTemplates(folder));
  return out;
}

std::vector<TTemplateEntry> ScanTemplates(const std::string& folder) {
  std::vector<TTemplateEntry> out;
  std::set<fs::path> visited;
  std::error_code ec;
  if (fs::is_directory(folder, ec)) Scan(folder, 0, visited, out);
  return out;
}

std::string TemplatePhoto(const std::string& templatePath) {
  const fs::path path(templatePath);
  const fs::path images = FindEntry(path.parent_path(), kPhotoFolder, true);
  // No "images" folder beside the template: no photo.
  if (images.empty()) return {};
  return FindEntry(images, NameWithoutExt(templatePath) + ".jpg", false).string();
}

}  // namespace norvista
