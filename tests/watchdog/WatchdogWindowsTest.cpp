// The watchdog's windows under Qt's offscreen platform: the settings dialog
// filled from the settings, its enable rules, its checks in order (error
// box, focus, dialog kept open) and what "ОК" stores; the main window's
// start, settings change and exit with the lines they log and the file they
// write.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <chrono>
#include <thread>

#include "common/Codepage.h"
#include "common/DateTime.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempHome.h"
#include "tests/watchdog/FakeWatchdogSystem.h"
#include "watchdog/app/MainForm.h"
#include "watchdog/app/SettingsForm.h"

namespace norvista {
namespace {

using testing::PumpUntil;
using testing::TFakeSystem;
using testing::TTempHome;

// The child is looked up by object name. A missing one records a non-fatal failure that names it,
// and null is returned.
template <typename T>
T* Find(QWidget& parent, const char* name) {
  T* widget = parent.findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

// This records what the message box said, if one appeared during the press.
struct TErrorBox {
  bool shown = false;
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Presses "ОК" and closes the error box it may show, noting what it said.
TErrorBox PressOk(TfrmSettings& dialog) {
  // The click may open a modal box that blocks until closed. The 5 ms timer fires inside that
  // box's event loop, records the active modal QMessageBox and accepts it, so click returns. After
  // 2000 looks, roughly 10 s, the timer stops itself. It is destroyed when the function returns.
  TErrorBox seen;
  QTimer watcher;
  int looks = 0;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      seen = {true, box->windowTitle(), box->text(), box->icon()};
      box->accept();
    }
    if (++looks > 2000) watcher.stop();
  });
  watcher.start(5);
  Find<QPushButton>(dialog, "btnOK")->click();
  return seen;
}

// The temporary home's path is converted for the dialog's folder argument.
QString Folder(const TTempHome& home) { return QString::fromStdString(home.Path()); }

// Settings whose program file exists, so "ОК" can pass.
TWatchdogSettings Valid(const TTempHome& home) {
  // A small shell script is written so the path names an existing file.
  home.WriteFile("norvista", "#!/bin/sh\n");
  TWatchdogSettings s;
  s.path = home / "norvista";
  s.windowName = "Velmora Norvista";
  s.procName = "norvista";
  return s;
}

TEST(WatchdogSettingsDialog, ShowsEveryValueOfTheSettings) {
  testing::TestApp<QApplication>();
  TTempHome home;
  TWatchdogSettings s = Valid(home);
  s.log = false;
  s.checkInterval = 15500;
  s.restartCompIfNotResponding = true;
  s.computerNotRespondingCount = 7;
  s.restartCompIfMaxCpuUsage = true;
  s.maxCpuUsage = 90;
  s.maxCpuUsageCount = 3;
  s.periodicalRestartProgram = true;
  s.periodicalRestartType = prtEveryDayOfWeek;
  s.everyDayOfWeek = 4;
  TfrmSettings dialog(s, Folder(home));

  EXPECT_EQ(dialog.windowTitle(), "Настройки Watchdog");
  EXPECT_FALSE(Find<QCheckBox>(dialog, "chkbxLog")->isChecked());
  // 15500 ms is shown as 15 seconds: the partial second is dropped, not rounded up.
  EXPECT_EQ(Find<QSpinBox>(dialog, "spnedtInterval")->value(), 15);
  EXPECT_EQ(Find<QLineEdit>(dialog, "edtPath")->text().toStdString(), s.path);
  EXPECT_EQ(Find<QLineEdit>(dialog, "edtWindowName")->text(), "Velmora Norvista");
  EXPECT_FALSE(Find<QCheckBox>(dialog, "chkbxRestartProgram")->isChecked());
  EXPECT_TRUE(Find<QCheckBox>(dialog, "chkbxRestartComp")->isChecked());
  EXPECT_EQ(Find<QSpinBox>(dialog, "spnedtCompCount")->value(), 7);
  EXPECT_TRUE(Find<QCheckBox>(dialog, "chkbxMaxCpu")->isChecked());
  // Only restartCompIfMaxCpuUsage is set, yet the load box is ticked and its target shows the
  // computer.
  EXPECT_EQ(Find<QComboBox>(dialog, "cmbbxMaxCpuTarget")->currentText(), "Компьютер");
  EXPECT_EQ(Find<QSpinBox>(dialog, "spnedtMaxCpu")->value(), 90);
  EXPECT_TRUE(Find<QCheckBox>(dialog, "chkbxPeriodical")->isChecked());
  EXPECT_EQ(Find<QComboBox>(dialog, "cmbbxPeriodicalTarget")->currentText(), "Программу");
  EXPECT_TRUE(Find<QRadioButton>(dialog, "rdbtnEveryDayOfWeek")->isChecked());
  // everyDayOfWeek 4 shows as Friday, because 0 stands for Monday.
  EXPECT_EQ(Find<QComboBox>(dialog, "cmbbxEveryDayOfWeek")->currentText(), "Пятница");
  // Hints as the user sees them.
  EXPECT_EQ(Find<QSpinBox>(dialog, "spnedtInterval")->toolTip(),
            "Интервалы времени через которые производится проверка состояния\nконтролируемой программы");
  EXPECT_EQ(Find<QPushButton>(dialog, "btnBrowse")->toolTip(), "Выбор файла");
  EXPECT_EQ(Find<QPushButton>(dialog, "btnOK")->text(), "ОК");
}

// Each number field offers its setting's range; a stored number beyond it
// shows the nearest end (in seconds for the check interval).
TEST(WatchdogSettingsDialog, NumberFieldsOfferTheirRangesAndShowStoredNumbersWithinThem) {
  testing::TestApp<QApplication>();
  TTempHome home;
  TWatchdogSettings s = Valid(home);
  // The out-of-range values used are 900000 ms (900 s), a count of 0, a load of 250 and day 40.
  // Each is shown clamped to the nearest end of its field's range.
  s.checkInterval = 900000;
  s.programNotRespondingCount = 0;
  s.maxCpuUsage = 250;
  s.everyDayOfMonth = 40;
  TfrmSettings dialog(s, Folder(home));
  struct TCase {
    const char* name;
    int min, max, shown;
  };
  const TCase cases[] = {
      {"spnedtInterval", 1, 600, 600}, {"spnedtProgramCount", 1, 1000, 1},   {"spnedtCompCount", 1, 1000, 20},
      {"spnedtMaxCpu", 1, 100, 100},   {"spnedtMaxCpuCount", 1, 1000, 20},   {"spnedtEveryHour", 1, 1000, 24},
      {"spnedtEveryDay", 1, 1000, 1},  {"spnedtEveryDayOfMonth", 1, 31, 31},
  };
  for (const TCase& c : cases) {
    const QSpinBox* box = Find<QSpinBox>(dialog, c.name);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->minimum(), c.min) << c.name;
    EXPECT_EQ(box->maximum(), c.max) << c.name;
    EXPECT_EQ(box->value(), c.shown) << c.name;
  }
}

TEST(WatchdogSettingsDialog, ControlsOfAnUntickedBoxAreDisabledAndOnlyTheChosenOptionsFieldIsOn) {
  testing::TestApp<QApplication>();
  TTempHome home;
  TfrmSettings dialog(Valid(home), Folder(home));
  auto enabled = [&](const char* name) { return Find<QWidget>(dialog, name)->isEnabled(); };

  // A new file: every rule off.
  for (const char* name :
       {"spnedtProgramCount", "lblProgramCount", "spnedtCompCount", "lblCompCount", "cmbbxMaxCpuTarget", "lblMaxCpuIf",
        "spnedtMaxCpu", "lblMaxCpuFor", "spnedtMaxCpuCount", "lblMaxCpuCount", "cmbbxPeriodicalTarget",
        "rdbtnEveryHour", "spnedtEveryHour", "rdbtnEveryDayOfMonth", "spnedtEveryDayOfMonth", "lblEveryDayOfMonth"})
    EXPECT_FALSE(enabled(name)) << name;

  // Ticking one rule's box enables only that rule's controls. The reboot count stays disabled.
  Find<QCheckBox>(dialog, "chkbxRestartProgram")->setChecked(true);
  EXPECT_TRUE(enabled("spnedtProgramCount"));
  EXPECT_TRUE(enabled("lblProgramCount"));
  EXPECT_FALSE(enabled("spnedtCompCount"));
  Find<QCheckBox>(dialog, "chkbxMaxCpu")->setChecked(true);
  for (const char* name : {"cmbbxMaxCpuTarget", "spnedtMaxCpu", "spnedtMaxCpuCount", "lblMaxCpuCount"})
    EXPECT_TRUE(enabled(name)) << name;

  Find<QCheckBox>(dialog, "chkbxPeriodical")->setChecked(true);
  struct TOption {
    const char* button;
    const char* field;
  };
  const std::vector<TOption> options = {{"rdbtnEveryHour", "spnedtEveryHour"},
                                        {"rdbtnEveryDay", "spnedtEveryDay"},
                                        {"rdbtnEveryDayOfWeek", "cmbbxEveryDayOfWeek"},
                                        {"rdbtnEveryDayOfMonth", "spnedtEveryDayOfMonth"}};
  // Each click on an option's radio button enables that option's field alone, while all four
  // buttons stay enabled as long as the periodic box is ticked.
  for (const TOption& chosen : options) {
    Find<QRadioButton>(dialog, chosen.button)->click();
    EXPECT_TRUE(enabled("cmbbxPeriodicalTarget"));
    for (const TOption& other : options) {
      EXPECT_TRUE(enabled(other.button));
      EXPECT_EQ(enabled(other.field), other.field == chosen.field) << chosen.button << " " << other.field;
    }
  }
  // Unticking the periodic box disables every option button and every option field.
  Find<QCheckBox>(dialog, "chkbxPeriodical")->setChecked(false);
  for (const TOption& option : options) {
    EXPECT_FALSE(enabled(option.button));
    EXPECT_FALSE(enabled(option.field));
  }
}

TEST(WatchdogSettingsDialog, TheFirstFailingCheckShowsItsErrorFocusesItsFieldAndKeepsTheDialog) {
  testing::TestApp<QApplication>();
  TTempHome home;
  const TWatchdogSettings valid = Valid(home);
  struct TCase {
    std::string path;
    std::string title;
    std::string process;
    const char* message;
    const char* field;
  };
  // The checks run path, then title, then process name. The first failing one decides the message
  // and the focused field. Whitespace is trimmed first, so "   " counts as empty and a padded
  // valid path passes. A folder fails the existence check just like a missing file.
  const std::vector<TCase> cases = {
      {"   ", "", "", "Не указан путь к исполняемому файлу!", "edtPath"},
      {home / "missing", "", "", "Указанный файл не существует!", "edtPath"},
      {home.Path(), "Velmora Norvista", "norvista", "Указанный файл не существует!", "edtPath"},  // a folder
      {" " + valid.path + " ", "  ", "", "Не указан заголовок окна программы!", "edtWindowName"},
      {valid.path, "Velmora Norvista", " ", "Не указано имя процесса программы!", "edtProcName"},
  };
  for (const TCase& c : cases) {
    TfrmSettings dialog(TWatchdogSettings(), Folder(home));
    // The dialog is shown so that its visibility after the failed press and its focus widget can
    // be checked.
    dialog.show();
    Find<QLineEdit>(dialog, "edtPath")->setText(QString::fromStdString(c.path));
    Find<QLineEdit>(dialog, "edtWindowName")->setText(QString::fromStdString(c.title));
    Find<QLineEdit>(dialog, "edtProcName")->setText(QString::fromStdString(c.process));
    Find<QCheckBox>(dialog, "chkbxLog")->setChecked(false);

    const TErrorBox box = PressOk(dialog);
    EXPECT_TRUE(box.shown) << c.message;
    EXPECT_EQ(box.title, "Ошибка");
    EXPECT_EQ(box.text.toStdString(), c.message);
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    ASSERT_NE(dialog.focusWidget(), nullptr);
    EXPECT_EQ(dialog.focusWidget()->objectName().toStdString(), c.field);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    // Nothing is stored before every check passed.
    EXPECT_EQ(dialog.Settings(), TWatchdogSettings());
  }
}

TEST(WatchdogSettingsDialog, OkStoresTheControlsAndKeepsTheLoadLimitOfAnUntickedBox) {
  testing::TestApp<QApplication>();
  TTempHome home;
  TWatchdogSettings s = Valid(home);
  s.checkInterval = 15500;
  s.maxCpuUsage = 77;
  s.maxCpuUsageCount = 9;
  s.restartProgramIfMaxCpuUsage = true;
  s.rebootCommand = "/usr/local/bin/reboot-now";
  TfrmSettings dialog(s, Folder(home));
  // The padded path and title are stored trimmed, which is why the expected settings keep the
  // unpadded values from s.
  Find<QLineEdit>(dialog, "edtPath")->setText(QString::fromStdString("  " + s.path + " "));
  Find<QLineEdit>(dialog, "edtWindowName")->setText(" Velmora Norvista ");
  // The load rule off: its numbers changed on screen but not stored.
  Find<QSpinBox>(dialog, "spnedtMaxCpu")->setValue(50);
  Find<QCheckBox>(dialog, "chkbxMaxCpu")->setChecked(false);
  Find<QCheckBox>(dialog, "chkbxRestartProgram")->setChecked(true);
  Find<QSpinBox>(dialog, "spnedtProgramCount")->setValue(5);
  Find<QCheckBox>(dialog, "chkbxPeriodical")->setChecked(true);
  // Target index 1 is the computer, so periodicalRestartComp is stored true and
  // periodicalRestartProgram false.
  Find<QComboBox>(dialog, "cmbbxPeriodicalTarget")->setCurrentIndex(1);
  Find<QRadioButton>(dialog, "rdbtnEveryDayOfWeek")->click();
  Find<QComboBox>(dialog, "cmbbxEveryDayOfWeek")->setCurrentText("Вторник");

  const TErrorBox box = PressOk(dialog);
  EXPECT_FALSE(box.shown) << box.text.toStdString();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  TWatchdogSettings expected = s;
  // 15500 ms came in and was shown as 15 seconds, so 15000 is stored.
  expected.checkInterval = 15000;
  expected.restartProgramIfNotResponding = true;
  expected.programNotRespondingCount = 5;
  expected.restartProgramIfMaxCpuUsage = false;
  expected.restartCompIfMaxCpuUsage = false;
  expected.periodicalRestartProgram = false;
  expected.periodicalRestartComp = true;
  expected.periodicalRestartType = prtEveryDayOfWeek;
  // rebootCommand has no control on the dialog and is stored unchanged from the settings passed
  // in.
  expected.everyDayOfWeek = 1;
  EXPECT_EQ(dialog.Settings(), expected);
}

TEST(WatchdogSettingsDialog, CancelKeepsTheSettings) {
  testing::TestApp<QApplication>();
  TTempHome home;
  const TWatchdogSettings s = Valid(home);
  TfrmSettings dialog(s, Folder(home));
  // The edit is discarded, and Settings returns exactly what the constructor received.
  Find<QLineEdit>(dialog, "edtProcName")->setText("other");
  Find<QPushButton>(dialog, "btnCancel")->click();
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_EQ(dialog.Settings(), s);
}

TEST(WatchdogSettingsDialog, ChoosingTheRecorderFillsItsProcessAndTitleWhenEmpty) {
  testing::TestApp<QApplication>();
  TTempHome home;
  TfrmSettings dialog(TWatchdogSettings(), Folder(home));
  // For a file named norvista, the process name comes from the file name and the window title is
  // filled too.
  dialog.SetProgramFile(QString::fromStdString(home / "norvista"));
  EXPECT_EQ(Find<QLineEdit>(dialog, "edtPath")->text().toStdString(), home / "norvista");
  EXPECT_EQ(Find<QLineEdit>(dialog, "edtProcName")->text(), "norvista");
  EXPECT_EQ(Find<QLineEdit>(dialog, "edtWindowName")->text(), "Velmora Norvista");

  // Another program: its name, no title; fields already filled stay.
  TfrmSettings other(TWatchdogSettings(), Folder(home));
  other.SetProgramFile("/opt/tools/encoder");
  EXPECT_EQ(Find<QLineEdit>(other, "edtProcName")->text(), "encoder");
  EXPECT_EQ(Find<QLineEdit>(other, "edtWindowName")->text(), "");
  // The process name is already filled, so a later choice leaves it as it is.
  other.SetProgramFile(QString::fromStdString(home / "norvista"));
  EXPECT_EQ(Find<QLineEdit>(other, "edtProcName")->text(), "encoder");
}

// A fixed midday keeps the log file's name and its time stamps predictable.
TDateTime Noon() { return EncodeDateTime({2025, 3, 15}, {12, 0, 0, 0}); }

TEST(WatchdogMainWindow, StartsInTheTrayLogsAndAppliesConfirmedSettings) {
  testing::TestApp<QApplication>();
  TTempHome home;
  TManualClock clock(Noon());
  TFakeSystem system;
  std::vector<std::string> applied;
  // With no settings file in the home folder, Start runs on default settings. Hence the reboot
  // command "systemctl reboot" and the 10000 ms check period.
  TfrmMain frm(QString::fromStdString(home.Path()), clock, system);
  frm.OnSettingsApplied = [&](const TWatchdogSettings& s) { applied.push_back(s.rebootCommand); };
  frm.Start([] { return 0.5; });

  // Log lines go to a per-day file named day.month.year under WatchdogLog. Each line is "hh:mm:ss
  // - text" and ends in CR LF.
  const std::string logFile = home / "WatchdogLog/15.03.2025.log";
  EXPECT_FALSE(frm.isVisible());
  EXPECT_EQ(frm.windowTitle(), "Watchdog");
  EXPECT_EQ(testing::ReadWholeFile(logFile), "12:00:00 - Watchdog started\r\n");
  EXPECT_EQ(applied, std::vector<std::string>{"systemctl reboot"});
  EXPECT_TRUE(frm.CheckTimer()->isActive());
  EXPECT_EQ(frm.CheckTimer()->interval(), 10000);

  // Counters run up, then the dialog is confirmed.
  system.processExists = false;
  // The default settings have an empty process name, so this failure logs "Process  not found!"
  // with two spaces.
  frm.Monitor().tmrMainTimer();
  EXPECT_EQ(frm.Monitor().FailureCount(), 1);
  clock.AdvanceSeconds(5);
  TWatchdogSettings s = Valid(home);
  s.checkInterval = 5;  // a period short enough to see the timer check
  s.rebootCommand = "/usr/local/bin/fake-reboot";
  // ApplySettings writes watchdog.ini, logs "Settings changed", resets the monitor's counters and
  // reference time to the clock, and passes the settings to OnSettingsApplied.
  frm.ApplySettings(s);
  EXPECT_EQ(ReadWatchdogSettings(home / "watchdog.ini"), s);
  EXPECT_EQ(testing::ReadWholeFile(logFile),
            "12:00:00 - Watchdog started\r\n12:00:00 - Process  not found!\r\n12:00:05 - Settings changed\r\n");
  EXPECT_EQ(frm.Monitor().FailureCount(), 0);
  EXPECT_EQ(DateTimeToMSecs(frm.Monitor().ReferenceTime()), DateTimeToMSecs(clock.Now()));
  EXPECT_EQ(applied.back(), "/usr/local/bin/fake-reboot");

  // The check timer now runs the checks.
  system.calls.clear();
  system.processExists = true;
  // The 5 ms check period lets the real timer fire while PumpUntil processes events.
  EXPECT_TRUE(PumpUntil([&] { return !system.calls.empty(); }));
  EXPECT_EQ(system.calls.front(), "exists norvista");

  s.checkInterval = 0;
  // A check interval of 0 stops the check timer rather than running it continuously.
  frm.ApplySettings(s);
  EXPECT_FALSE(frm.CheckTimer()->isActive());

  // Logging off: not even the change is written.
  const std::string before = testing::ReadWholeFile(logFile);
  s.log = false;
  frm.ApplySettings(s);
  EXPECT_FALSE(frm.Log().Logging());
  EXPECT_EQ(testing::ReadWholeFile(logFile), before);
}

TEST(WatchdogMainWindow, ClosingOrMinimisingHidesAndExitLogsTheStop) {
  testing::TestApp<QApplication>();
  TTempHome home;
  TManualClock clock(Noon());
  TFakeSystem system;
  TfrmMain frm(QString::fromStdString(home.Path()), clock, system);
  frm.Start([] { return 0.5; });
  // Close and minimise only hide the window. The check timer keeps running while it sits in the
  // tray.
  frm.ShowFromTray();
  EXPECT_TRUE(frm.isVisible());
  frm.close();
  EXPECT_FALSE(frm.isVisible());
  frm.ShowFromTray();
  frm.showMinimized();
  EXPECT_TRUE(PumpUntil([&] { return !frm.isVisible(); }));
  EXPECT_TRUE(frm.CheckTimer()->isActive());

  // Exit stops the check timer and logs "Watchdog stopped", with the clock's unchanged time.
  frm.Exit();
  EXPECT_FALSE(frm.CheckTimer()->isActive());
  EXPECT_EQ(testing::ReadWholeFile(home / "WatchdogLog/15.03.2025.log"),
            "12:00:00 - Watchdog started\r\n12:00:00 - Watchdog stopped\r\n");
}

}  // namespace
}  // namespace norvista
