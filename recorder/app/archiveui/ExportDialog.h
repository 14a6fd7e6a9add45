// "Экспорт записи": a time range of one camera written out as a Matroska
// file (the default) or as a new folder of JPEG files. The user may change
// the range (date-times in the regional format), the form and the target;
// the export runs on a job thread of its own with a progress bar and
// "Отмена", and the dialog shows how it ended. A cancelled or failed export
// leaves nothing under the chosen name (the archive library writes under a
// temporary name and renames it only when complete).
//
// Qt user-interface thread only. Owns its controls and the export's job;
// closing the dialog cancels a running export and waits for its thread.
#pragma once

#include <QDialog>
#include <string>

#include "common/DateTime.h"
#include "recorder/archive/Archive.h"
#include "recorder/archive/ArchiveJob.h"

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace norvista {

class TExportDialog : public QDialog {
 public:
  enum class TForm { Matroska, JpegFolder };

  TExportDialog(const archive::TCameraSource& source, TDateTime from, TDateTime to, QWidget* parent = nullptr);
  ~TExportDialog() override;

  TDateTime From() const { return m_from; }
  TDateTime To() const { return m_to; }
  TForm Form() const;
  void SetForm(TForm form);
  QString Target() const;
  void SetTarget(const QString& path);

  // Starts the export (what "Экспорт" does); false when the settings do not
  // allow one (the reason is shown).
  bool StartExport();
  bool Exporting() const { return m_job.Running(); }
  // How the last export ended; the text shown below the bar.
  const archive::TExportResult& Result() const { return m_result; }
  QString ResultText() const;

 protected:
  void reject() override;

 private:
  void Browse();
  void FormChanged();
  void JobChanged();
  void SetBusy(bool busy);
  void ShowText(const QString& text);

  archive::TCameraSource m_source;
  TDateTime m_from = 0;
  TDateTime m_to = 0;
  // A file the user agreed to replace in the file dialog.
  QString m_replaceConfirmed;
  std::string m_exportTarget;
  TForm m_exportForm = TForm::Matroska;

  QDateTimeEdit* m_edFrom = nullptr;
  QDateTimeEdit* m_edTo = nullptr;
  QComboBox* m_cbForm = nullptr;
  QLineEdit* m_edTarget = nullptr;
  QPushButton* m_btnBrowse = nullptr;
  QProgressBar* m_bar = nullptr;
  QLabel* m_lblResult = nullptr;
  QPushButton* m_btnExport = nullptr;
  QPushButton* m_btnCancel = nullptr;

  // Written by the job's thread until it has ended.
  archive::TExportResult m_result;
  bool m_awaitingEnd = false;  // the running export's end is not shown yet
  archive::TArchiveJob m_job;
};

}  // namespace norvista
