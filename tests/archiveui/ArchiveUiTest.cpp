// The export dialog and the search in the titles, driven with clicks on Qt's
// offscreen platform over scenes recorded by TScene in a temporary program
// folder: exports checked with ffprobe, a cancelled export leaving nothing,
// places found on two cameras (one with a caption index) and a click on one
// seeking there.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTimeEdit>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>

#include "common/Clock.h"
#include "recorder/app/archiveui/ExportDialog.h"
#include "recorder/app/archiveui/TitleSearchPanel.h"
#include "recorder/recording/CaptionIndexWriter.h"
#include "recorder/recording/Scene.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/JpegFixtures.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempHome.h"

namespace norvista {
namespace {

namespace fs = std::filesystem;
using testing::TTempHome;

// Every test uses this one fixed day, so ranges, shown texts and seek targets can be compared with
// literals; only the time of day varies.
TDateTime At(int hour, int minute, int second, int msec = 0) {
  return EncodeDateTime({2025, 3, 3}, {hour, minute, second, msec});
}

// Output of a command, bounded in time.
std::string Capture(const std::string& command) {
  std::string out;
  // The shell runs the command, so callers single-quote paths, and the timeout prefix stops a hung
  // tool after 60 seconds; if popen fails the result is empty, and the comparison fails.
  FILE* pipe = ::popen(("timeout 60 " + command).c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// A sorted set of bare file names, so snapshots taken before and after an action compare equal
// only if no file, temporary or final, was added or removed.
std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

class ArchiveUiTest : public ::testing::Test {
 protected:
  // The QApplication must exist before any widget in a test is built.
  ArchiveUiTest() { testing::TestApp<QApplication>(); }

  // The camera `name` of the program folder, recording into rec/.
  std::string Camera(const std::string& name) {
    // The camera file uses CRLF lines and points RecordDir at rec/ in the temporary folder, so its
    // scenes and the ones Record writes are in the same place.
    m_home.WriteFile("cfg/IPCams/" + name + ".cam", "[Recording]\r\nRecordDir=" + (m_home / "rec") + "\r\n");
    return m_home / ("cfg/IPCams/" + name + ".cam");
  }
  archive::TCameraSource Source(const std::string& camFile) {
    archive::TCameraSource source;
    std::string error;
    // EXPECT rather than ASSERT lets the helper still return, handing back an empty source while
    // the test is marked failed with the reader's error.
    EXPECT_TRUE(archive::ReadCameraSource(camFile, source, error)) << error;
    return source;
  }
  // A scene of `count` frames `stepMs` apart with the titles `captionOf(i)`,
  // noted in the camera's caption index when `index` is given.
  void Record(const std::string& camName, TDateTime start, int count, int stepMs,
              const std::function<std::string(int)>& captionOf, TCaptionIndexWriter* index = nullptr) {
    // The scene's data and index files are placed from the folder, the camera name, the day
    // pattern and the start time.
    const TScenePaths paths = ScenePathsFor(m_home / "rec", camName, "yyyy-mm-dd", start);
    TScene scene(paths.dataFile, paths.indexFile, m_clock);
    scene.SetRecordCaption(true);
    scene.SetCaptionIndex(index);
    for (int i = 0; i < count; ++i) {
      const std::string jpeg = testing::MakeJpeg(64, 48, i % 7);
      // The title is set before each frame is written, so frame i carries captionOf(i).
      scene.SetCaption(captionOf(i));
      // Frame i is stamped start + i*stepMs; with a 200 ms step, frame 3 lands at 10:00:00.600.
      ASSERT_TRUE(scene.WriteFrame(reinterpret_cast<const std::uint8_t*>(jpeg.data()),
                                   static_cast<std::int32_t>(jpeg.size()),
                                   IncMilliSecond(start, static_cast<std::int64_t>(i) * stepMs)));
    }
  }

  TTempHome m_home;
  TManualClock m_clock{At(12, 0, 0)};
};

// ---- export ----

TEST_F(ArchiveUiTest, ExportsARecordedRangeInEitherForm) {
  if (!testing::TChildProcess::Available("ffprobe")) GTEST_SKIP() << "ffprobe is needed";
  const std::string camFile = Camera("Gate");
  Record("Gate", At(10, 0, 0), 10, 200, [](int i) { return i < 5 ? "Чек 17\r\n" : "Чек 18\r\n"; });
  // The 10 frames run from 10:00:00.000 to 10:00:01.800. The range 00.400 to 01.400 covers frames
  // 2 to 7, which gives 6 frames. Frames 2–4 carry "Чек 17" and frames 5–7 carry "Чек 18", which
  // gives 2 subtitles.
  struct TCase {
    TExportDialog::TForm form;
    std::string target;
    std::string shown;
  } cases[] = {
      {TExportDialog::TForm::Matroska, "clip.mkv", "Готово: записано кадров: 6, субтитров: 2."},
      {TExportDialog::TForm::JpegFolder, "frames", "Готово: записано кадров: 6."},
  };
  for (const auto& c : cases) {
    // The range as the player gives it: from the third frame to the eighth.
    TExportDialog dialog(Source(camFile), At(10, 0, 0, 400), At(10, 0, 1, 400), nullptr);
    EXPECT_EQ(dialog.Form(), TExportDialog::TForm::Matroska) << "Matroska is the default";
    dialog.SetForm(c.form);
    dialog.SetTarget(QString::fromStdString(m_home / c.target));
    dialog.show();
    QTest::mouseClick(dialog.findChild<QPushButton*>("btnExport"), Qt::LeftButton);
    // The worker ending and the label changing are separate events, so each is awaited on its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.Exporting(); }, 20000));
    // The result reaches the window through its event loop.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return dialog.findChild<QLabel*>("lblResult")->text().startsWith("Готово"); }, 20000))
        << dialog.findChild<QLabel*>("lblResult")->text().toStdString();
    // Only the first line of the result text is compared.
    EXPECT_EQ(dialog.findChild<QLabel*>("lblResult")->text().split('\n')[0].toStdString(), c.shown);
    // A finished export leaves the bar full; a cancelled one does not.
    EXPECT_EQ(dialog.findChild<QProgressBar*>("bar")->value(), dialog.findChild<QProgressBar*>("bar")->maximum());
    const std::string target = m_home / c.target;
    if (c.form == TExportDialog::TForm::Matroska) {
      // ffprobe counts the packets in the video stream, one per exported frame.
      EXPECT_EQ(Capture("ffprobe -v error -count_packets -select_streams v -show_entries stream=nb_read_packets "
                        "-of csv=p=0 '" +
                        target + "'"),
                "6\n");
    } else {
      EXPECT_EQ(Names(target).size(), 6u);
    }
  }
}

TEST_F(ArchiveUiTest, TheRangeIsShownAndEditedInTheRegionalFormat) {
  const std::string camFile = Camera("Gate");
  TExportDialog dialog(Source(camFile), At(9, 5, 0, 400), At(10, 0, 1, 400), nullptr);
  auto* edFrom = dialog.findChild<QDateTimeEdit*>("edFrom");
  auto* edTo = dialog.findChild<QDateTimeEdit*>("edTo");
  // The shown text has an hour without a leading zero and drops the 400 ms.
  EXPECT_EQ(edFrom->text(), "03.03.2025 9:05:00");
  EXPECT_EQ(edTo->text(), "03.03.2025 10:00:01");
  // Left alone, an end keeps its milliseconds; edited, it takes in the whole
  // second it shows.
  edTo->setDateTime(QDateTime(QDate(2025, 3, 3), QTime(10, 0, 5)));
  // The start was not edited, so it still has its 400 ms.
  EXPECT_EQ(DateTimeToMSecs(dialog.From()), DateTimeToMSecs(At(9, 5, 0, 400)));
  // Setting the end to 10:00:05 yields 10:00:05.999, so the whole shown second is inside the
  // range.
  EXPECT_EQ(DateTimeToMSecs(dialog.To()), DateTimeToMSecs(At(10, 0, 5, 999)));
}

TEST_F(ArchiveUiTest, ACancelledExportLeavesNothingUnderTheChosenName) {
  const std::string camFile = Camera("Gate");
  // Long enough that "Отмена" lands while the frames are still being read.
  Record("Gate", At(10, 0, 0), 30000, 40, [](int i) { return "Чек " + std::to_string(i / 100) + "\r\n"; });
  const std::string target = m_home / "clip.mkv";
  TExportDialog dialog(Source(camFile), At(10, 0, 0), At(11, 0, 0), nullptr);
  dialog.SetTarget(QString::fromStdString(target));
  dialog.show();
  // Snapshot before exporting, so the later equality proves that cancelling removed every file the
  // export had made.
  const auto before = Names(m_home.Path());
  auto* bar = dialog.findChild<QProgressBar*>("bar");
  QTest::mouseClick(dialog.findChild<QPushButton*>("btnExport"), Qt::LeftButton);
  // A non-zero bar means frames are being read, so the cancel arrives in the middle of the export.
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() > 0; }, 20000));
  QTest::mouseClick(dialog.findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
  EXPECT_TRUE(dialog.isVisible()) << "the dialog stays to say how the export ended";
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.Exporting(); }, 20000));
  ASSERT_EQ(dialog.Result().status, archive::TExportStatus::Cancelled);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return dialog.findChild<QLabel*>("lblResult")->text() == "Экспорт отменён, файл не записан."; }, 20000));
  EXPECT_LT(bar->value(), bar->maximum());
  EXPECT_EQ(Names(m_home.Path()), before) << "neither the file nor its temporary file is left";
  // Now idle, "Отмена" closes the dialog.
  QTest::mouseClick(dialog.findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
  // The second click comes while no export runs, so it closes the dialog.
  EXPECT_FALSE(dialog.isVisible());
}

// ---- search in the titles ----

TEST_F(ArchiveUiTest, SearchListsThePlacesOfBothCamerasAndSeeks) {
  const std::string gate = Camera("Gate");
  const std::string yard = Camera("Yard");
  TCaptionIndexWriter index;
  // Only Gate is given this index; Yard has none, so its places must come from the scene itself.
  index.SetCamera(m_home.Path(), "Gate");
  // Gate frames fall every 500 ms from 10:00:00. Frames 3–5, from 10:00:01.500, carry "Чек 18"
  // under the line "Касса 1", but the list shows only the matching line. Three consecutive frames
  // with one title make a single place.
  Record(
      "Gate", At(10, 0, 0), 6, 500, [](int i) { return i < 3 ? "Касса 1\r\nЧек 17\r\n" : "Касса 1\r\nЧек 18\r\n"; },
      &index);
  // Yard frames 2 and 3, at 9:30:01.250 and 9:30:01.750, match, so Yard's place sorts first in
  // time. Frames 0 and 1 have an empty title.
  Record("Yard", At(9, 30, 0, 250), 4, 500, [](int i) { return i < 2 ? "" : "Чек 18 отменён\r\n"; });
  ASSERT_TRUE(fs::exists(m_home / "captions/Gate/2025-03-03.txt"));

  TTitleSearchPanel panel(nullptr);
  std::vector<std::pair<std::string, std::int64_t>> seeks;
  panel.OnSeek = [&](const std::string& camFile, TDateTime time) {
    seeks.emplace_back(camFile, DateTimeToMSecs(time));
  };
  panel.SetCameras({gate, yard});
  panel.SetRange(At(0, 0, 0), At(23, 59, 59, 999));
  panel.SetText("Чек 18");
  panel.show();
  QTest::mouseClick(panel.findChild<QPushButton*>("btnSearch"), Qt::LeftButton);
  auto* list = panel.findChild<QTreeWidget*>("lstFound");
  // Waiting for rows as well as for the end of the search, because filling the list also goes
  // through the event loop.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.Searching() && list->topLevelItemCount() > 0; }, 20000));

  // By time, across both cameras.
  const std::vector<QStringList> expect = {
      {"Yard", "03.03.2025 9:30:01", "Чек 18 отменён"},
      {"Gate", "03.03.2025 10:00:01", "Чек 18"},
  };
  // The list shows times to the second, while seeks keep the milliseconds of the first matching
  // frame.
  ASSERT_EQ(list->topLevelItemCount(), static_cast<int>(expect.size()));
  for (int row = 0; row < list->topLevelItemCount(); ++row) {
    const QTreeWidgetItem* item = list->topLevelItem(row);
    EXPECT_EQ((QStringList{item->text(0), item->text(1), item->text(2)}), expect[static_cast<std::size_t>(row)]);
  }
  EXPECT_EQ(panel.findChild<QLabel*>("lblStatus")->text(), "Найдено: 2.");

  // Clicking the rows in reverse order shows that each click seeks to its own row and not to its
  // position.
  for (int row : {1, 0}) {
    QTreeWidgetItem* item = list->topLevelItem(row);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(item).center());
  }
  const std::vector<std::pair<std::string, std::int64_t>> expectSeeks = {
      {gate, DateTimeToMSecs(At(10, 0, 1, 500))},
      {yard, DateTimeToMSecs(At(9, 30, 1, 250))},
  };
  EXPECT_EQ(seeks, expectSeeks);
}

TEST_F(ArchiveUiTest, SearchCanBeCancelled) {
  const std::string camFile = Camera("Gate");
  // Every title contains "Чек", so a search that runs to the end finds 300 places; fewer than that
  // means the cancel cut it short.
  Record("Gate", At(10, 0, 0), 30000, 40, [](int i) { return "Чек " + std::to_string(i / 100) + "\r\n"; });
  TTitleSearchPanel panel(nullptr);
  panel.SetCameras({camFile});
  panel.SetRange(At(0, 0, 0), At(23, 59, 59, 999));
  panel.SetText("Чек");
  panel.show();
  auto* bar = panel.findChild<QProgressBar*>("bar");
  QTest::mouseClick(panel.findChild<QPushButton*>("btnSearch"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() > 0; }, 20000));
  QTest::mouseClick(panel.findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !panel.Searching() && panel.findChild<QLabel*>("lblStatus")->text().startsWith("Поиск отменён"); },
      20000));
  EXPECT_LT(panel.Found().size(), 300u);
  // After cancelling, the search button is enabled again, so a new search can start.
  EXPECT_TRUE(panel.findChild<QPushButton*>("btnSearch")->isEnabled());
}

}  // namespace
}  // namespace norvista
