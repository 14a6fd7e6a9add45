/*
 * Paints the camera list's cells by hand: a selection fill with one border around the whole row, a
 * state picture in the camera, connection, recording and motion columns, and the cell text elided
 * to fit. The icon comes from the model's kIconSlotRole value through ListIcon. The closing
 * callback given at construction stops all painting whenever it returns true.
 */
#include "recorder/app/CameraListDelegate.h"

#include <QPainter>

#include "recorder/app/AppIcons.h"
#include "recorder/app/CameraListModel.h"
#include "recorder/app/CameraTexts.h"

namespace norvista {

TCameraListDelegate::TCameraListDelegate(std::function<bool()> closing, QObject* parent)
    : QStyledItemDelegate(parent), m_closing(std::move(closing)) {}

bool TCameraListDelegate::HasIcon(int column) {
  return column == kColCamera || column == kColConnection || column == kColRecording || column == kColMotion;
}

void TCameraListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // This check comes before the painter or the model is touched, so nothing is drawn, not even the
  // background.
  if (m_closing && m_closing()) return;
  const QRect cell = option.rect;
  const bool selected = option.state & QStyle::State_Selected;
  painter->save();
  QColor text = option.palette.color(QPalette::Text);
  if (selected) {
    painter->fillRect(cell, kSelectedFill);
    // One border around the whole row: top and bottom of every cell, the
    // sides at the first and the last column.
    painter->setPen(kSelectedBorder);
    painter->drawLine(cell.topLeft(), cell.topRight());
    painter->drawLine(cell.bottomLeft(), cell.bottomRight());
    if (index.column() == 0) painter->drawLine(cell.topLeft(), cell.bottomLeft());
    if (index.column() == index.model()->columnCount() - 1) painter->drawLine(cell.topRight(), cell.bottomRight());
  } else {
    painter->fillRect(cell, option.palette.color(QPalette::Base));
  }
  int textLeft = kTextLeft;
  if (HasIcon(index.column())) {
    // A slot outside ListIcon's range yields a null pixmap, which is skipped. The text still
    // starts after the icon gap, so the columns stay aligned.
    const int slot = index.data(TCameraListModel::kIconSlotRole).toInt();
    const QPixmap& icon = ListIcon(slot);
    if (!icon.isNull()) painter->drawPixmap(cell.left() + kIconLeft, cell.top() + kTop, icon);
    textLeft = kTextAfterIcon;
  }
  painter->setPen(text);
  painter->setFont(option.font);
  // The width is clamped at zero, so a column narrower than the text offset gives an empty
  // rectangle rather than a negative one.
  const QRect textRect(cell.left() + textLeft, cell.top() + kTop, std::max(0, cell.width() - textLeft),
                       cell.height() - kTop);
  const QString label = option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, textRect.width());
  painter->drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, label);
  painter->restore();
}

QSize TCameraListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QString label = index.data().toString();
  const int left = HasIcon(index.column()) ? kTextAfterIcon : kTextLeft;
  // The height fits the 16-pixel icon or the font's line, whichever is larger, each with its top
  // gap; the width adds 8 pixels of slack after the text.
  const int height = std::max(kListIconSize + 2 * kTop + 1, option.fontMetrics.height() + 2 * kTop + 2);
  return {left + option.fontMetrics.horizontalAdvance(label) + 8, height};
}

}  // namespace norvista
