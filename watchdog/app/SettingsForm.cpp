/*
 * Builds, fills and checks the settings dialog declared in SettingsForm.h, working on the dialog's
 * own copy of the settings. Build creates every control, and through NumberBox it records each
 * spin box with the settings member it edits in m_numbers, so Fill and Confirm can handle all the
 * numbers in one loop. The constructor must run Build before Fill and Fill before UpdateEnabled,
 * because each step needs what the one before it made or set. Confirm changes the copy only after
 * all of its checks pass, so cancelling or a failed check leaves the copy as it was.
 */
#include "watchdog/app/SettingsForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <climits>
#include <filesystem>
#include <utility>

#include "BuildInfo.h"
#include "watchdog/app/WatchdogUi.h"

namespace norvista {

namespace {

// Sets the object name and, only when a hint is given, the tooltip. It then returns the same
// widget, so one expression can create, name and store a control.
template <typename T>
T* Named(T* widget, const char* name, const QString& hint = {}) {
  widget->setObjectName(QString::fromLatin1(name));
  if (!hint.isEmpty()) widget->setToolTip(hint);
  return widget;
}

// Index 0 means the program and index 1 the computer. Fill and Confirm both rely on this order.
const char* const kTargets[] = {"Программу", "Компьютер"};
// The position in this list is the number stored in everyDayOfWeek: 0 for Понедельник through 6
// for Воскресенье.
const char* const kWeekdays[] = {"Понедельник", "Вторник", "Среда", "Четверг", "Пятница", "Суббота", "Воскресенье"};

}  // namespace

// Finds the setting's descriptor by its member pointer and uses its min and max as the box's
// range. It then records the box and field pair so Fill and Confirm can reach them.
QSpinBox* TfrmSettings::NumberBox(const char* name, std::int32_t TWatchdogSettings::*field, const QString& hint) {
  const TWatchdogSetting& setting = WatchdogSettingOf(field);
  auto* box = Named(new QSpinBox, name, hint);
  box->setRange(setting.min, setting.max);
  m_numbers.push_back({box, field});
  return box;
}

// m_settings is a copy, so the caller's settings are not changed until it reads Settings() after
// acceptance.
TfrmSettings::TfrmSettings(const TWatchdogSettings& settings, QString programFolder, QWidget* parent)
    : QDialog(parent), m_settings(settings), m_programFolder(std::move(programFolder)) {
  setWindowTitle(QStringLiteral("Настройки Watchdog"));
  setModal(true);
  Build();
  Fill();
  UpdateEnabled();
}

void TfrmSettings::Build() {
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  layout->addLayout(grid);
  // Each row++ sits on the last widget placed in its row, so the next widgets go one grid row
  // lower.
  int row = 0;

  m_chkbxLog = Named(new QCheckBox(QStringLiteral("Протоколирование событий")), "chkbxLog",
                     QStringLiteral("Вести лог-файл работы программы Watchdog"));
  grid->addWidget(m_chkbxLog, row++, 0, 1, 3);

  const QString intervalHint =
      QStringLiteral("Интервалы времени через которые производится проверка состояния\nконтролируемой программы");
  auto* lblInterval = Named(new QLabel(QStringLiteral("Интервал опроса:")), "lblInterval", intervalHint);
  m_spnedtInterval = NumberBox("spnedtInterval", &TWatchdogSettings::checkInterval, intervalHint);
  auto* lblSeconds = Named(new QLabel(QStringLiteral("секунд")), "lblIntervalUnit", intervalHint);
  grid->addWidget(lblInterval, row, 0);
  grid->addWidget(m_spnedtInterval, row, 1);
  grid->addWidget(lblSeconds, row++, 2);

  grid->addWidget(Named(new QLabel(QStringLiteral("Путь к исполняемому файлу:")), "lblPath"), row++, 0, 1, 3);
  m_edtPath = Named(new QLineEdit, "edtPath", QStringLiteral("Путь к исполняемому файлу контролируемой программы"));
  m_btnBrowse = Named(new QPushButton(QStringLiteral("Обзор...")), "btnBrowse", QStringLiteral("Выбор файла"));
  // The path field takes two of the three columns and leaves the third for the browse button.
  grid->addWidget(m_edtPath, row, 0, 1, 2);
  grid->addWidget(m_btnBrowse, row++, 2);

  grid->addWidget(Named(new QLabel(QStringLiteral("Заголовок окна программы:")), "lblWindowName"), row++, 0, 1, 3);
  m_edtWindowName = Named(new QLineEdit, "edtWindowName", QStringLiteral("Заголовок окна контролируемой программы"));
  grid->addWidget(m_edtWindowName, row++, 0, 1, 3);

  grid->addWidget(Named(new QLabel(QStringLiteral("Имя процесса программы:")), "lblProcName"), row++, 0, 1, 3);
  m_edtProcName = Named(new QLineEdit, "edtProcName", QStringLiteral("Имя процесса контролируемой программы."));
  grid->addWidget(m_edtProcName, row++, 0, 1, 3);

  const QString countHint = QStringLiteral("Количество запросов");
  m_chkbxRestartProgram = Named(new QCheckBox(QStringLiteral("Перезапускать программу если нет ответа:")),
                                "chkbxRestartProgram", QStringLiteral("Перезапускать программу"));
  // The hint is shared by all three count fields and their unit labels.
  m_spnedtProgramCount = NumberBox("spnedtProgramCount", &TWatchdogSettings::programNotRespondingCount, countHint);
  m_lblProgramCount = Named(new QLabel(QStringLiteral("запросов")), "lblProgramCount", countHint);
  grid->addWidget(m_chkbxRestartProgram, row, 0);
  grid->addWidget(m_spnedtProgramCount, row, 1);
  grid->addWidget(m_lblProgramCount, row++, 2);

  m_chkbxRestartComp = Named(new QCheckBox(QStringLiteral("Перезапускать компьютер если нет ответа:")),
                             "chkbxRestartComp", QStringLiteral("Перезапускать компьютер"));
  m_spnedtCompCount = NumberBox("spnedtCompCount", &TWatchdogSettings::computerNotRespondingCount, countHint);
  m_lblCompCount = Named(new QLabel(QStringLiteral("запросов")), "lblCompCount", countHint);
  grid->addWidget(m_chkbxRestartComp, row, 0);
  grid->addWidget(m_spnedtCompCount, row, 1);
  grid->addWidget(m_lblCompCount, row++, 2);

  // "Перезапускать" [what] "если загрузка CPU >" n "% для" m "запросов".
  auto* cpuRow = new QHBoxLayout;
  m_chkbxMaxCpu = Named(new QCheckBox(QStringLiteral("Перезапускать")), "chkbxMaxCpu",
                        QStringLiteral("Перезапускать программу или компьютер\nпри определенной загрузке процессора"));
  m_cmbbxMaxCpuTarget = Named(new QComboBox, "cmbbxMaxCpuTarget", QStringLiteral("Что перезапускать"));
  for (const char* target : kTargets) m_cmbbxMaxCpuTarget->addItem(QString::fromUtf8(target));
  m_lblMaxCpuIf = Named(new QLabel(QStringLiteral("если загрузка CPU >")), "lblMaxCpuIf");
  m_spnedtMaxCpu =
      NumberBox("spnedtMaxCpu", &TWatchdogSettings::maxCpuUsage, QStringLiteral("Максимальная загрузка процессора"));
  m_lblMaxCpuFor = Named(new QLabel(QStringLiteral("% для")), "lblMaxCpuFor");
  m_spnedtMaxCpuCount = NumberBox("spnedtMaxCpuCount", &TWatchdogSettings::maxCpuUsageCount, countHint);
  m_lblMaxCpuCount = Named(new QLabel(QStringLiteral("запросов")), "lblMaxCpuCount");
  // The casts give the mixed widget pointers a single type, so they can share one initializer
  // list.
  for (QWidget* w : {static_cast<QWidget*>(m_chkbxMaxCpu), static_cast<QWidget*>(m_cmbbxMaxCpuTarget),
                     static_cast<QWidget*>(m_lblMaxCpuIf), static_cast<QWidget*>(m_spnedtMaxCpu),
                     static_cast<QWidget*>(m_lblMaxCpuFor), static_cast<QWidget*>(m_spnedtMaxCpuCount),
                     static_cast<QWidget*>(m_lblMaxCpuCount)})
    cpuRow->addWidget(w);
  // The stretch at the end keeps the row's controls packed to the left.
  cpuRow->addStretch();
  grid->addLayout(cpuRow, row++, 0, 1, 3);

  auto* periodical = Named(new QGroupBox, "grpbxPeriodical");
  auto* periodicalLayout = new QGridLayout(periodical);
  m_chkbxPeriodical = Named(new QCheckBox(QStringLiteral("Перезапускать периодически:")), "chkbxPeriodical",
                            QStringLiteral("Периодический перезапуск программы или компьютера"));
  m_cmbbxPeriodicalTarget = Named(new QComboBox, "cmbbxPeriodicalTarget", QStringLiteral("Что перезапускать"));
  for (const char* target : kTargets) m_cmbbxPeriodicalTarget->addItem(QString::fromUtf8(target));
  periodicalLayout->addWidget(m_chkbxPeriodical, 0, 0, 1, 2);
  periodicalLayout->addWidget(m_cmbbxPeriodicalTarget, 0, 2);

  // Puts a "Каждый" radio button in column 0 of the given row of the group box. Because the
  // buttons share the group box as their parent, Qt makes them exclusive, so only one can be
  // checked.
  const auto option = [&](int line, const char* name, const QString& hint) {
    auto* button = Named(new QRadioButton(QStringLiteral("Каждый")), name, hint);
    periodicalLayout->addWidget(button, line, 0);
    return button;
  };
  m_rdbtnEveryHour = option(1, "rdbtnEveryHour", QStringLiteral("Перезапуск каждые N часов"));
  m_spnedtEveryHour = NumberBox("spnedtEveryHour", &TWatchdogSettings::everyHour, QStringLiteral("Час"));
  m_lblEveryHour = Named(new QLabel(QStringLiteral("часов")), "lblEveryHour");
  m_rdbtnEveryDay = option(2, "rdbtnEveryDay", QStringLiteral("Перезапуск каждые N дней"));
  m_spnedtEveryDay = NumberBox("spnedtEveryDay", &TWatchdogSettings::everyDay, QStringLiteral("День"));
  m_lblEveryDay = Named(new QLabel(QStringLiteral("день")), "lblEveryDay");
  m_rdbtnEveryDayOfWeek = option(3, "rdbtnEveryDayOfWeek", QStringLiteral("Перезапуск каждый день недели"));
  m_cmbbxEveryDayOfWeek = Named(new QComboBox, "cmbbxEveryDayOfWeek", QStringLiteral("День недели"));
  for (const char* day : kWeekdays) m_cmbbxEveryDayOfWeek->addItem(QString::fromUtf8(day));
  m_rdbtnEveryDayOfMonth = option(4, "rdbtnEveryDayOfMonth", QStringLiteral("Перезапуск каждый день месяца"));
  m_spnedtEveryDayOfMonth =
      NumberBox("spnedtEveryDayOfMonth", &TWatchdogSettings::everyDayOfMonth, QStringLiteral("День месяца"));
  m_lblEveryDayOfMonth = Named(new QLabel(QStringLiteral("день месяца")), "lblEveryDayOfMonth");
  periodicalLayout->addWidget(m_spnedtEveryHour, 1, 1);
  periodicalLayout->addWidget(m_lblEveryHour, 1, 2);
  periodicalLayout->addWidget(m_spnedtEveryDay, 2, 1);
  periodicalLayout->addWidget(m_lblEveryDay, 2, 2);
  // The weekday box has no unit label, so it spans both remaining columns.
  periodicalLayout->addWidget(m_cmbbxEveryDayOfWeek, 3, 1, 1, 2);
  periodicalLayout->addWidget(m_spnedtEveryDayOfMonth, 4, 1);
  periodicalLayout->addWidget(m_lblEveryDayOfMonth, 4, 2);
  layout->addWidget(periodical);

  auto* buttons = new QHBoxLayout;
  m_btnOK = Named(new QPushButton(QStringLiteral("ОК")), "btnOK",
                  QStringLiteral("Применить параметры и закрыть окно настроек"));
  m_btnCancel = Named(new QPushButton(QStringLiteral("Отмена")), "btnCancel", QStringLiteral("Отмена"));
  m_btnHelp =
      Named(new QPushButton(QStringLiteral("Справка...")), "btnHelp", QStringLiteral("Вызвать справочную систему"));
  // Pressing Enter in the dialog triggers this button and so runs Confirm.
  m_btnOK->setDefault(true);
  buttons->addStretch();
  buttons->addWidget(m_btnOK);
  buttons->addWidget(m_btnCancel);
  buttons->addWidget(m_btnHelp);
  layout->addLayout(buttons);

  // Every change to a check box or radio button that controls others recomputes which controls are
  // enabled.
  for (QCheckBox* box : {m_chkbxRestartProgram, m_chkbxRestartComp, m_chkbxMaxCpu, m_chkbxPeriodical})
    connect(box, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
  for (QRadioButton* button : {m_rdbtnEveryHour, m_rdbtnEveryDay, m_rdbtnEveryDayOfWeek, m_rdbtnEveryDayOfMonth})
    connect(button, &QRadioButton::toggled, this, [this] { UpdateEnabled(); });
  connect(m_btnBrowse, &QPushButton::clicked, this, [this] { Browse(); });
  // OK runs Confirm instead of accept, so a failed check can keep the dialog open.
  connect(m_btnOK, &QPushButton::clicked, this, [this] { Confirm(); });
  // Cancel closes the dialog without touching m_settings.
  connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // With no OnHelp set, the Help button does nothing.
  connect(m_btnHelp, &QPushButton::clicked, this, [this] {
    if (OnHelp) OnHelp();
  });
}

void TfrmSettings::Fill() {
  const TWatchdogSettings& s = m_settings;
  // Numbers out of a field's range show its nearest end.
  for (const TNumberField& number : m_numbers)
    number.box->setValue(WatchdogSettingOf(number.field).Shown(s.*number.field));
  m_chkbxLog->setChecked(s.log);
  m_edtPath->setText(QString::fromStdString(s.path));
  m_edtWindowName->setText(QString::fromStdString(s.windowName));
  m_edtProcName->setText(QString::fromStdString(s.procName));
  m_chkbxRestartProgram->setChecked(s.restartProgramIfNotResponding);
  m_chkbxRestartComp->setChecked(s.restartCompIfNotResponding);
  // The single tick box stands for both load flags. For example, program false and computer true
  // gives a ticked box with index 1, and both false gives an unticked box showing index 1.
  m_chkbxMaxCpu->setChecked(s.restartProgramIfMaxCpuUsage || s.restartCompIfMaxCpuUsage);
  m_cmbbxMaxCpuTarget->setCurrentIndex(s.restartProgramIfMaxCpuUsage ? 0 : 1);
  // Same mapping as the load rule: index 0 only when the program flag is set.
  m_chkbxPeriodical->setChecked(s.periodicalRestartProgram || s.periodicalRestartComp);
  m_cmbbxPeriodicalTarget->setCurrentIndex(s.periodicalRestartProgram ? 0 : 1);
  // If the stored type matches none of the four options, no radio button is checked. Confirm then
  // leaves the type as it was.
  m_rdbtnEveryHour->setChecked(s.periodicalRestartType == prtEveryHours);
  m_rdbtnEveryDay->setChecked(s.periodicalRestartType == prtEveryDays);
  m_rdbtnEveryDayOfWeek->setChecked(s.periodicalRestartType == prtEveryDayOfWeek);
  m_rdbtnEveryDayOfMonth->setChecked(s.periodicalRestartType == prtEveryDayOfMonth);
  // A weekday out of range shows none and is kept unless one is chosen.
  const bool weekday = WatchdogSettingOf(&TWatchdogSettings::everyDayOfWeek).InRange(s.everyDayOfWeek);
  // Index -1 leaves the box empty.
  m_cmbbxEveryDayOfWeek->setCurrentIndex(weekday ? s.everyDayOfWeek : -1);
}

// Derives every enabled state from the current ticks and choices. It runs once after Fill and
// again on every toggle.
void TfrmSettings::UpdateEnabled() {
  const bool program = m_chkbxRestartProgram->isChecked();
  m_spnedtProgramCount->setEnabled(program);
  m_lblProgramCount->setEnabled(program);

  const bool comp = m_chkbxRestartComp->isChecked();
  m_spnedtCompCount->setEnabled(comp);
  m_lblCompCount->setEnabled(comp);

  const bool cpu = m_chkbxMaxCpu->isChecked();
  for (QWidget* w : {static_cast<QWidget*>(m_cmbbxMaxCpuTarget), static_cast<QWidget*>(m_lblMaxCpuIf),
                     static_cast<QWidget*>(m_spnedtMaxCpu), static_cast<QWidget*>(m_lblMaxCpuFor),
                     static_cast<QWidget*>(m_spnedtMaxCpuCount), static_cast<QWidget*>(m_lblMaxCpuCount)})
    w->setEnabled(cpu);

  const bool periodical = m_chkbxPeriodical->isChecked();
  m_cmbbxPeriodicalTarget->setEnabled(periodical);
  for (QRadioButton* button : {m_rdbtnEveryHour, m_rdbtnEveryDay, m_rdbtnEveryDayOfWeek, m_rdbtnEveryDayOfMonth})
    button->setEnabled(periodical);
  // Of the options only the chosen one's field.
  const bool hour = periodical && m_rdbtnEveryHour->isChecked();
  // Each option's field is enabled only when the periodic box is ticked and its own radio button
  // is chosen.
  const bool day = periodical && m_rdbtnEveryDay->isChecked();
  const bool weekday = periodical && m_rdbtnEveryDayOfWeek->isChecked();
  const bool monthDay = periodical && m_rdbtnEveryDayOfMonth->isChecked();
  m_spnedtEveryHour->setEnabled(hour);
  m_lblEveryHour->setEnabled(hour);
  m_spnedtEveryDay->setEnabled(day);
  m_lblEveryDay->setEnabled(day);
  m_cmbbxEveryDayOfWeek->setEnabled(weekday);
  m_spnedtEveryDayOfMonth->setEnabled(monthDay);
  m_lblEveryDayOfMonth->setEnabled(monthDay);
}

// Public so code outside the dialog can set the file as Browse does. Only empty fields are filled,
// so anything the user typed is kept.
void TfrmSettings::SetProgramFile(const QString& file) {
  m_edtPath->setText(file);
  // Only the last path component is used, for example "/opt/x/app" gives "app".
  const QString name = QFileInfo(file).fileName();
  if (m_edtProcName->text().trimmed().isEmpty()) m_edtProcName->setText(name);
  // The recorder shows its product name as its window title.
  if (name == QLatin1String(kRecorderProcessName) && m_edtWindowName->text().trimmed().isEmpty())
    m_edtWindowName->setText(QString::fromUtf8(build::kProductName));
}

void TfrmSettings::Browse() {
  // Start where the current program file is, else in the watchdog's own
  // folder, where the recorder is installed beside it.
  QString folder = m_programFolder;
  const QString current = m_edtPath->text().trimmed();
  // The current file's folder is used whenever that folder exists, even if the file itself does
  // not.
  if (!current.isEmpty() && QFileInfo(current).absoluteDir().exists()) folder = QFileInfo(current).absolutePath();
  QFileDialog dialog(this, QStringLiteral("Выбор файла"), folder);
  // Only an existing file can be picked, so the path field never receives a new name from here.
  dialog.setFileMode(QFileDialog::ExistingFile);
  // Programs here carry no extension: the filter shows the files one may
  // run.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setNameFilter(QStringLiteral("Исполняемые файлы (*)"));
  // AllDirs keeps folders listed so the user can move between them. Files combined with Executable
  // shows only files that may be run.
  dialog.setFilter(QDir::AllDirs | QDir::Files | QDir::Executable | QDir::NoDotAndDotDot);
  const QString recorder = folder + QLatin1Char('/') + QLatin1String(kRecorderProcessName);
  // The recorder is preselected only when no path is set and it exists as a file in the starting
  // folder, which is then the program folder.
  if (current.isEmpty() && QFileInfo(recorder).isFile()) dialog.selectFile(recorder);
  // Cancelling or selecting nothing leaves all fields unchanged.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  SetProgramFile(dialog.selectedFiles().first());
}

// Callers here ignore the result and return right after calling it.
bool TfrmSettings::Fail(QWidget* field, const QString& text) {
  QMessageBox::critical(this, QStringLiteral("Ошибка"), text);
  field->setFocus();
  return false;
}

// The checks run in a fixed order: path given, file exists, title given, process given. Only the
// first failure is reported, and m_settings is not touched.
void TfrmSettings::Confirm() {
  const QString path = m_edtPath->text().trimmed();
  const QString title = m_edtWindowName->text().trimmed();
  const QString process = m_edtProcName->text().trimmed();
  if (path.isEmpty()) {
    Fail(m_edtPath, QStringLiteral("Не указан путь к исполняемому файлу!"));
    return;
  }
  std::error_code error;
  // The error_code overload does not throw. A path that cannot be examined, or a directory, fails
  // as if the file did not exist.
  if (!std::filesystem::is_regular_file(std::filesystem::path(path.toStdString()), error)) {
    Fail(m_edtPath, QStringLiteral("Указанный файл не существует!"));
    return;
  }
  if (title.isEmpty()) {
    Fail(m_edtWindowName, QStringLiteral("Не указан заголовок окна программы!"));
    return;
  }
  if (process.isEmpty()) {
    Fail(m_edtProcName, QStringLiteral("Не указано имя процесса программы!"));
    return;
  }

  // Writing into the copy begins only after every check has passed.
  TWatchdogSettings& s = m_settings;
  s.path = path.toStdString();
  s.windowName = title.toStdString();
  s.procName = process.toStdString();
  const bool maxCpu = m_chkbxMaxCpu->isChecked();
  // Each number is written back through its setting's Stored mapping.
  for (const TNumberField& number : m_numbers) {
    // With the load rule off its limit and count stay as they were.
    if (!maxCpu && (number.box == m_spnedtMaxCpu || number.box == m_spnedtMaxCpuCount)) continue;
    s.*number.field = WatchdogSettingOf(number.field).Stored(number.box->value());
  }
  s.restartProgramIfNotResponding = m_chkbxRestartProgram->isChecked();
  s.restartCompIfNotResponding = m_chkbxRestartComp->isChecked();
  // The combo picks exactly one target when the rule is on, and both flags end false when it is
  // off.
  s.restartProgramIfMaxCpuUsage = maxCpu && m_cmbbxMaxCpuTarget->currentIndex() == 0;
  s.restartCompIfMaxCpuUsage = maxCpu && !s.restartProgramIfMaxCpuUsage;
  if (m_chkbxPeriodical->isChecked()) {
    s.periodicalRestartProgram = m_cmbbxPeriodicalTarget->currentIndex() == 0;
    s.periodicalRestartComp = !s.periodicalRestartProgram;
  } else {
    s.periodicalRestartProgram = false;
    s.periodicalRestartComp = false;
  }
  // The radio buttons are read even with periodic restarts off, so the chosen type is kept for
  // later. If none is checked, the old type stays.
  if (m_rdbtnEveryHour->isChecked()) s.periodicalRestartType = prtEveryHours;
  if (m_rdbtnEveryDay->isChecked()) s.periodicalRestartType = prtEveryDays;
  if (m_rdbtnEveryDayOfWeek->isChecked()) s.periodicalRestartType = prtEveryDayOfWeek;
  if (m_rdbtnEveryDayOfMonth->isChecked()) s.periodicalRestartType = prtEveryDayOfMonth;
  // An empty weekday box (index -1, the out-of-range case from Fill) keeps the stored value.
  if (m_cmbbxEveryDayOfWeek->currentIndex() >= 0) s.everyDayOfWeek = m_cmbbxEveryDayOfWeek->currentIndex();
  s.log = m_chkbxLog->isChecked();
  // Closes the dialog with the Accepted result, and the caller then reads Settings().
  accept();
}

}  // namespace norvista
