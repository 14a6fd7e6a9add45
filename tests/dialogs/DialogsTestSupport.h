// What the dialog tests share: dragging on the plan grid, and reading values
// back from the settings files the dialogs write.
#pragma once

#include <gtest/gtest.h>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPoint>
#include <QTest>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/IniFile.h"
#include "recorder/app/dialogs/DVRShedulerBar.h"
#include "tests/support/QtTestApp.h"

namespace norvista::testing {

// The two ways a dialog that is already open is shown again: minimised and
// restored from the task bar, or hidden and shown.
inline std::vector<std::pair<const char*, std::function<void()>>> ShownAgainWays(QWidget* dialog) {
  return {
      {"minimised and restored", [dialog] { dialog->showMinimized(), dialog->showNormal(); }},
      {"hidden and shown", [dialog] { dialog->hide(), dialog->show(); }},
  };
}

// Types `text` into `w` one key at a time, as a keyboard on a Russian
// layout sends it: each key event carries its character, and its key code is
// the upper-case letter (Cyrillic ones too). QTest's key clicks take ASCII
// only.
inline void TypeText(QWidget* w, const QString& text) {
  for (const QChar ch : text) {
    const int key = ch.toUpper().unicode();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(w, &release);
  }
}

// Presses the left button at `from`, moves through `via` and releases at
// `to`, as a user's drag does.
inline void Drag(QWidget* w, QPoint from, const std::vector<QPoint>& via, QPoint to) {
  QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
  for (const QPoint& p : via) {
    QMouseEvent move(QEvent::MouseMove, p, w->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
  }
  QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, to);
}

// A point on the grid of the dialog's size (477 x 182: cells of 19 pixels,
// rows of 23, headers of 20): `hours` from midnight on `day` (1 = Monday),
// in the middle of the row.
inline QPoint GridPoint(double hours, int day) {
  return QPoint(20 + static_cast<int>(hours * 19), 20 + (day - 1) * 23 + 11);
}

// An item of the plan, its times in hours (to the millisecond: the times
// come from pixels).
inline ::testing::AssertionResult ItemIs(const TShedulerItem& item, int day, double startHours, double endHours,
                                         TJobType job) {
  const auto near = [](TDateTime a, double hours) { return std::abs(a * 24 - hours) < 1e-6; };
  if (item.day == day && near(item.start, startHours) && near(item.end, endHours) && item.job == job) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "item " << item.Text() << ", expected day " << day << " " << startHours
                                       << "h-" << endHours << "h job " << job;
}

inline std::string IniValue(const std::string& path, const char* section, const char* key) {
  return TIniFile(path).ReadString(section, key, "<missing>");
}

}  // namespace norvista::testing
