/*
 * Provides the window font, the drawn program picture, and opening of local or web addresses
 * through Qt's desktop services.
 */
#include "common/widgets/UiCommon.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

namespace norvista {

QFont SystemIconTitleFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  // Falls back to the application font when the system font has no family.
  if (font.family().isEmpty()) font = QApplication::font();
  return font;
}

QPixmap ProgramPicture(int size) {
  QPixmap picture(size, size);
  // The transparent fill lets the background show around the rounded body.
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  // Every coordinate is a fraction of `size`; at 96 pixels the lens is centred at (45.12, 51.84)
  // with radius 23.04.
  const qreal s = size;
  // Camera body with a lens in front.
  QPainterPath body;
  body.addRoundedRect(QRectF(s * 0.06, s * 0.26, s * 0.88, s * 0.56), s * 0.1, s * 0.1);
  p.fillPath(body, QColor(45, 62, 80));
  p.fillRect(QRectF(s * 0.62, s * 0.16, s * 0.2, s * 0.12), QColor(45, 62, 80));
  // With no pen set, the ellipses are filled without an outline.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(230, 236, 242));
  p.drawEllipse(QPointF(s * 0.47, s * 0.54), s * 0.24, s * 0.24);
  p.setBrush(QColor(51, 153, 255));
  p.drawEllipse(QPointF(s * 0.47, s * 0.54), s * 0.17, s * 0.17);
  p.setBrush(QColor(20, 40, 70));
  p.drawEllipse(QPointF(s * 0.47, s * 0.54), s * 0.08, s * 0.08);
  p.setBrush(QColor(220, 40, 40));
  p.drawEllipse(QPointF(s * 0.18, s * 0.36), s * 0.04, s * 0.04);
  return picture;
}

bool OpenWithDesktop(const QUrl& url) { return QDesktopServices::openUrl(url); }

// absoluteFilePath resolves a relative path against the current directory before the URL is made.
QUrl LocalUrl(const QString& path) { return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()); }

}  // namespace norvista
