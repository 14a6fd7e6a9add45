// The camera model templates: the folder tree Templates/IPCams/, whose
// sub-folders are model
// groups (at any depth) and whose ".tpl" files are camera settings files
// (the .cam format, any key may be missing) that a new camera starts from.
// A folder named "images" (in any letter case) holds the models' photos,
// "<template name>.jpg"; it is never listed as a group.
//
// The templates are delivered beside the program (and, installed, in its
// data folder <prefix>/share/norvista); a program folder given on the command
// line or in NORVISTA_HOME may hold more of its own. The menu shows them all.
//
// Free functions, any thread; each call reads the folders afresh. Nothing
// is owned and no error is reported: what cannot be read is not listed.
#pragma once

#include <string>
#include <vector>

namespace norvista {

// Below the program folder, the program's own folder and its data folder.
inline constexpr const char* kTemplateFolder = "Templates/IPCams";
// The installed data folder, relative to the program's own folder.
inline constexpr const char* kInstalledDataFolder = "../share/norvista";
inline constexpr const char* kTemplateExt = ".tpl";
inline constexpr const char* kPhotoFolder = "images";

struct TTemplateEntry {
  // Stored with menu items as their kind; keep the values.
  enum TKind { Group = 1, Template = 2 };

  TKind kind = Template;
  // The entry's name without its last extension (folders too).
  std::string caption;
  // Full path of the folder or the template file.
  std::string path;
  // A group's entries.
  std::vector<TTemplateEntry> children;
};

// The tree below `folder`. Hidden entries (names beginning with "."), the
// photo folders and files whose extension is not exactly ".tpl" (letter case
// counts) are left out; folders and templates are mixed, sorted by name
// regardless of letter case. A missing folder gives an empty list, an empty
// group an empty list of children. A folder reached again through a link is
// not listed a second time, and the depth is bounded, so a link loop ends.
std::vector<TTemplateEntry> ScanTemplates(const std::string& folder);

// Where templates are looked for, in this order: below the program folder
// (`programFolder`), below the folder of the executable (`programDir`), and
// below the installed data folder beside it. Only existing folders, each
// once (the same folder reached by two names counts once).
std::vector<std::string> TemplateFolders(const std::string& programFolder, const std::string& programDir);

// The trees below every folder of `folders` laid into one: a group of the
// same name in a later folder adds its entries to the earlier group, a
// template whose file name is already listed at that place is left out (the
// program folder's own copy wins). Sorted as ScanTemplates sorts.
std::vector<TTemplateEntry> ScanTemplates(const std::vector<std::string>& folders);

// The photo of a template: "<name without extension>.jpg" in the "images"
// folder beside it (folder and file name compared regardless of letter
// case). Empty when there is none.
std::string TemplatePhoto(const std::string& templatePath);

}  // namespace norvista
