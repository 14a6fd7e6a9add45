// Draws the rows of the camera list: selected rows with a blue border and a
// light blue fill, others in the window colours; the state icon and caption
// in the first column, the state icons of the connection, recording and
// motion columns, and the texts at their fixed offsets. Draws nothing while
// the program is closing.
//
// Qt user-interface thread only. Owned by the list view it draws for.
#pragma once

#include <QStyledItemDelegate>
#include <functional>

namespace norvista {

class TCameraListDelegate : public QStyledItemDelegate {
 public:
  static inline const QColor kSelectedBorder{51, 153, 255};
  static inline const QColor kSelectedFill{204, 230, 255};
  // Left offsets of an icon and of a text within a cell, and their top.
  static constexpr int kIconLeft = 5;
  static constexpr int kTextAfterIcon = 25;
  static constexpr int kTextLeft = 5;
  static constexpr int kTop = 1;

  // `closing` tells whether the program is closing.
  TCameraListDelegate(std::function<bool()> closing, QObject* parent);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // Whether the column draws a state icon before its text.
  static bool HasIcon(int column);

 private:
  std::function<bool()> m_closing;
};

}  // namespace norvista
