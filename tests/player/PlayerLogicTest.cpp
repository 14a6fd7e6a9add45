// The player's rules without a window: the play clock on a manual clock, the
// timeline's arithmetic, the recorded spans of a day, the frame chosen for a
// time in real recorded scenes (gaps and scene boundaries), scene jumps, and
// the loader thread's answers checked against the recorded JPEGs.
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "recorder/app/player/core/FrameLoader.h"
#include "recorder/app/player/core/PlaybackClock.h"
#include "recorder/app/player/core/PlayerRules.h"
#include "recorder/app/player/core/TimelineScale.h"
#include "tests/player/PlayerTestSupport.h"
#include "tests/support/WaitFor.h"

namespace norvista::player {
namespace {

using testing::At;

// Each row acts on the clock and then checks the position and the playing flag. Speed scales wall
// time: at a quarter, 1,000 ms gives 250; at sixteen, 1,000 ms takes 11,750 to 27,750. Once an end
// is set, a 400 ms advance at double speed would reach 6,600 but stops at 6,000 and clears
// playing.
TEST(PlaybackClock, MovesWithTheInjectedClockAtItsSpeed) {
  TManualClock clock;
  TPlaybackClock play(clock);
  // Advance moves only the manual clock; End sets the end that later rows run into.
  enum class TDo { Seek, Play, Pause, Speed, Advance, End };
  struct TStep {
    TDo what;
    // Seek and End take a time in ms here, Advance a wall-clock step in ms, Speed a cast
    // TPlaySpeed; Play and Pause ignore it.
    std::int64_t arg;
    std::int64_t position;
    bool playing;
  } steps[] = {
      {TDo::Seek, 10'000, 10'000, false},
      {TDo::Advance, 5'000, 10'000, false},  // paused: stands still
      {TDo::Play, 0, 10'000, true},
      {TDo::Advance, 1'000, 11'000, true},
      {TDo::Speed, static_cast<std::int64_t>(TPlaySpeed::Quarter), 11'000, true},
      {TDo::Advance, 1'000, 11'250, true},
      {TDo::Speed, static_cast<std::int64_t>(TPlaySpeed::Half), 11'250, true},
      {TDo::Advance, 1'000, 11'750, true},
      {TDo::Speed, static_cast<std::int64_t>(TPlaySpeed::Sixteen), 11'750, true},
      {TDo::Advance, 1'000, 27'750, true},
      {TDo::Pause, 0, 27'750, false},
      {TDo::Advance, 1'000, 27'750, false},
      {TDo::Seek, 5'000, 5'000, false},
      {TDo::End, 6'000, 5'000, false},
      {TDo::Speed, static_cast<std::int64_t>(TPlaySpeed::Double), 5'000, false},
      {TDo::Play, 0, 5'000, true},
      {TDo::Advance, 400, 5'800, true},
      {TDo::Advance, 400, 6'000, false},  // stops at its end
      {TDo::Play, 0, 6'000, false},       // and does not start there
      {TDo::Seek, 9'000, 6'000, false},   // nor is put past it
  };
  for (const TStep& s : steps) {
    switch (s.what) {
      case TDo::Seek:
        play.Seek(s.arg);
        break;
      case TDo::Play:
        play.Play();
        break;
      case TDo::Pause:
        play.Pause();
        break;
      case TDo::Speed:
        play.SetSpeed(static_cast<TPlaySpeed>(s.arg));
        break;
      case TDo::Advance:
        clock.Advance(s.arg);
        break;
      case TDo::End:
        play.SetEndMs(s.arg);
        break;
    }
    // The row's index goes into the failure message, so a broken row is named.
    EXPECT_EQ(play.PositionMs(), s.position) << &s - steps;
    EXPECT_EQ(play.Playing(), s.playing) << &s - steps;
  }
  std::vector<std::string> texts;
  // The texts must follow kPlaySpeeds' order, from the slowest speed to the fastest.
  for (TPlaySpeed speed : kPlaySpeeds) texts.push_back(SpeedText(speed));
  EXPECT_EQ(texts, (std::vector<std::string>{"1/4x", "1/2x", "1x", "2x", "4x", "8x", "16x"}));
}

// Each case builds on the view left by the one before, so the rows cannot be reordered. At 960 px
// the first zoom keeps 6:00 at x 240: span 24 h / 4 = 6 h, start 6 h - 6 h * 240 / 960 = 4:30.
// Zooming in x2 at the middle keeps 7:30 there: start 7:30 - 1:30 = 6:00. At 3 h per 960 px, 320
// px then moves the view by one hour.
TEST(TimelineScale, TimeAndPixelsThroughZoomAndScroll) {
  constexpr std::int64_t kHour = 3'600'000;
  TTimelineScale scale;
  // 86,400,000 ms over 960 px is 90,000 ms a pixel, so x 480 is noon.
  scale.SetWidth(960);
  // The whole day: 90 s a pixel.
  EXPECT_DOUBLE_EQ(scale.TimeToX(12 * kHour), 480.0);
  EXPECT_EQ(scale.XToTime(480), 12 * kHour);
  // x values left of the timeline clamp to the day's start.
  EXPECT_EQ(scale.XToTime(-5), 0);
  // Past the right edge the time clamps to the day's last millisecond, not to kDayMs itself.
  EXPECT_EQ(scale.XToTime(2000), TTimelineScale::kDayMs - 1);

  struct TCase {
    const char* what;
    std::function<void(TTimelineScale&)> act;
    std::int64_t start;
    std::int64_t span;
  } cases[] = {
      // The time under the pointer stays under it.
      {"in x4 at 6:00", [](TTimelineScale& s) { s.ZoomBy(240, 4); }, 4 * kHour + 30 * 60'000, 6 * kHour},
      {"in x2 at the middle", [](TTimelineScale& s) { s.ZoomBy(480, 2); }, 6 * kHour, 3 * kHour},
      {"scroll 320 px on", [](TTimelineScale& s) { s.ScrollByPixels(320); }, 7 * kHour, 3 * kHour},
      {"to one minute", [](TTimelineScale& s) { s.ZoomAt(0, 1); }, 7 * kHour, 60'000},
      {"no finer than a minute", [](TTimelineScale& s) { s.ZoomBy(480, 8); }, 7 * kHour, 60'000},
      {"page on past the end", [](TTimelineScale& s) { s.KeepVisible(7 * kHour + 90'000); }, 7 * kHour + 90'000,
       60'000},
      {"page back before the start", [](TTimelineScale& s) { s.KeepVisible(7 * kHour); }, 7 * kHour - 60'000, 60'000},
      {"in view: stays", [](TTimelineScale& s) { s.KeepVisible(7 * kHour - 30'000); }, 7 * kHour - 60'000, 60'000},
      {"out past the day", [](TTimelineScale& s) { s.ZoomBy(0, 1.0 / 4096); }, 0, TTimelineScale::kDayMs},
      {"scroll stops at the day's end",
       [](TTimelineScale& s) {
         // The whole-day view puts 24:00 under x 960, so an hour ending there starts at 23:00; the
         // long scroll then cannot push it further.
         s.ZoomAt(960, kHour);
         s.ScrollByPixels(10'000);
       },
       23 * kHour, kHour},
      {"and at its start", [](TTimelineScale& s) { s.ScrollTo(-kHour); }, 0, kHour},
  };
  for (const TCase& c : cases) {
    c.act(scale);
    // Paging back from 7:01:30 gives the view 6:59:00 to 7:00:00, and 6:59:30 then lies inside it,
    // so the next case leaves it alone.
    EXPECT_EQ(scale.ViewStartMs(), c.start) << c.what;
    EXPECT_EQ(scale.ViewSpanMs(), c.span) << c.what;
    // x and time agree after every change.
    EXPECT_EQ(scale.XToTime(scale.TimeToX(c.start + c.span / 2)), c.start + c.span / 2) << c.what;
  }
}

// Each scene becomes a span from its first frame to one second after its last, clipped to the
// given day. Spans that touch or overlap are merged: 10:00:01.800 + 1 s reaches past 10:00:02.500,
// so the two 10:00 scenes give 10:00:00 to 10:00:05.
TEST(PlayerRules, SpansOfADayJoinedAcrossCameras) {
  const auto scene = [](TDateTime first, TDateTime last) {
    archive::TSceneEntry e;
    e.firstTime = first;
    e.lastTime = last;
    return e;
  };
  // Expected spans are compared in ms, the unit RecordedSpans returns.
  const auto ms = [](TDateTime t) { return DateTimeToMSecs(t); };
  const std::vector<archive::TSceneEntry> scenes = {
      scene(At(23, 59, 0, 0, 2), At(0, 0, 30)),       // from the day before
      scene(At(10, 0, 0), At(10, 0, 1, 800)),         // held a second after its last frame
      scene(At(10, 0, 2, 500), At(10, 0, 4)),         // within the hold: one span
      scene(At(11, 0, 0), At(11, 0, 0)),              // a single frame
      scene(At(23, 59, 59, 500), At(0, 0, 5, 0, 4)),  // into the next day
  };
  // The third argument is the day's start; both the earlier day's scene and the next day's scene
  // are cut at that day's bounds.
  const std::vector<TTimeSpan> spans = RecordedSpans(scenes, At(0, 0, 0));
  EXPECT_EQ(spans, (std::vector<TTimeSpan>{{ms(At(0, 0, 0)), ms(At(0, 0, 31))},
                                           {ms(At(10, 0, 0)), ms(At(10, 0, 5))},
                                           {ms(At(11, 0, 0)), ms(At(11, 0, 1))},
                                           {ms(At(23, 59, 59, 500)), ms(At(0, 0, 0, 0, 4))}}));
  const std::vector<TTimeSpan> other = {{ms(At(10, 0, 4)), ms(At(10, 0, 9))}, {ms(At(12, 0, 0)), ms(At(12, 1, 0))}};
  // JoinSpans merges the lists from several cameras: the other camera's 10:00:04 to 10:00:09
  // overlaps 10:00:00 to 10:00:05, so six spans become five.
  const std::vector<TTimeSpan> joined = JoinSpans({spans, other});
  ASSERT_EQ(joined.size(), 5u);
  EXPECT_EQ(joined[1], (TTimeSpan{ms(At(10, 0, 0)), ms(At(10, 0, 9))}));

  struct TCase {
    TDateTime t;
    bool inSpans;
    std::optional<TDateTime> playFrom;
  } cases[] = {
      {At(10, 0, 3), true, At(10, 0, 3)},       {At(10, 0, 9), false, At(11, 0, 0)},  // a span's end is outside it
      {At(11, 30, 0), false, At(12, 0, 0)},     {At(23, 59, 59, 600), true, At(23, 59, 59, 600)},
      {At(0, 0, 0, 0, 4), false, std::nullopt},
  };
  // Spans are half-open. PlayFrom returns a time inside a span unchanged and otherwise the next
  // span's start. After the last span, which ends at the next midnight, it returns nothing.
  for (const TCase& c : cases) {
    EXPECT_EQ(InSpans(joined, ms(c.t)), c.inSpans) << ms(c.t);
    const auto from = PlayFrom(joined, ms(c.t));
    EXPECT_EQ(from.has_value(), c.playFrom.has_value()) << ms(c.t);
    if (from && c.playFrom) {
      EXPECT_EQ(*from, ms(*c.playFrom)) << ms(c.t);
    }
  }
}

// The next start is the first one strictly after the time. The previous start depends on where the
// time lies: 500 ms past 20,000 still goes to 10,000, while 25,000 goes back to its own scene's
// start.
TEST(PlayerRules, SceneJumps) {
  const std::vector<std::int64_t> starts = {10'000, 20'000, 30'000};
  struct TCase {
    std::int64_t at;
    std::optional<std::int64_t> next;
    std::optional<std::int64_t> previous;
  } cases[] = {
      {5'000, 10'000, std::nullopt},  {10'000, 20'000, std::nullopt},  // at the first start: none before it
      {20'000, 30'000, 10'000},                                        // at a start: the scene before
      {20'500, 30'000, 10'000},                                        // just after it, still the one before
      {25'000, 30'000, 20'000},                                        // inside: back to its own start
      {35'000, std::nullopt, 30'000},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(NextSceneStart(starts, c.at), c.next) << c.at;
    EXPECT_EQ(PreviousSceneStart(starts, c.at), c.previous) << c.at;
  }
}

// The cameras offered are the settings files of the camera folder, by name;
// a hidden one (a copy put aside) is none, as the recorder loads none.
TEST(PlayerRules, CameraFilesLeaveHiddenOnesOut) {
  // AddCamera("") writes ".cam", so both this name and ".old" begin with a dot; the list comes
  // back sorted, Gate before Yard.
  testing::TRecordedHome home;
  const std::string yard = home.AddCamera("Yard");
  const std::string gate = home.AddCamera("Gate");
  home.AddCamera(".old");
  home.AddCamera("");
  EXPECT_EQ(CameraFilesOf(home.Path()), (std::vector<std::string>{gate, yard}));
}

// Two scenes of "Gate": 10:00:00.000 + 5 frames 200 ms apart (to .800), then
// 10:00:03.000 + 4 frames 250 ms apart turned half round.
class PlayerArchiveTest : public ::testing::Test {
 protected:
  // Both scenes are written before any test body reads the archive, using the recorder's own scene
  // writer.
  PlayerArchiveTest() {
    m_camFile = m_home.AddCamera("Gate");
    m_home.Record("Gate", At(10, 0, 0), 5, 200, 96, 64);
    // The trailing 3 is the orientation that makes this scene's frames turned half round.
    m_home.Record("Gate", At(10, 0, 3), 4, 250, 96, 64, 3);
  }
  // Each call reads the camera's settings file again; a failed read fails the test with the
  // reader's error text.
  archive::TCameraSource Source() {
    archive::TCameraSource source;
    std::string error;
    EXPECT_TRUE(archive::ReadCameraSource(m_camFile, source, error)) << error;
    return source;
  }
  testing::TRecordedHome m_home;
  std::string m_camFile;
};

// A time picks the last frame at or before it, held at most a second. 10:00:00.399 gives frame 1,
// which lies at .200. Frame 4 at .800 covers times up to but not including 10:00:01.800. In the
// turned scene, 10:00:04.749 still gives frame 3, which lies at 10:00:03.750.
TEST_F(PlayerArchiveTest, ChoosesTheFrameAtOrBeforeTheTimeAndNoneInGaps) {
  archive::TCameraArchive archive(Source());
  struct TCase {
    TDateTime t;
    archive::TFramePos pos;
  } cases[] = {
      {At(9, 59, 59, 999), {}},    {At(10, 0, 0), {0, 0}},
      {At(10, 0, 0, 399), {0, 1}}, {At(10, 0, 0, 800), {0, 4}},  // the last frame, held ...
      {At(10, 0, 1, 799), {0, 4}},                               // ... for a second
      {At(10, 0, 1, 800), {}},                                   // then a gap
      {At(10, 0, 3), {1, 0}},      {At(10, 0, 3, 600), {1, 2}},
      {At(10, 0, 4, 749), {1, 3}}, {At(10, 5, 0), {}},
  };
  for (const TCase& c : cases) EXPECT_EQ(ChooseFrame(archive, c.t), c.pos) << DateTimeToMSecs(c.t);
}

// Answers of a loader, collected from its thread.
struct TAnswers {
  // Both vectors are filled on the loader's thread and read on the test's thread, so every access
  // takes this lock.
  std::mutex mutex;
  std::vector<TLoadedFrame> frames;
  std::vector<std::vector<archive::TSceneEntry>> scans;
  std::size_t Count() {
    std::lock_guard lock(mutex);
    return frames.size();
  }
  TLoadedFrame Take(std::size_t i) {
    std::lock_guard lock(mutex);
    // The frame is moved out but its slot stays, so Count and the indices of later answers do not
    // shift.
    return std::move(frames.at(i));
  }
};

TEST_F(PlayerArchiveTest, LoaderAnswersWithTheRecordedPicturesTurnedAsRecorded) {
  TAnswers answers;
  // The first callback receives each decoded answer, the second the scene listing; both run on the
  // loader's thread.
  TFrameLoader loader(
      Source(), TFormatSettings::Regional(),
      [&](TLoadedFrame&& frame) {
        std::lock_guard lock(answers.mutex);
        answers.frames.push_back(std::move(frame));
      },
      [&](std::vector<archive::TSceneEntry> scenes) {
        std::lock_guard lock(answers.mutex);
        answers.scans.push_back(std::move(scenes));
      });
  const auto& sent = m_home.Sent("Gate");
  // The sent frame's picture as TurboJPEG decodes it, compared pixel by
  // pixel (turned half round when `turned`).
  const auto expectPicture = [](const TCamImage& shown, const std::string& jpeg, bool turned) {
    TCamImage expected;
    ASSERT_TRUE(expected.Decode(reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size()));
    ASSERT_EQ(shown.Width(), expected.Width());
    ASSERT_EQ(shown.Height(), expected.Height());
    for (int y = 0; y < shown.Height(); y += 7) {
      for (int x = 0; x < shown.Width(); x += 5) {
        const int ex = turned ? shown.Width() - 1 - x : x;
        const int ey = turned ? shown.Height() - 1 - y : y;
        const std::uint8_t* a = shown.Bits() + y * shown.Stride() + 3 * x;
        const std::uint8_t* b = expected.Bits() + ey * expected.Stride() + 3 * ex;
        ASSERT_TRUE(a[0] == b[0] && a[1] == b[1] && a[2] == b[2]) << x << "," << y;
      }
    }
  };

  // The cases run in order, and each step starts from the frame the one before left shown.
  struct TCase {
    const char* what;
    std::function<std::uint64_t()> ask;
    TLoadStatus status;
    int sentIndex;  // -1: no frame
  } cases[] = {
      {"at a time", [&] { return loader.ShowAt(At(10, 0, 0, 450)); }, TLoadStatus::Frame, 2},
      {"same frame: not decoded again", [&] { return loader.ShowAt(At(10, 0, 0, 500)); }, TLoadStatus::Same, 2},
      {"step on", [&] { return loader.Step(2, 0); }, TLoadStatus::Frame, 4},
      {"across the scene boundary", [&] { return loader.Step(1, 0); }, TLoadStatus::Frame, 5},
      {"back across it", [&] { return loader.Step(-1, 0); }, TLoadStatus::Frame, 4},
      {"a gap", [&] { return loader.ShowAt(At(10, 0, 2, 900)); }, TLoadStatus::NoRecording, -1},
      {"a step from the gap", [&] { return loader.Step(1, At(10, 0, 2, 900)); }, TLoadStatus::Frame, 5},
      {"past the end: stays", [&] { return loader.Step(10, 0); }, TLoadStatus::Same, 5},
      {"turned half round", [&] { return loader.ShowAt(At(10, 0, 3, 800)); }, TLoadStatus::Frame, 8},
  };
  for (const TCase& c : cases) {
    const std::size_t before = answers.Count();
    // Each request returns an id, and the answer that comes back must carry the same id.
    const std::uint64_t id = c.ask();
    // The answers arrive asynchronously, so the test waits until the count rises past the number
    // seen before the request.
    ASSERT_TRUE(testing::WaitFor([&] { return answers.Count() > before; })) << c.what;
    TLoadedFrame answer = answers.Take(before);
    EXPECT_EQ(answer.id, id) << c.what;
    EXPECT_EQ(answer.status, c.status) << c.what << " " << answer.error;
    // A gap gives no frame whose time could be compared.
    if (c.sentIndex < 0) continue;
    const testing::TSentFrame& frame = sent[static_cast<std::size_t>(c.sentIndex)];
    EXPECT_EQ(DateTimeToMSecs(answer.time), DateTimeToMSecs(frame.time)) << c.what;
    // A Same answer still carries its frame's time but is not checked for a caption or a picture.
    if (c.status != TLoadStatus::Frame) continue;
    // The answer's caption is the recorded line without the "\r\n" that Record appended when
    // writing it.
    EXPECT_EQ(answer.metadata.captionLines, std::vector<std::string>{frame.caption}) << c.what;
    ASSERT_NE(answer.picture, nullptr) << c.what;
    // Sent frames 5 to 8 form the second scene, which was written with orientation 3.
    expectPicture(*answer.picture, frame.jpeg, c.sentIndex >= 5);
  }
  std::lock_guard lock(answers.mutex);
  // Nine requests produce a single scan answer, which lists both recorded scenes.
  ASSERT_EQ(answers.scans.size(), 1u);
  EXPECT_EQ(answers.scans[0].size(), 2u);
}

}  // namespace
}  // namespace norvista::player
