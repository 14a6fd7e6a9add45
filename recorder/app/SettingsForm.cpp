/*
 * A settings dialog whose controls are built once in the constructor. Each show reloads the boxes,
 * so edits left by Cancel do not reappear: the watchdog and hidden-start boxes come from the
 * borrowed settings, and the autostart box comes from the entry on disk. Save copies the boxes
 * into the borrowed settings, writes norvista.ini, then writes the autostart entry. The first
 * failure is reported and the dialog stays open.
 */
#include "recorder/app/SettingsForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "common/widgets/UiCommon.h"
#include "recorder/app/AutoStart.h"

namespace norvista {

TfrmSettings::TfrmSettings(TProgramSettings& settings, std::string programFolder, std::string programFile,
                           QWidget* parent, std::string autoStartFolder)
    : QDialog(parent),
      m_settings(settings),
      m_programFolder(std::move(programFolder)),
      m_programFile(std::move(programFile)),
      m_autoStartFolder(std::move(autoStartFolder)) {
  setObjectName("frmSettings");
  setWindowTitle("Настройка");
  // Adds the fixed-size hint and drops the context-help button from the default dialog flags.
  setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) & ~Qt::WindowContextHelpButtonHint);
  setFont(SystemIconTitleFont());
  // A default only; ShowError is public and may be replaced. Save checks it for emptiness before
  // calling it.
  ShowError = [this](const QString& text) { QMessageBox::critical(this, "Ошибка", text); };

  auto* group = new QGroupBox("Настройки программы", this);
  m_chkbxAutoStart = new QCheckBox("Запускать программу при старте Windows", group);
  m_chkbxAutoStart->setObjectName("chkbxAutoStart");
  m_chkbxWatchdog = new QCheckBox("Запускать программу-сторож при старте", group);
  m_chkbxWatchdog->setObjectName("chkbxWatchdog");
  m_chkbxHideOnStart = new QCheckBox("Прятать окно программы при старте", group);
  m_chkbxHideOnStart->setObjectName("chkbxHideOnStart");
  auto* boxes = new QVBoxLayout(group);
  boxes->addWidget(m_chkbxAutoStart);
  boxes->addWidget(m_chkbxWatchdog);
  boxes->addWidget(m_chkbxHideOnStart);

  m_btnSave = new QPushButton("Сохранить", this);
  m_btnSave->setObjectName("btnSave");
  m_btnSave->setDefault(true);
  m_btnCancel = new QPushButton("Отмена", this);
  m_btnCancel->setObjectName("btnCancel");
  connect(m_btnSave, &QPushButton::clicked, this, [this] { Save(); });
  connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(m_btnSave);
  buttons->addWidget(m_btnCancel);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addLayout(buttons);
  // The dialog takes the layout's size and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TfrmSettings::showEvent(QShowEvent* e) {
  // Autostart is not part of TProgramSettings; its state is read from the system on every show.
  m_chkbxAutoStart->setChecked(IsAutoStartSet(m_programFile, m_autoStartFolder));
  m_chkbxWatchdog->setChecked(m_settings.watchdog);
  m_chkbxHideOnStart->setChecked(m_settings.hideOnStart);
  QDialog::showEvent(e);
  // Centred on the screen, not on the main window.
  if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
}

bool TfrmSettings::Save() {
  // The borrowed settings are updated before writing. If a write then fails, they already hold the
  // new values.
  m_settings.watchdog = m_chkbxWatchdog->isChecked();
  m_settings.hideOnStart = m_chkbxHideOnStart->isChecked();
  std::string error;
  // Short-circuit order: if norvista.ini cannot be written, the autostart entry is not touched.
  // Both steps share `error`, so the message comes from whichever one failed.
  if (!SaveProgramSettings(m_programFolder, m_settings, &error) ||
      !SetAutoStart(m_chkbxAutoStart->isChecked(), m_programFile, &error, m_autoStartFolder)) {
    if (ShowError) ShowError(QString::fromStdString(error));
    return false;
  }
  accept();
  return true;
}

}  // namespace norvista
