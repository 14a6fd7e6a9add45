/*
 * Runs the export dialog. The constructor builds the range edits, the form choice, the target row,
 * the bar and the buttons. StartExport checks the settings, then runs the export on m_job with
 * copies of the settings. Each change of the job comes back through a queued call to JobChanged on
 * the user-interface thread, which moves the bar and, once the job has ended, shows ResultText.
 * m_result is written by the job's thread and read only after Join. reject and the destructor
 * cancel a running job; the destructor then joins it before the members go away.
 */
#include "recorder/app/archiveui/ExportDialog.h"

#include <sys/stat.h>

#include <QCalendarWidget>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/DateTimeFormat.h"
#include "common/widgets/UiLanguage.h"
#include "recorder/app/archiveui/ArchiveUiTime.h"
#include "recorder/archive/export/MatroskaExport.h"

namespace norvista {

namespace {

// The bar counts in 1000 steps whatever the job's total, so progress stays fine-grained for any
// size of export.
constexpr int kBarSteps = 1000;
const QString kMatroskaSuffix = ".mkv";

// lstat does not follow links, so any existing entry, even a dangling symbolic link, counts as
// taken.
bool Exists(const QString& path) {
  struct stat st {};
  return ::lstat(path.toStdString().c_str(), &st) == 0;
}

}  // namespace

TExportDialog::TExportDialog(const archive::TCameraSource& source, TDateTime from, TDateTime to, QWidget* parent)
    : QDialog(parent), m_source(source), m_from(from), m_to(to) {
  setObjectName("dlgExport");
  setWindowTitle("Экспорт записи");
  const TFormatSettings fs = TFormatSettings::Regional();

  m_edFrom = new QDateTimeEdit(ToQDateTime(from), this);
  m_edFrom->setObjectName("edFrom");
  m_edTo = new QDateTimeEdit(ToQDateTime(to), this);
  m_edTo->setObjectName("edTo");
  for (QDateTimeEdit* edit : {m_edFrom, m_edTo}) {
    edit->setDisplayFormat(DateTimeEditFormat(fs));
    edit->setCalendarPopup(true);
    // The edit shows digits only; its popup calendar names months and days,
    // in the window's language whatever the machine's.
    edit->calendarWidget()->setLocale(ProgramLocale());
  }
  // The range stays as given to the millisecond until the user edits it; an
  // edited end takes in the whole second it shows.
  const auto wholeSecond = [](const QDateTime& value) {
    const QTime time = value.time();
    return FromQDateTime(QDateTime(value.date(), QTime(time.hour(), time.minute(), time.second())));
  };
  connect(m_edFrom, &QDateTimeEdit::dateTimeChanged, this,
          [this, wholeSecond](const QDateTime& value) { m_from = wholeSecond(value); });
  // The end is pushed to the last millisecond of the second shown, e.g. an edited end of 12:30:15
  // becomes 12:30:15.999, so frames in that second are included.
  connect(m_edTo, &QDateTimeEdit::dateTimeChanged, this,
          [this, wholeSecond](const QDateTime& value) { m_to = IncMilliSecond(wholeSecond(value), 999); });

  m_cbForm = new QComboBox(this);
  m_cbForm->setObjectName("cbForm");
  m_cbForm->addItem("Видеофайл Matroska (.mkv)");
  m_cbForm->addItem("Папка файлов JPEG");
  // Switching the form rewrites the target's suffix to match.
  connect(m_cbForm, &QComboBox::currentIndexChanged, this, [this] { FormChanged(); });

  const QString base = QDir::homePath() + "/" + QString::fromStdString(m_source.camName) + " " +
                       QString::fromStdString(FormatDateTime("yyyy-mm-dd hh-nn-ss", from, fs));
  // The default name is the home folder, the camera name and the start time. It gets the .mkv
  // suffix because Matroska, item 0, is selected first.
  m_edTarget = new QLineEdit(base + kMatroskaSuffix, this);
  m_edTarget->setObjectName("edTarget");
  m_btnBrowse = new QPushButton("Обзор...", this);
  m_btnBrowse->setObjectName("btnBrowse");
  connect(m_btnBrowse, &QPushButton::clicked, this, [this] { Browse(); });
  auto* targetRow = new QHBoxLayout();
  targetRow->addWidget(m_edTarget, 1);
  targetRow->addWidget(m_btnBrowse);

  auto* form = new QFormLayout();
  form->addRow("Камера:", new QLabel(QString::fromStdString(m_source.camName), this));
  form->addRow("С:", m_edFrom);
  form->addRow("По:", m_edTo);
  form->addRow("Формат:", m_cbForm);
  form->addRow("Сохранить в:", targetRow);

  m_bar = new QProgressBar(this);
  m_bar->setObjectName("bar");
  m_bar->setRange(0, kBarSteps);
  m_bar->setValue(0);
  m_bar->setTextVisible(false);
  m_lblResult = new QLabel(this);
  m_lblResult->setObjectName("lblResult");
  m_lblResult->setWordWrap(true);
  m_lblResult->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* buttons = new QDialogButtonBox(this);
  m_btnExport = buttons->addButton("Экспорт", QDialogButtonBox::AcceptRole);
  m_btnExport->setObjectName("btnExport");
  m_btnExport->setDefault(true);
  m_btnCancel = buttons->addButton("Отмена", QDialogButtonBox::RejectRole);
  m_btnCancel->setObjectName("btnCancel");
  // Neither button closes the dialog by itself: "Экспорт" starts, "Отмена"
  // stops a running export or closes the dialog.
  connect(m_btnExport, &QPushButton::clicked, this, [this] { StartExport(); });
  // Cancel goes through the overridden reject, which decides between stopping a running export and
  // closing.
  connect(m_btnCancel, &QPushButton::clicked, this, [this] { reject(); });

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(m_bar);
  layout->addWidget(m_lblResult);
  layout->addWidget(buttons);
  resize(480, sizeHint().height());
}

TExportDialog::~TExportDialog() {
  // Cancel first so the thread stops soon, then Join so it no longer touches members being
  // destroyed.
  m_job.Cancel();
  m_job.Join();
}

TExportDialog::TForm TExportDialog::Form() const {
  // Item 1 is the JPEG folder; any other index, including -1, is taken as Matroska.
  return m_cbForm->currentIndex() == 1 ? TForm::JpegFolder : TForm::Matroska;
}

void TExportDialog::SetForm(TForm form) { m_cbForm->setCurrentIndex(form == TForm::JpegFolder ? 1 : 0); }

QString TExportDialog::Target() const { return m_edTarget->text().trimmed(); }

void TExportDialog::SetTarget(const QString& path) { m_edTarget->setText(path); }

void TExportDialog::FormChanged() {
  QString target = Target();
  // The suffix is compared case-insensitively, e.g. "Cam.MKV" becomes "Cam" for a folder; an empty
  // target is left empty rather than becoming ".mkv".
  if (Form() == TForm::JpegFolder && target.endsWith(kMatroskaSuffix, Qt::CaseInsensitive))
    target.chop(kMatroskaSuffix.size());
  else if (Form() == TForm::Matroska && !target.isEmpty() && !target.endsWith(kMatroskaSuffix, Qt::CaseInsensitive))
    target += kMatroskaSuffix;
  m_edTarget->setText(target);
}

void TExportDialog::Browse() {
  QString chosen;
  if (Form() == TForm::Matroska) {
    // The file dialog asks before a file is replaced.
    chosen = QFileDialog::getSaveFileName(this, "Сохранить запись как", Target(), "Видеофайл Matroska (*.mkv)");
    if (!chosen.isEmpty() && !chosen.endsWith(kMatroskaSuffix, Qt::CaseInsensitive)) chosen += kMatroskaSuffix;
    // The chosen path (with the suffix added) is remembered as confirmed for replacement; a
    // cancelled dialog stores an empty string and so drops an earlier confirmation.
    m_replaceConfirmed = chosen;
  } else {
    // The folder must be new anyway, which StartExport checks, so the dialog's own overwrite
    // question is turned off.
    chosen = QFileDialog::getSaveFileName(this, "Имя новой папки для файлов JPEG", Target(), QString(), nullptr,
                                          QFileDialog::DontConfirmOverwrite);
  }
  if (!chosen.isEmpty()) m_edTarget->setText(chosen);
}

bool TExportDialog::StartExport() {
  if (m_job.Running()) return false;
  QString target = Target();
  const TForm form = Form();
  // The suffix is added before the existence checks, so they test the name that will really be
  // written, and the edit shows it.
  if (form == TForm::Matroska && !target.isEmpty() && !target.endsWith(kMatroskaSuffix, Qt::CaseInsensitive)) {
    target += kMatroskaSuffix;
    m_edTarget->setText(target);
  }
  if (DateTimeToMSecs(m_from) > DateTimeToMSecs(m_to)) {
    ShowText("Начало промежутка позже его конца.");
    return false;
  }
  if (target.isEmpty()) {
    ShowText(form == TForm::Matroska ? "Не указан файл для записи." : "Не указана папка для файлов JPEG.");
    return false;
  }
  if (form == TForm::JpegFolder && Exists(target)) {
    ShowText("Папка или файл с таким именем уже существует: " + target);
    return false;
  }
  // An existing file is replaced only when its path equals, as exact text, the one confirmed
  // through "Обзор...".
  if (form == TForm::Matroska && Exists(target) && target != m_replaceConfirmed) {
    ShowText("Файл уже существует: " + target + ". Выберите его через «Обзор...», чтобы заменить.");
    return false;
  }

  // The target and form are kept for ResultText, which must describe this export even if the
  // controls change later.
  m_exportTarget = target.toStdString();
  m_exportForm = form;
  m_result = archive::TExportResult();
  SetBusy(true);
  m_bar->setValue(0);
  ShowText("Экспорт...");
  // Set before the job starts, so a change reported at once is already expected to end the job.
  m_awaitingEnd = true;
  // The job works on copies of the source, range and path, so edits in the dialog cannot reach a
  // running export; only m_result is shared.
  m_job.Start(
      [this, source = m_source, from = m_from, to = m_to, path = m_exportTarget,
       form](const archive::TProgress& progress) {
        archive::TCameraArchive camera(source);
        m_result = form == TForm::Matroska ? archive::ExportMatroska(camera, from, to, path, progress)
                                           : archive::ExportJpegFolder(camera, from, to, path, progress);
      },
      [this] {
        // Every change is handed to the user-interface thread through a queued call, so JobChanged
        // always runs there, whichever thread reports it.
        QMetaObject::invokeMethod(
            this, [this] { JobChanged(); }, Qt::QueuedConnection);
      });
  return true;
}

void TExportDialog::JobChanged() {
  const std::int64_t total = m_job.Total();
  // The bar is the done share of the total, e.g. 250 of 1000 gives 250 steps, capped at 1000; with
  // no total yet it is left as it is.
  if (total > 0) m_bar->setValue(static_cast<int>(std::min<std::int64_t>(kBarSteps, m_job.Done() * kBarSteps / total)));
  // Both the last progress report and the end may find the job ended.
  if (!m_job.Finished() || !m_awaitingEnd) return;
  m_awaitingEnd = false;
  // Join before reading m_result, so the job's thread has finished writing it.
  m_job.Join();
  SetBusy(false);
  // Only a complete export fills the bar; cancelled and failed ones keep the last progress.
  if (m_result.status == archive::TExportStatus::Done) m_bar->setValue(kBarSteps);
  ShowText(ResultText());
}

QString TExportDialog::ResultText() const {
  const QString target = QString::fromStdString(m_exportTarget);
  switch (m_result.status) {
    case archive::TExportStatus::Done:
      if (m_exportForm == TForm::Matroska)
        return QString("Готово: записано кадров: %1, субтитров: %2.\n%3")
            .arg(m_result.frames)
            .arg(m_result.cues)
            .arg(target);
      return QString("Готово: записано кадров: %1.\n%2").arg(m_result.frames).arg(target);
    case archive::TExportStatus::NoFrames:
      return "В выбранном промежутке нет записанных кадров. Ничего не записано.";
    case archive::TExportStatus::Cancelled:
      return m_exportForm == TForm::Matroska ? "Экспорт отменён, файл не записан."
                                             : "Экспорт отменён, папка не создана.";
    case archive::TExportStatus::Failed:
      // Failed, like any other value, falls through to the error text carried in the result.
      break;
  }
  return "Ошибка экспорта: " + QString::fromStdString(m_result.error);
}

void TExportDialog::SetBusy(bool busy) {
  // Cancel is left out, so it stays usable while the export runs.
  for (QWidget* w : std::initializer_list<QWidget*>{m_edFrom, m_edTo, m_cbForm, m_edTarget, m_btnBrowse, m_btnExport})
    w->setEnabled(!busy);
}

void TExportDialog::ShowText(const QString& text) { m_lblResult->setText(text); }

// Escape and the "Отмена" button both arrive here.
void TExportDialog::reject() {
  if (m_job.Running()) {
    // The export stops at its next progress report and removes what it
    // wrote; the dialog stays open to say so.
    m_job.Cancel();
    ShowText("Отмена экспорта...");
    return;
  }
  // Reached with no export running; Join makes sure an ended job's thread is gone before the
  // dialog closes.
  m_job.Join();
  QDialog::reject();
}

}  // namespace norvista
