// `TfrmSettings`, the watchdog's settings dialog ("Настройки Watchdog"): what
// to watch, how often, and when to restart the program or the computer.
// Filled from the current settings when made; "ОК" checks the program file,
// window title and process name (the first failing check shows an error
// box, focuses its field and keeps the dialog open) and only then stores
// everything into Settings(). Controls that belong to an unticked check box
// are disabled, and of the periodic options only the chosen one's field is
// enabled. Every control has its member's name (without "m_") as its
// object name.
//
// Qt user-interface thread only; made per use, shown modally, destroyed
// after. Its controls are owned by the dialog.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

#include "watchdog/core/WatchdogSettings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace norvista {

class TfrmSettings : public QDialog {
 public:
  // `programFolder` is where the file chooser starts when no program file
  // is set yet.
  TfrmSettings(const TWatchdogSettings& settings, QString programFolder, QWidget* parent = nullptr);

  // The settings as confirmed (the ones given until "ОК" succeeded).
  const TWatchdogSettings& Settings() const { return m_settings; }

  // Opens the help; the window's own help unless replaced.
  std::function<void()> OnHelp;

  // Puts a chosen program file into the path field. When the process name
  // is still empty it becomes the file's name, and for the recorder an
  // empty window title becomes the recorder's title.
  void SetProgramFile(const QString& file);

 private:
  void Build();
  void Fill();
  void UpdateEnabled();
  void Browse();
  void Confirm();
  // Shows the error box and focuses the field; always false.
  bool Fail(QWidget* field, const QString& text);
  // A field for a number of the settings, with the range its row offers.
  QSpinBox* NumberBox(const char* name, std::int32_t TWatchdogSettings::*field, const QString& hint);

  // Each number field and the setting it shows.
  struct TNumberField {
    QSpinBox* box;
    std::int32_t TWatchdogSettings::*field;
  };

  TWatchdogSettings m_settings;
  QString m_programFolder;
  std::vector<TNumberField> m_numbers;
  // Controls carry their names as object names too.
  QCheckBox* m_chkbxLog = nullptr;
  QSpinBox* m_spnedtInterval = nullptr;
  QLineEdit* m_edtPath = nullptr;
  QPushButton* m_btnBrowse = nullptr;
  QLineEdit* m_edtWindowName = nullptr;
  QLineEdit* m_edtProcName = nullptr;
  QCheckBox* m_chkbxRestartProgram = nullptr;
  QSpinBox* m_spnedtProgramCount = nullptr;
  QLabel* m_lblProgramCount = nullptr;
  QCheckBox* m_chkbxRestartComp = nullptr;
  QSpinBox* m_spnedtCompCount = nullptr;
  QLabel* m_lblCompCount = nullptr;
  QCheckBox* m_chkbxMaxCpu = nullptr;
  QComboBox* m_cmbbxMaxCpuTarget = nullptr;
  QLabel* m_lblMaxCpuIf = nullptr;
  QSpinBox* m_spnedtMaxCpu = nullptr;
  QLabel* m_lblMaxCpuFor = nullptr;
  QSpinBox* m_spnedtMaxCpuCount = nullptr;
  QLabel* m_lblMaxCpuCount = nullptr;
  QCheckBox* m_chkbxPeriodical = nullptr;
  QComboBox* m_cmbbxPeriodicalTarget = nullptr;
  QRadioButton* m_rdbtnEveryHour = nullptr;
  QSpinBox* m_spnedtEveryHour = nullptr;
  QLabel* m_lblEveryHour = nullptr;
  QRadioButton* m_rdbtnEveryDay = nullptr;
  QSpinBox* m_spnedtEveryDay = nullptr;
  QLabel* m_lblEveryDay = nullptr;
  QRadioButton* m_rdbtnEveryDayOfWeek = nullptr;
  QComboBox* m_cmbbxEveryDayOfWeek = nullptr;
  QRadioButton* m_rdbtnEveryDayOfMonth = nullptr;
  QSpinBox* m_spnedtEveryDayOfMonth = nullptr;
  QLabel* m_lblEveryDayOfMonth = nullptr;
  QPushButton* m_btnOK = nullptr;
  QPushButton* m_btnCancel = nullptr;
  QPushButton* m_btnHelp = nullptr;
};

}  // namespace norvista
