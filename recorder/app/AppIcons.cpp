/*
 * Draws the recorder's pictures with QPainter at run time: small state pictures for the camera
 * list, 24-pixel command icons and the multi-size program icon. The list pictures are made on the
 * first call to ListIcon and kept for the whole process. Command icons are built on each call,
 * preferring the desktop theme's icon and falling back to the drawn one. The helper painters all
 * draw on the 16-pixel grid of kListIconSize, and the command icons reuse them by scaling them up.
 */
#include "recorder/app/AppIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <array>

#include "common/widgets/UiCommon.h"

namespace norvista {
namespace {

const QColor kGrey(150, 150, 150);
const QColor kAmber(235, 170, 20);
const QColor kGreen(40, 170, 60);
const QColor kRed(215, 40, 40);
const QColor kBlue(51, 120, 220);

// A fully transparent square, so any area left unpainted shows the view's background.
QPixmap Blank(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  return pixmap;
}

// A small camera body in the colour of its state.
QPixmap CameraPicture(const QColor& colour) {
  QPixmap pixmap = Blank(kListIconSize);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  // The body spans x 1..11 and y 4..12; the lens trapezoid below joins its right edge and widens
  // to the grid's edge at x 15.
  p.drawRoundedRect(QRectF(1, 4, 10, 8), 1.5, 1.5);
  QPainterPath lens;
  lens.moveTo(11, 7);
  lens.lineTo(15, 4.5);
  lens.lineTo(15, 11.5);
  lens.lineTo(11, 9);
  lens.closeSubpath();
  p.drawPath(lens);
  return pixmap;
}

// A plug: two prongs and a body, in the colour of the connection.
QPixmap LinkPicture(const QColor& colour) {
  QPixmap pixmap = Blank(kListIconSize);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(colour.darker(130), 1));
  p.setBrush(colour);
  p.drawEllipse(QRectF(2, 2, 12, 12));
  // White strokes over the disc: two prongs above the centre and one stem below it.
  p.setPen(QPen(Qt::white, 1.6));
  p.drawLine(QPointF(6, 5), QPointF(6, 8));
  p.drawLine(QPointF(10, 5), QPointF(10, 8));
  p.drawLine(QPointF(8, 10), QPointF(8, 12));
  return pixmap;
}

// A round recording light: filled, or only a ring while waiting.
QPixmap RecordPicture(const QColor& colour, bool filled) {
  QPixmap pixmap = Blank(kListIconSize);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(colour, 2));
  // With filled false only the 2-pixel ring is drawn, and the centre stays transparent.
  p.setBrush(filled ? QBrush(colour) : QBrush(Qt::NoBrush));
  p.drawEllipse(QRectF(3, 3, 10, 10));
  return pixmap;
}

// A grid of segments, some lit.
QPixmap MotionPicture(const QColor& colour, bool lit) {
  QPixmap pixmap = Blank(kListIconSize);
  QPainter p(&pixmap);
  p.setPen(QPen(colour.darker(120), 1));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) {
      // Cells sit at a 5-pixel pitch (1, 6, 11), so the last 4-pixel cell ends at 15. When lit,
      // the cells with an even x + y (the four corners and the centre) take the colour and the
      // rest stay white.
      const bool on = lit && (x + y) % 2 == 0;
      p.setBrush(on ? QBrush(colour) : QBrush(Qt::white));
      p.drawRect(1 + x * 5, 1 + y * 5, 4, 4);
    }
  return pixmap;
}

std::array<QPixmap, 16> MakeListIcons() {
  std::array<QPixmap, 16> icons;
  // Every slot starts as a transparent blank, so slots 3, 7 and 9, which get no picture below,
  // still return a non-null pixmap.
  for (auto& icon : icons) icon = Blank(kListIconSize);
  icons[0] = CameraPicture(kGrey);
  icons[1] = CameraPicture(kAmber);
  icons[2] = CameraPicture(kGreen);
  icons[4] = LinkPicture(kGrey);
  icons[5] = LinkPicture(kAmber);
  icons[6] = LinkPicture(kGreen);
  icons[8] = RecordPicture(kRed, false);
  icons[10] = RecordPicture(kRed, true);
  icons[11] = RecordPicture(kAmber, true);
  icons[12] = RecordPicture(kGrey, false);
  icons[13] = MotionPicture(kRed, true);
  icons[14] = MotionPicture(kGreen, false);
  icons[15] = MotionPicture(kGrey, false);
  return icons;
}

QPixmap DrawnCommandIcon(TCommandId id) {
  constexpr int kSize = 24;
  QPixmap pixmap = Blank(kSize);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QPen thick(kBlue, 3, Qt::SolidLine, Qt::RoundCap);
  switch (id) {
    case TCommandId::AddCam:
      // The 16-pixel camera is scaled to 18 and moved down by 4, leaving the top right corner free
      // for the green plus, the amber stroke or the red cross drawn next.
      p.drawPixmap(0, 4, CameraPicture(kBlue).scaled(18, 18));
      p.setPen(QPen(kGreen, 3, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(18, 2, 18, 10);
      p.drawLine(14, 6, 22, 6);
      break;
    case TCommandId::EditCam:
      p.drawPixmap(0, 4, CameraPicture(kBlue).scaled(18, 18));
      p.setPen(QPen(kAmber.darker(120), 3, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(13, 11, 21, 3);
      break;
    case TCommandId::DeleteCam:
      p.drawPixmap(0, 4, CameraPicture(kBlue).scaled(18, 18));
      p.setPen(QPen(kRed, 3, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(15, 2, 22, 9);
      p.drawLine(22, 2, 15, 9);
      break;
    case TCommandId::Connect:
      p.drawPixmap(0, 0, LinkPicture(kGreen).scaled(kSize, kSize));
      break;
    case TCommandId::Record:
      p.drawPixmap(0, 0, RecordPicture(kRed, true).scaled(kSize, kSize));
      break;
    case TCommandId::Motion:
      p.drawPixmap(0, 0, MotionPicture(kRed, true).scaled(kSize, kSize));
      break;
    case TCommandId::ShowArchive: {
      p.setPen(QPen(kAmber.darker(140), 1));
      p.setBrush(kAmber);
      QPainterPath folder;
      folder.moveTo(2, 6);
      folder.lineTo(9, 6);
      folder.lineTo(11, 8);
      folder.lineTo(22, 8);
      folder.lineTo(22, 20);
      folder.lineTo(2, 20);
      folder.closeSubpath();
      p.drawPath(folder);
      break;
    }
    case TCommandId::ShowPlayer:
      p.setPen(Qt::NoPen);
      p.setBrush(kBlue);
      p.drawRoundedRect(QRectF(1, 4, 22, 16), 3, 3);
      p.setBrush(Qt::white);
      p.drawPolygon(QPolygonF({QPointF(9, 8), QPointF(17, 12), QPointF(9, 16)}));
      break;
    case TCommandId::Help:
      p.setPen(Qt::NoPen);
      p.setBrush(kBlue);
      p.drawEllipse(QRectF(2, 2, 20, 20));
      p.setPen(Qt::white);
      {
        QFont font = p.font();
        font.setBold(true);
        font.setPixelSize(15);
        p.setFont(font);
      }
      // The rectangle is the whole 24-pixel icon, so the mark is centred on the disc drawn at
      // 2..22.
      p.drawText(QRect(0, 0, kSize, kSize), Qt::AlignCenter, "?");
      break;
    // Commands without a drawing of their own get a plain blue ring; Settings, Exit and About are
    // among them. Those three have theme names, so the ring shows only when the theme lacks their
    // icons.
    default:
      p.setPen(thick);
      p.drawEllipse(QRectF(5, 5, 14, 14));
  }
  return pixmap;
}

const char* ThemeName(TCommandId id) {
  switch (id) {
    case TCommandId::AddCam:
      return "list-add";
    case TCommandId::EditCam:
      return "document-properties";
    case TCommandId::DeleteCam:
      return "edit-delete";
    case TCommandId::ShowArchive:
      return "folder-videos";
    case TCommandId::ShowPlayer:
      return "media-playback-start";
    case TCommandId::Connect:
      return "network-connect";
    case TCommandId::Record:
      return "media-record";
    case TCommandId::Help:
      return "help-contents";
    case TCommandId::Settings:
      return "preferences-system";
    case TCommandId::Exit:
      return "application-exit";
    case TCommandId::About:
      return "help-about";
    default:
      // An empty name makes CommandIcon skip the theme lookup, so Motion always uses its drawn
      // picture.
      return "";
  }
}

}  // namespace

const QPixmap& ListIcon(int slot) {
  // Made once and never freed: pixmaps must not outlive the application
  // object, which static objects would.
  static const auto* icons = new std::array<QPixmap, 16>(MakeListIcons());
  static const auto* none = new QPixmap();
  // Out-of-range slots get one shared null pixmap, which the list delegate skips when drawing.
  if (slot < 0 || slot >= static_cast<int>(icons->size())) return *none;
  return (*icons)[static_cast<std::size_t>(slot)];
}

QIcon CommandIcon(TCommandId id) {
  const QIcon drawn(DrawnCommandIcon(id));
  const char* theme = ThemeName(id);
  // QIcon::fromTheme returns the drawn icon when the current theme has no icon of that name.
  return theme[0] != '\0' ? QIcon::fromTheme(QString::fromLatin1(theme), drawn) : drawn;
}

QIcon ProgramIcon() {
  QIcon icon;
  // One pixmap per size, so QIcon can pick the nearest size for each use.
  for (int size : {16, 24, 32, 48, 64, 128}) icon.addPixmap(ProgramPicture(size));
  return icon;
}

}  // namespace norvista
