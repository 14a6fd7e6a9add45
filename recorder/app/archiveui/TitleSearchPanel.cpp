/*
 * Searches the recorded titles of several cameras. Search checks its input, cancels and joins any
 * earlier job, clears the results, and starts m_job on copies of the camera list, range and text.
 * The job fills m_found, m_unreadable and m_whole, and each change comes back through a queued
 * call to JobChanged on the user-interface thread. After Join, JobChanged moves the places into
 * m_shown and lists them. Each list row stores its index in m_shown, and Clicked turns a click
 * into an OnSeek call.
 */
#include "recorder/app/archiveui/TitleSearchPanel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "common/DateTimeFormat.h"
#include "recorder/archive/Archive.h"

namespace norvista {

namespace {

constexpr int kBarSteps = 1000;
// The list row's data: the index of its place in Found().
constexpr int kPlaceRole = Qt::UserRole + 1;

}  // namespace

TTitleSearchPanel::TTitleSearchPanel(QWidget* parent) : QWidget(parent) {
  setObjectName("pnlTitleSearch");
  m_edText = new QLineEdit(this);
  m_edText->setObjectName("edText");
  m_edText->setPlaceholderText("Текст в титрах");
  m_edText->setClearButtonEnabled(true);
  m_btnSearch = new QPushButton("Найти", this);
  m_btnSearch->setObjectName("btnSearch");
  m_btnCancel = new QPushButton("Отмена", this);
  m_btnCancel->setObjectName("btnCancel");
  m_btnCancel->setEnabled(false);
  // Enter in the text box and "Найти" both start a search.
  connect(m_edText, &QLineEdit::returnPressed, this, [this] { Search(); });
  connect(m_btnSearch, &QPushButton::clicked, this, [this] { Search(); });
  connect(m_btnCancel, &QPushButton::clicked, this, [this] { Cancel(); });
  auto* row = new QHBoxLayout();
  row->addWidget(m_edText, 1);
  row->addWidget(m_btnSearch);
  row->addWidget(m_btnCancel);

  m_bar = new QProgressBar(this);
  m_bar->setObjectName("bar");
  m_bar->setRange(0, kBarSteps);
  m_bar->setValue(0);
  m_bar->setTextVisible(false);
  m_lblStatus = new QLabel(this);
  m_lblStatus->setObjectName("lblStatus");
  m_lblStatus->setWordWrap(true);

  m_list = new QTreeWidget(this);
  m_list->setObjectName("lstFound");
  m_list->setHeaderLabels({"Камера", "Время", "Строка"});
  m_list->setRootIsDecorated(false);
  m_list->setUniformRowHeights(true);
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  m_list->header()->setStretchLastSection(true);
  connect(m_list, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { Clicked(item); });
  // Activation (a double-click or Enter on a row) seeks just as a single click does.
  connect(m_list, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) { Clicked(item); });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(row);
  layout->addWidget(m_bar);
  layout->addWidget(m_lblStatus);
  layout->addWidget(m_list, 1);
}

TTitleSearchPanel::~TTitleSearchPanel() {
  // Cancel, then Join, so the thread stops writing the result vectors before they are destroyed.
  m_job.Cancel();
  m_job.Join();
}

void TTitleSearchPanel::SetCameras(std::vector<std::string> camFiles) { m_camFiles = std::move(camFiles); }

void TTitleSearchPanel::SetRange(TDateTime from, TDateTime to) {
  m_from = from;
  m_to = to;
}

void TTitleSearchPanel::SetText(const QString& text) { m_edText->setText(text); }

bool TTitleSearchPanel::Search() {
  const std::string text = m_edText->text().trimmed().toStdString();
  if (text.empty()) {
    m_lblStatus->setText("Введите текст для поиска.");
    return false;
  }
  if (m_camFiles.empty()) {
    m_lblStatus->setText("Не выбраны камеры для поиска.");
    return false;
  }
  // An earlier search is stopped and joined before the vectors its thread writes are cleared.
  m_job.Cancel();
  m_job.Join();
  m_found.clear();
  m_unreadable.clear();
  m_whole = false;
  m_list->clear();
  m_shown.clear();
  m_bar->setValue(0);
  m_lblStatus->setText("Поиск...");
  SetBusy(true);
  m_awaitingEnd = true;
  m_job.Start(
      [this, cameras = m_camFiles, text, from = m_from, to = m_to](const archive::TProgress& progress) {
        const auto count = static_cast<std::int64_t>(cameras.size());
        bool whole = true;
        // The loop ends after the first camera whose search returns false, which leaves whole
        // false.
        for (std::int64_t i = 0; i < count && whole; ++i) {
          const std::string& camFile = cameras[static_cast<std::size_t>(i)];
          archive::TCameraSource source;
          std::string error;
          if (!archive::ReadCameraSource(camFile, source, error)) {
            // An unreadable camera is only noted and skipped; it does not make the search partial.
            m_unreadable.push_back(camFile);
            continue;
          }
          archive::TCameraArchive camera(source);
          std::vector<archive::TSearchHit> hits;
          // Each camera is an equal share of the bar.
          const archive::TProgress share = [&](std::int64_t done, std::int64_t total) {
            const std::int64_t part = total > 0 ? done * kBarSteps / total : 0;
            return progress(i * kBarSteps + part, count * kBarSteps);
          };
          whole = archive::SearchCaptions(camera, text, from, to, hits, share);
          for (const auto& hit : hits) m_found.push_back(TFound{camFile, source.camName, hit.time, hit.line});
        }
        // The stable sort keeps camera order among places with the same time.
        std::stable_sort(m_found.begin(), m_found.end(),
                         [](const TFound& a, const TFound& b) { return a.time < b.time; });
        m_whole = whole;
      },
      [this] {
        QMetaObject::invokeMethod(
            this, [this] { JobChanged(); }, Qt::QueuedConnection);
      });
  return true;
}

void TTitleSearchPanel::Cancel() {
  if (!m_job.Running()) return;
  m_job.Cancel();
  m_lblStatus->setText("Отмена поиска...");
}

void TTitleSearchPanel::JobChanged() {
  const std::int64_t total = m_job.Total();
  if (total > 0) m_bar->setValue(static_cast<int>(std::min<std::int64_t>(kBarSteps, m_job.Done() * kBarSteps / total)));
  // Both the last progress report and the end may find the job ended.
  if (!m_job.Finished() || !m_awaitingEnd) return;
  // Cleared first, so the later of two queued calls after the end does nothing.
  m_awaitingEnd = false;
  m_job.Join();
  SetBusy(false);
  // Only after Join is m_found handed over; the clear leaves it empty whatever the move left
  // behind.
  m_shown = std::move(m_found);
  m_found.clear();
  const TFormatSettings fs = TFormatSettings::Regional();
  QList<QTreeWidgetItem*> items;
  for (std::size_t i = 0; i < m_shown.size(); ++i) {
    const TFound& found = m_shown[i];
    auto* item = new QTreeWidgetItem(QStringList{QString::fromStdString(found.camName),
                                                 QString::fromStdString(FormatDateTime("ddddd tt", found.time, fs)),
                                                 QString::fromStdString(found.line)});
    // The row keeps its index in m_shown, which changes only when a later search ends or starts,
    // and Search also clears the list.
    item->setData(0, kPlaceRole, static_cast<qulonglong>(i));
    items.append(item);
  }
  m_list->addTopLevelItems(items);
  m_list->resizeColumnToContents(0);
  m_list->resizeColumnToContents(1);
  // Only a search that ran to the end fills the bar.
  if (m_whole) m_bar->setValue(kBarSteps);
  m_lblStatus->setText(StatusText());
}

QString TTitleSearchPanel::StatusText() const {
  // A partial search reports what it found before stopping; each unreadable camera's file gets its
  // own line below.
  QString text = !m_whole ? QString("Поиск отменён. Найдено до отмены: %1.").arg(m_shown.size())
                 : m_shown.empty() ? QString("Ничего не найдено.")
                                   : QString("Найдено: %1.").arg(m_shown.size());
  for (const auto& camFile : m_unreadable) text += "\nНе удалось прочитать камеру " + QString::fromStdString(camFile);
  return text;
}

void TTitleSearchPanel::Clicked(QTreeWidgetItem* item) {
  if (item == nullptr || !OnSeek) return;
  const auto i = static_cast<std::size_t>(item->data(0, kPlaceRole).toULongLong());
  // The index is checked against m_shown before use, so a row without matching data is ignored.
  if (i < m_shown.size()) OnSeek(m_shown[i].camFile, m_shown[i].time);
}

void TTitleSearchPanel::SetBusy(bool busy) {
  m_btnSearch->setEnabled(!busy);
  m_btnCancel->setEnabled(busy);
}

}  // namespace norvista
