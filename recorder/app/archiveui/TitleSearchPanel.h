// The search in the recorded titles: a text box, the cameras and the range
// the owner sets, a list of the places found (camera, time in the regional
// format, the titles line) and a progress bar with "Отмена" while the search
// runs on a job thread of its own. A place is where a recorded titles line
// holding the text first shows (see archive::SearchCaptions); a click on one
// calls OnSeek with the camera's settings file and the time.
//
// Qt user-interface thread only. Owns its controls and the search's job;
// destroying the panel cancels a running search and waits for its thread.
#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "common/DateTime.h"
#include "recorder/archive/ArchiveJob.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace norvista {

class TTitleSearchPanel : public QWidget {
 public:
  explicit TTitleSearchPanel(QWidget* parent = nullptr);
  ~TTitleSearchPanel() override;

  // The settings files of the cameras searched.
  void SetCameras(std::vector<std::string> camFiles);
  // The range searched (a day, mostly).
  void SetRange(TDateTime from, TDateTime to);

  // A place in the list was clicked.
  std::function<void(const std::string& camFile, TDateTime time)> OnSeek;

  void SetText(const QString& text);
  // Starts a search for the text (what "Найти" does); a running one is
  // cancelled first. False when there is nothing to search for.
  bool Search();
  void Cancel();
  bool Searching() const { return m_job.Running(); }

  struct TFound {
    std::string camFile;
    std::string camName;
    TDateTime time = 0;
    std::string line;  // UTF-8
  };
  // The places of the last search that ended, by time.
  const std::vector<TFound>& Found() const { return m_shown; }
  QString StatusText() const;

 private:
  void JobChanged();
  void Clicked(QTreeWidgetItem* item);
  void SetBusy(bool busy);

  std::vector<std::string> m_camFiles;
  TDateTime m_from = 0;
  TDateTime m_to = 0;

  QLineEdit* m_edText = nullptr;
  QPushButton* m_btnSearch = nullptr;
  QPushButton* m_btnCancel = nullptr;
  QProgressBar* m_bar = nullptr;
  QLabel* m_lblStatus = nullptr;
  QTreeWidget* m_list = nullptr;

  std::vector<TFound> m_shown;
  // Written by the job's thread until it has ended.
  std::vector<TFound> m_found;
  std::vector<std::string> m_unreadable;
  bool m_whole = false;
  bool m_awaitingEnd = false;  // the running search's end is not shown yet
  archive::TArchiveJob m_job;
};

}  // namespace norvista
