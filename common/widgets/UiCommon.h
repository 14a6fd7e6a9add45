// Small pieces every window of both programs uses: the system's font for
// window texts, the program's picture, and opening a document, folder or web
// page with the desktop's handler.
//
// Qt user-interface thread only.
#pragma once

#include <QFont>
#include <QPixmap>
#include <QString>
#include <QUrl>

namespace norvista {

// The font of window titles and icon texts, else the general font.
QFont SystemIconTitleFont();

// The program's picture (a camera lens), `size` pixels square.
QPixmap ProgramPicture(int size);

// Opens a file, folder or web address with the desktop's handler; false when
// the desktop refused.
bool OpenWithDesktop(const QUrl& url);

// The URL of a local file or folder.
QUrl LocalUrl(const QString& path);

}  // namespace norvista
