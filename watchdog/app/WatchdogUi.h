// Small pieces the watchdog's windows share: the recorder's process name
// (what the file chooser and the help point at), the program's icon, and
// opening the help, a folder or a web page with the desktop's handler.
//
// Qt user-interface thread only.
#pragma once

#include <QIcon>
#include <QString>

namespace norvista {

// The recorder's executable file name.
inline constexpr const char* kRecorderProcessName = "norvista";
// The help page, in the watchdog's program folder.
inline constexpr const char* kWatchdogHelpFile = "watchdog.html";

// The watchdog's icon: a shield, drawn so no picture file has to ship.
QIcon WatchdogIcon();

// Opens `folder`/watchdog.html in the desktop's browser; false when the
// desktop refused.
bool OpenWatchdogHelp(const QString& folder);
// Opens a folder (made first when missing) or a web address.
bool OpenFolder(const QString& folder);
bool OpenWebPage(const QString& address);

}  // namespace norvista
