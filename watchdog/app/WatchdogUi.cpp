/*
 * Provides small helpers for the watchdog windows: an icon drawn in code at several sizes, and
 * three openers for the help page, a folder and a web address. The openers go through the
 * desktop's default handlers and return whether opening was reported to succeed.
 */
#include "watchdog/app/WatchdogUi.h"

#include <QColor>
#include <QDesktopServices>
#include <QDir>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QUrl>

namespace norvista {

QIcon WatchdogIcon() {
  QIcon icon;
  // Each size is drawn separately rather than scaled. All coordinates are fractions of the size,
  // so at size 32 the shield's top point is (16, 1.28).
  for (const int size : {16, 22, 32, 48, 64}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    QPainterPath shield;
    shield.moveTo(s * 0.5, s * 0.04);
    shield.lineTo(s * 0.9, s * 0.18);
    shield.cubicTo(s * 0.9, s * 0.6, s * 0.72, s * 0.84, s * 0.5, s * 0.96);
    shield.cubicTo(s * 0.28, s * 0.84, s * 0.1, s * 0.6, s * 0.1, s * 0.18);
    shield.closeSubpath();
    // The outline is s/24 wide but at least 1, so it is 1 at size 16 and 2 at size 48.
    painter.setPen(QPen(QColor(20, 60, 120), std::max(1.0, s / 24)));
    painter.setBrush(QColor(40, 110, 200));
    painter.drawPath(shield);
    // A tick: the watched program is fine.
    QPainterPath tick;
    tick.moveTo(s * 0.3, s * 0.5);
    tick.lineTo(s * 0.45, s * 0.66);
    tick.lineTo(s * 0.72, s * 0.34);
    // The tick is s/10 wide but at least 1.5, so it is 1.6 at size 16.
    painter.setPen(QPen(Qt::white, std::max(1.5, s / 10), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(tick);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

bool OpenWatchdogHelp(const QString& folder) {
  return QDesktopServices::openUrl(QUrl::fromLocalFile(folder + QLatin1Char('/') + QLatin1String(kWatchdogHelpFile)));
}

bool OpenFolder(const QString& folder) {
  // Creates the folder first so that opening a folder that does not exist yet still shows it. The
  // result of mkpath is not checked.
  QDir().mkpath(folder);
  return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

bool OpenWebPage(const QString& address) { return QDesktopServices::openUrl(QUrl(address)); }

}  // namespace norvista
