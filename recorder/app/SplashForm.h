// The splash window of the start-up: a borderless 501 x 271 picture with
// rounded corners, centred on the screen, that holds start-up for its
// display time. A key press or a click hides it earlier, but the wait ends
// only when its timer fires.
//
// Qt user-interface thread only. Exists only while the start-up waits.
#pragma once

#include <QTimer>
#include <QWidget>
#include <functional>

namespace norvista {

class TfrmSplashForm : public QWidget {
 public:
  static constexpr int kWidth = 501;
  static constexpr int kHeight = 271;
  static constexpr int kCornerDiameter = 20;
  static constexpr int kDisplayMs = 5000;
  static constexpr int kFadeInMs = 500;

  explicit TfrmSplashForm(int displayMs = kDisplayMs);

  // Shows the window (fading in where the platform can) and starts the timer.
  void Start();
  bool TimerFired() const { return m_fired; }
  // Raised when the timer has fired and closed the window.
  std::function<void()> OnFinished;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  QTimer m_timer;
  bool m_fired = false;
};

// Shows the splash and handles events until its timer has fired; then the
// splash is gone.
void ShowSplashAndWait(int displayMs = TfrmSplashForm::kDisplayMs);

}  // namespace norvista
