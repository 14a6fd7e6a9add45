// The program settings dialog "Настройка": starting with the desktop session
// (the autostart entry), starting the watchdog program, and starting hidden
// in the notification area. "Сохранить" stores all three at once; an error
// while storing is reported and the dialog stays open.
//
// Qt user-interface thread only. Made per use, shown modally, destroyed
// afterwards. Borrows the process's program settings, which it changes on
// saving.
#pragma once

#include <QDialog>
#include <functional>
#include <string>

#include "recorder/app/ProgramSettings.h"

class QCheckBox;
class QPushButton;

namespace norvista {

class TfrmSettings : public QDialog {
 public:
  // `programFolder` holds norvista.ini; `programFile` is what the autostart
  // entry starts, on `autoStartFolder` when that is not empty (see
  // AutoStartFolder).
  TfrmSettings(TProgramSettings& settings, std::string programFolder, std::string programFile,
               QWidget* parent = nullptr, std::string autoStartFolder = {});

  QCheckBox* AutoStartBox() const { return m_chkbxAutoStart; }
  QCheckBox* WatchdogBox() const { return m_chkbxWatchdog; }
  QCheckBox* HideOnStartBox() const { return m_chkbxHideOnStart; }
  QPushButton* SaveButton() const { return m_btnSave; }
  QPushButton* CancelButton() const { return m_btnCancel; }

  // How an error is shown; a message box titled "Ошибка" unless replaced.
  std::function<void(const QString& text)> ShowError;

  // "Сохранить": stores and closes; false (the dialog stays) on an error.
  bool Save();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  TProgramSettings& m_settings;
  std::string m_programFolder;
  std::string m_programFile;
  std::string m_autoStartFolder;
  QCheckBox* m_chkbxAutoStart = nullptr;
  QCheckBox* m_chkbxWatchdog = nullptr;
  QCheckBox* m_chkbxHideOnStart = nullptr;
  QPushButton* m_btnSave = nullptr;
  QPushButton* m_btnCancel = nullptr;
};

}  // namespace norvista
