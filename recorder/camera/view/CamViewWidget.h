// The window of one camera: a widget that shows the camera's picture with
// its texts and marks, keeps the camera's display rectangle in step with its
// own size, takes the keyboard focus and receives every key itself (arrow
// keys and Tab included) so the camera's control gestures can reach it.
//
// The camera draws its display into its picture: a live picture once, as it
// comes; the offline picture and the picture without live video at every
// paint. The widget stretches that picture, or the frozen copy while the
// picture is frozen, onto itself, and follows the place the camera's
// settings give it.
//
// The pan/tilt/zoom gestures live here too: a click on the picture moves
// towards it (or points the camera there), keys and the wheel send their
// commands, and a strip of buttons slides in at the bottom while the pointer
// is there. Every gesture ends in the camera's SendCommand, which does
// nothing while the camera is not connected.
//
// Threads: the Qt user-interface thread only. The widget borrows the camera,
// which must outlive it; it registers itself as the camera's view and
// unregisters in its destructor. It owns the control panel (a child widget)
// and its own state.
#pragma once

#include <QWidget>
#include <functional>

#include "recorder/camera/IPCam2.h"
#include "recorder/camera/view/CamControlPanel.h"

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

  TCamControlPanel& ControlPanel() { return *m_panel; }

  // The window's ordinary events. The pan/tilt/zoom gestures are handled
  // first (a click, the keys of the camera's key table, the wheel); the
  // other events go to these hooks, each returning true when it has handled
  // the event. A click raises OnClick after its command; a double click
  // raises OnDblClick on its second press, whose release is no click.
  std::function<void()> OnClick;
  std::function<void()> OnDblClick;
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
  void HidePanel() override;
  void HidePanelIfPointerOutside() override;
  void Place(const TRect& place) override;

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
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;

 private:
  void SyncDisplayRect();
  // Whether a paint draws the display itself: no live pictures come to draw
  // it (not connected, or live video off).
  bool PaintDraws() const;
  void PlacePanel();
  // The click rule: a position on the picture asks for a move towards it.
  void ClickCommand(const QPoint& at);

  TIPCam2& m_camera;
  TCamControlPanel* m_panel = nullptr;  // a child: owned by the widget
  bool m_panelShown = false;
  // The left button went down here (and not as a double click's second
  // press): its release is a click.
  bool m_clickPressed = false;
};

}  // namespace norvista
