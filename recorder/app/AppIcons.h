// The recorder's pictures, drawn in code: the camera list's icon set (one
// 16 x 16 picture per state slot) and the icons of the main window's
// commands, taken from the desktop's icon theme when it has them.
//
// Qt user-interface thread only (pixmaps need the GUI application).
#pragma once

#include <QIcon>
#include <QPixmap>

#include "recorder/app/MainCommands.h"

namespace norvista {

inline constexpr int kListIconSize = 16;

// The picture of an icon slot (see CameraTexts.h for which state uses which
// slot); an empty picture for slots no state uses.
const QPixmap& ListIcon(int slot);

QIcon CommandIcon(TCommandId id);
QIcon ProgramIcon();

}  // namespace norvista
