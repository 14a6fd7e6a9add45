// One camera in the player: its name, its picture at the player's time (or
// "Нет записи" in a gap), and under it the frame's recorded time and caption
// lines. The camera's frames are read and decoded by its own loader thread;
// this widget only shows the finished pictures, in the order they come.
//
// Thread: the user-interface thread; the loader's answers are posted to it.
// Owns its loader (stopped and joined before the widget's children go).
#pragma once

#include <QFrame>
#include <QImage>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/FormatSettings.h"
#include "recorder/app/player/core/FrameLoader.h"

class QLabel;

namespace norvista::player {

class TPictureBox;

class TPlayerView : public QFrame {
 public:
  static constexpr const char* kNoRecordingText = "Нет записи";

  TPlayerView(const archive::TCameraSource& source, const TFormatSettings& fs, QWidget* parent = nullptr);
  ~TPlayerView() override;

  const archive::TCameraSource& Source() const { return m_source; }

  // The frame at `ms` (milliseconds since 1899-12-30); nothing is asked
  // again while the time and the listing stay the same.
  void ShowAt(std::int64_t ms);
  void Step(std::int64_t delta, std::int64_t fromMs);
  void Rescan();

  // The listing of the camera's scenes, once read.
  bool Scanned() const { return m_scanned; }
  const std::vector<archive::TSceneEntry>& Scenes() const { return m_scenes; }

  // What is shown.
  const QImage& Picture() const { return m_picture; }
  bool InGap() const { return m_gap; }
  bool HasFrame() const { return !m_gap && !m_picture.isNull(); }
  TDateTime FrameTime() const { return m_frameTime; }
  QLabel* NameLabel() const { return m_name; }
  QLabel* TimeLabel() const { return m_time; }
  QLabel* CaptionLabel() const { return m_caption; }
  // Every request answered (tests wait for it).
  bool Settled() const { return m_answered >= m_requested; }

  void SetFocused(bool focused);

  // A frame step was answered: the frame it landed on (its time), or none.
  std::function<void(bool found, TDateTime time)> OnStepped;
  std::function<void()> OnScanned;
  std::function<void()> OnClicked;

 protected:
  void mousePressEvent(QMouseEvent* e) override;

 private:
  struct TShown;
  void Take(TShown& shown);

  archive::TCameraSource m_source;
  TFormatSettings m_fs;
  QLabel* m_name = nullptr;
  TPictureBox* m_box = nullptr;
  QLabel* m_time = nullptr;
  QLabel* m_caption = nullptr;
  QImage m_picture;
  bool m_gap = true;
  TDateTime m_frameTime = 0;
  bool m_scanned = false;
  std::vector<archive::TSceneEntry> m_scenes;
  std::int64_t m_askedMs = -1;  // the time last asked for; -1: ask again
  std::uint64_t m_requested = 0;
  std::uint64_t m_answered = 0;
  // Last: stopped before anything it posts to goes.
  std::unique_ptr<TFrameLoader> m_loader;
};

}  // namespace norvista::player
