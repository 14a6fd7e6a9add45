// The window of one camera: a widget that shows the camera's picture with
// its texts and marks, keeps the camera's display rectangle in step with its
// own size, takes the keyboard focus and receives every key itself (arrow
// keys and Tab included) so the camera's control gestures can reach it.
//
// Every paint draws the camera's display into the camera's picture (texts,
// marks, frames, the offline picture) and stretches that picture, or the
// frozen copy while the picture is frozen, onto the widget.
//
// Threads: the Qt user-interface thread only. The widget borrows the camera,
// which must outlive it; it registers itself as the camera's view and
// unregisters in its destructor. It owns nothing but its own state (whether
// the control panel strip is shown and the gesture hooks).
#pragma once

#include <QWidget>
#include <functional>

#include "recorder/camera/IPCam2.h"

class QFocusEvent;
class QKeyEvent;
class QMouseEvent;
class QMoveEvent;
class QPaintEvent;
class QResizeEvent;
class QWheelEvent;

namespace norvista {

class TCamViewWidget : public QWidget, public TCamView {
 public:
  // Height of the control panel strip under the picture.
  static constexpr int kPanelHeight = 24;

  explicit TCamViewWidget(TIPCam2& camera, QWidget* parent = nullptr);
  ~TCamViewWidget() override;
  TCamViewWidget(const TCamViewWidget&) = delete;
  TCamViewWidget& operator=(const TCamViewWidget&) = delete;

  TIPCam2& Camera() { return m_camera; }

  // While the control panel is shown the picture leaves the bottom strip of
  // kPanelHeight pixels free for it.
  bool PanelShown() const { return m_panelShown; }
  void SetPanelShown(bool value);

  // Gesture hooks for the camera's control side; each returns true when it
  // has handled the event. Space (the frozen picture) is handled before the
  // key hook is asked.
  std::function<bool(QKeyEvent&)> OnKeyDown;
  std::function<bool(QKeyEvent&)> OnKeyUp;
  std::function<bool(QMouseEvent&)> OnMouseDown;
  std::function<bool(QMouseEvent&)> OnMouseMove;
  std::function<bool(QMouseEvent&)> OnMouseUp;
  std::function<bool(QWheelEvent&)> OnMouseWheel;

  // TCamView.
  void FrameReady(const TCamImage& bitmap) override;
  void Repaint() override;
  bool ViewFocused() const override;

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;

 private:
  void SyncDisplayRect();

  TIPCam2& m_camera;
  bool m_panelShown = false;
};

}  // namespace norvista
