// The player window as a user meets it, on Qt's offscreen platform: two
// cameras with real recorded scenes (a gap and a scene boundary), the day
// chosen, seeking, frame steps, scene jumps, playing on a moved manual
// clock, two cameras in step, the shown pictures against the recorded
// JPEGs, and the hooks for the archive's other tools.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QMouseEvent>
#include <QTableView>
#include <QTextCharFormat>
#include <QToolButton>

#include "recorder/app/archiveui/ExportDialog.h"
#include "recorder/app/archiveui/TitleSearchPanel.h"
#include "recorder/app/player/PlayerView.h"
#include "recorder/app/player/PlayerWindow.h"
#include "recorder/app/player/TimelineWidget.h"
#include "tests/player/PlayerTestSupport.h"
#include "tests/support/QtTestApp.h"

namespace norvista::player {
namespace {

using testing::At;

std::string Text(const QString& s) { return s.toStdString(); }
std::int64_t Ms(TDateTime t) { return DateTimeToMSecs(t); }

// "Gate": frames 0-4 from 10:00:00.000 every 200 ms, a gap, frames 5-8 from
// 10:00:03.000 every 250 ms recorded turned half round. "Yard": frames 0-9
// from 10:00:00.100 every 500 ms.
class PlayerWindowTest : public ::testing::Test {
 protected:
  PlayerWindowTest() {
    testing::TestApp<QApplication>();
    m_gate = m_home.AddCamera("Gate");
    m_yard = m_home.AddCamera("Yard");
    m_home.Record("Gate", At(10, 0, 0), 5, 200, 96, 64);
    m_home.Record("Gate", At(10, 0, 3), 4, 250, 96, 64, 3);
    m_home.Record("Yard", At(10, 0, 0, 100), 10, 500, 80, 48);
    m_window = std::make_unique<TfrmPlayer>(TPlayerSetup{m_home.Path(), &m_clock, TFormatSettings::Regional()});
    m_window->show();
  }

  // Every view has its listing and has answered every request.
  void Settle() {
    ASSERT_TRUE(testing::PumpUntil([&] {
      for (TPlayerView* view : m_window->Views())
        if (!view->Scanned() || !view->Settled()) return false;
      return true;
    }));
    QCoreApplication::processEvents();
  }

  TPlayerView& View(const std::string& file) {
    TPlayerView* view = m_window->ViewOf(file);
    EXPECT_NE(view, nullptr);
    return *view;
  }
  std::string Caption(const std::string& file) { return Text(View(file).CaptionLabel()->text()); }
  std::string TimeText(const std::string& file) { return Text(View(file).TimeLabel()->text()); }

  // The shown picture is the recorded JPEG as TurboJPEG decodes it, turned
  // half round when `turned`.
  void ExpectPicture(const std::string& file, const std::string& jpeg, bool turned) {
    const QImage& shown = View(file).Picture();
    TCamImage expected;
    ASSERT_TRUE(expected.Decode(reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size()));
    ASSERT_EQ(shown.width(), expected.Width());
    ASSERT_EQ(shown.height(), expected.Height());
    for (auto [x, y] : {std::pair{0, 0}, {17, 5}, {40, 30}, {expected.Width() - 1, expected.Height() - 1}}) {
      const int ex = turned ? expected.Width() - 1 - x : x;
      const int ey = turned ? expected.Height() - 1 - y : y;
      const std::uint8_t* p = expected.Bits() + ey * expected.Stride() + 3 * ex;
      EXPECT_EQ(shown.pixel(x, y), qRgb(p[2], p[1], p[0])) << x << "," << y;
    }
  }

  void Mouse(QEvent::Type type, double x, Qt::MouseButton button, Qt::MouseButtons buttons,
             Qt::KeyboardModifiers modifiers) {
    TTimelineWidget* timeline = m_window->Timeline();
    const QPointF at(x, timeline->height() / 2.0);
    QMouseEvent e(type, at, timeline->mapToGlobal(at), button, buttons, modifiers);
    QCoreApplication::sendEvent(timeline, &e);
  }

  testing::TRecordedHome m_home;
  std::string m_gate;
  std::string m_yard;
  TManualClock m_clock{At(12, 0, 0, 0, 20)};
  std::unique_ptr<TfrmPlayer> m_window;
};

TEST_F(PlayerWindowTest, SeeksStepsJumpsAndPlaysOneCamera) {
  m_window->ChooseCamera(m_gate);
  Settle();
  // The camera's latest recorded day opens at its first recording.
  EXPECT_EQ(m_window->Day(), QDate(2025, 3, 3));
  EXPECT_EQ(m_window->Calendar()->dateTextFormat(QDate(2025, 3, 3)).fontWeight(), QFont::Bold);
  EXPECT_NE(m_window->Calendar()->dateTextFormat(QDate(2025, 3, 4)).fontWeight(), QFont::Bold);
  EXPECT_EQ(m_window->PositionMs(), Ms(At(10, 0, 0)));
  EXPECT_EQ(Caption(m_gate), "Gate 0");
  EXPECT_EQ(TimeText(m_gate), "03.03.2025 10:00:00");
  ExpectPicture(m_gate, m_home.Sent("Gate")[0].jpeg, false);

  struct TStep {
    const char* what;
    std::function<void()> act;
    TDateTime position;
    const char* caption;  // empty: a gap
  } steps[] = {
      {"step on", [&] { m_window->StepFrame(1); }, At(10, 0, 0, 200), "Gate 1"},
      {"three on", [&] { m_window->StepFrame(3); }, At(10, 0, 0, 800), "Gate 4"},
      {"over the scene boundary", [&] { m_window->StepFrame(1); }, At(10, 0, 3), "Gate 5"},
      {"and back", [&] { m_window->StepFrame(-1); }, At(10, 0, 0, 800), "Gate 4"},
      {"next scene", [&] { m_window->NextScene(); }, At(10, 0, 3), "Gate 5"},
      {"previous scene from its start", [&] { m_window->PreviousScene(); }, At(10, 0, 0), "Gate 0"},
      {"seek into the gap", [&] { m_window->SeekTo(m_gate, At(10, 0, 2)); }, At(10, 0, 2), ""},
      {"a step out of the gap", [&] { m_window->StepFrame(1); }, At(10, 0, 3), "Gate 5"},
      {"seek in the turned scene", [&] { m_window->SeekTo(m_gate, At(10, 0, 3, 600)); }, At(10, 0, 3, 600), "Gate 7"},
  };
  for (const TStep& s : steps) {
    s.act();
    Settle();
    EXPECT_EQ(m_window->PositionMs(), Ms(s.position)) << s.what;
    EXPECT_EQ(Caption(m_gate), s.caption) << s.what;
    EXPECT_EQ(View(m_gate).InGap(), std::string(s.caption).empty()) << s.what;
    if (View(m_gate).InGap()) {
      EXPECT_EQ(TimeText(m_gate), "") << s.what;
    }
  }
  EXPECT_EQ(TimeText(m_gate), "03.03.2025 10:00:03");
  ExpectPicture(m_gate, m_home.Sent("Gate")[7].jpeg, true);

  // A click on the timeline, zoomed to a minute, seeks where clicked.
  TTimelineWidget* timeline = m_window->Timeline();
  timeline->Scale().ZoomAt(0, 60'000);
  timeline->Scale().ScrollTo(Ms(At(10, 0, 0)) - timeline->DayStartMs());
  const double x = timeline->XOf(Ms(At(10, 0, 0, 650)));
  Mouse(QEvent::MouseButtonPress, x, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  Mouse(QEvent::MouseButtonRelease, x, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  Settle();
  const std::int64_t clicked = timeline->TimeAt(x);
  EXPECT_EQ(m_window->PositionMs(), clicked);
  EXPECT_EQ(Caption(m_gate), "Gate " + std::to_string((clicked - Ms(At(10, 0, 0))) / 200));

  // Playing on the manual clock: frames at their recorded times, the gap
  // passed over, and a stop after the day's last recording.
  m_window->SeekTo(m_gate, At(10, 0, 0));
  m_window->Play();
  struct TPlay {
    std::int64_t advanceMs;
    TPlaySpeed speed;
    TDateTime position;
    const char* caption;
    bool playing;
  } plays[] = {
      {450, TPlaySpeed::Normal, At(10, 0, 0, 450), "Gate 2", true},
      {300, TPlaySpeed::Double, At(10, 0, 1, 50), "Gate 4", true},  // held after the last frame
      {500, TPlaySpeed::Double, At(10, 0, 3), "Gate 5", true},      // 2.050 lies in the gap
      {400, TPlaySpeed::Quarter, At(10, 0, 3, 100), "Gate 5", true},
      {2000, TPlaySpeed::Sixteen, At(10, 0, 35, 100), "", false},  // past 3.750 + 1 s
  };
  for (const TPlay& p : plays) {
    m_window->SetSpeed(p.speed);
    m_clock.Advance(p.advanceMs);
    m_window->Tick();
    Settle();
    EXPECT_EQ(m_window->Playing(), p.playing) << p.caption;
    if (p.playing) {
      EXPECT_EQ(m_window->PositionMs(), Ms(p.position)) << p.caption;
    }
    EXPECT_EQ(Caption(m_gate), p.caption) << DateTimeToMSecs(p.position);
  }
}

TEST_F(PlayerWindowTest, TwoCamerasPlayInStepAndTheHooksAnswer) {
  m_window->ChooseCamera(m_gate);
  Settle();
  // The user checks the second camera in the list.
  QListWidget* list = m_window->CameraList();
  ASSERT_EQ(list->count(), 2);
  QListWidgetItem* yardItem = list->item(1);
  EXPECT_EQ(Text(yardItem->text()), "Yard");
  yardItem->setCheckState(Qt::Checked);
  Settle();
  EXPECT_EQ(m_window->Chosen(), (std::vector<std::string>{m_gate, m_yard}));

  struct TCase {
    std::function<void()> act;
    const char* gate;
    const char* yard;
  } cases[] = {
      {[&] { m_window->SeekTo(m_gate, At(10, 0, 0, 650)); }, "Gate 3", "Yard 1"},
      {[&] { m_window->StepFrame(1); }, "Gate 4", "Yard 1"},
      {[&] { m_window->SeekTo(m_gate, At(10, 0, 2, 200)); }, "", "Yard 4"},  // one in its gap
      {[&] {
         m_window->Play();
         m_clock.Advance(1000);
         m_window->Tick();
       },
       "Gate 5", "Yard 6"},
  };
  for (const TCase& c : cases) {
    c.act();
    Settle();
    EXPECT_EQ(Caption(m_gate), c.gate) << c.yard;
    EXPECT_EQ(Caption(m_yard), c.yard) << c.gate;
  }
  m_window->Pause();
  EXPECT_EQ(TimeText(m_yard), "03.03.2025 10:00:03");
  ExpectPicture(m_yard, m_home.Sent("Yard")[6].jpeg, false);

  // The camera in focus, a range selected with shift and a drag, the
  // disabled export action and the empty side area.
  ASSERT_TRUE(m_window->CurrentCamera().has_value());
  EXPECT_EQ(m_window->CurrentCamera()->settingsFile, m_gate);
  TDateTime from = 0, to = 0;
  EXPECT_FALSE(m_window->SelectedRange(from, to));
  TTimelineWidget* timeline = m_window->Timeline();
  Mouse(QEvent::MouseButtonPress, 100, Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
  Mouse(QEvent::MouseMove, 40, Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
  Mouse(QEvent::MouseButtonRelease, 40, Qt::LeftButton, Qt::NoButton, Qt::ShiftModifier);
  ASSERT_TRUE(m_window->SelectedRange(from, to));
  EXPECT_EQ(Ms(from), timeline->TimeAt(40));
  EXPECT_EQ(Ms(to), timeline->TimeAt(100));
  // "Экспорт…" opens the export of that range of the camera in focus.
  EXPECT_EQ(Text(m_window->ExportAction()->text()), "Экспорт…");
  ASSERT_TRUE(m_window->ExportAction()->isEnabled());
  m_window->ExportAction()->trigger();
  ASSERT_NE(m_window->ExportDialog(), nullptr);
  EXPECT_EQ(Ms(m_window->ExportDialog()->From()), timeline->TimeAt(40));
  EXPECT_EQ(Ms(m_window->ExportDialog()->To()), timeline->TimeAt(100));
  m_window->ExportDialog()->close();
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(m_window->ExportDialog(), nullptr);

  // A line found in the titles is shown by a click: the search panel's seek
  // chooses its camera and time.
  ASSERT_NE(m_window->SearchPanel(), nullptr);
  EXPECT_TRUE(m_window->SideArea()->isVisibleTo(m_window.get()));
  m_window->SearchPanel()->OnSeek(m_yard, At(10, 0, 2));
  Settle();
  EXPECT_EQ(m_window->CurrentCamera()->settingsFile, m_yard);
  EXPECT_EQ(m_window->PositionMs(), Ms(At(10, 0, 2)));

  // Unchecked, a camera leaves the grid; the other takes the focus.
  list->item(0)->setCheckState(Qt::Unchecked);
  EXPECT_EQ(m_window->Chosen(), std::vector<std::string>{m_yard});
  EXPECT_EQ(m_window->CurrentCamera()->settingsFile, m_yard);
}

// The month and the weekdays as a calendar shows them: the month button's
// text and the header row of its day table, Monday first.
std::string MonthAndDays(QCalendarWidget* calendar) {
  calendar->setCurrentPage(2025, 12);
  auto* month = calendar->findChild<QToolButton*>("qt_calendar_monthbutton");
  auto* days = calendar->findChild<QTableView*>("qt_calendar_calendarview");
  if (month == nullptr || days == nullptr) return "no month button or day table";
  std::string text = Text(month->text());
  for (int column = 0; column < days->model()->columnCount(); ++column)
    text += " " + Text(days->model()->index(0, column).data().toString());
  return text;
}

// On a machine whose language is English the calendars still speak the
// window's language: the player's own and the export dialog's popups.
TEST(PlayerCalendarTest, MonthsAndDaysReadInTheProgramsLanguage) {
  testing::TestApp<QApplication>();
  const QLocale machine;
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  struct TRestore {
    QLocale locale;
    ~TRestore() { QLocale::setDefault(locale); }
  } restore{machine};

  testing::TRecordedHome home;
  TManualClock clock{At(12, 0, 0)};
  TfrmPlayer window(TPlayerSetup{home.Path(), &clock, TFormatSettings::Regional()});
  const std::string russian = "декабрь пн вт ср чт пт сб вс";
  EXPECT_EQ(MonthAndDays(window.Calendar()), russian);

  TExportDialog dialog(archive::TCameraSource{}, At(10, 0, 0), At(11, 0, 0));
  for (const char* name : {"edFrom", "edTo"}) {
    auto* edit = dialog.findChild<QDateTimeEdit*>(name);
    ASSERT_NE(edit, nullptr) << name;
    EXPECT_EQ(MonthAndDays(edit->calendarWidget()), russian) << name;
  }
}

}  // namespace
}  // namespace norvista::player
