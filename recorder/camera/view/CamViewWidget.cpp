#include "recorder/camera/view/CamViewWidget.h"

#include <QCursor>
#include <QEvent>
#include <QFocusEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QWheelEvent>
#include <algorithm>
#include <optional>
#include <string_view>

#include "common/TextUtils.h"
#include "recorder/control/PtzGestures.h"

namespace norvista {

namespace {

// Stretches the whole picture onto (0, 0, width, height): pixels repeated or
// dropped, never blended.
void StretchPicture(QPainter& painter, const TCamImage& picture, int width, int height) {
  if (picture.Width() <= 0 || picture.Height() <= 0 || width <= 0 || height <= 0) return;
  const QImage view(picture.Bits(), picture.Width(), picture.Height(), picture.Stride(), QImage::Format_BGR888);
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.drawImage(QRect(0, 0, width, height), view);
  painter.restore();
}

// The camera's key table speaks of keys, not of the toolkit's codes: the
// digits of the main keyboard only, plus and minus of the keypad only, and
// the letters and digits by their place on the keyboard, whatever the layout
// and Shift make of them (Qt's key code follows the layout: on the Russian
// one the key of F arrives as "А", Shift+1 as "!"). Where the platform gives
// no keycode, the character the key typed stands in for it.
TPtzKey PtzKeyOf(const QKeyEvent& e) {
  const bool keypad = e.modifiers().testFlag(Qt::KeypadModifier);
  const int key = e.key();
  switch (key) {
    case Qt::Key_Home:
      return TPtzKey::Home;
    case Qt::Key_Left:
      return TPtzKey::Left;
    case Qt::Key_Up:
      return TPtzKey::Up;
    case Qt::Key_Right:
      return TPtzKey::Right;
    case Qt::Key_Down:
      return TPtzKey::Down;
    case Qt::Key_Plus:
      return keypad ? TPtzKey::KeypadPlus : TPtzKey::Other;
    case Qt::Key_Minus:
      return keypad ? TPtzKey::KeypadMinus : TPtzKey::Other;
    case Qt::Key_F1:
      return TPtzKey::F1;
    case Qt::Key_F2:
      return TPtzKey::F2;
    case Qt::Key_F3:
      return TPtzKey::F3;
    case Qt::Key_F4:
      return TPtzKey::F4;
    case Qt::Key_Space:
      return TPtzKey::Space;
    default:
      break;
  }
  if (keypad) return TPtzKey::Other;
  if (e.nativeScanCode() != 0) return PtzKeyOfKeycode(e.nativeScanCode());
  // Printable keys carry their character as the key code.
  if (key <= 0 || key > 0x10FFFF) return TPtzKey::Other;
  return PtzKeyOfCharacter(static_cast<char32_t>(key));
}

}  // namespace

TCamViewWidget::TCamViewWidget(TIPCam2& camera, QWidget* parent) : QWidget(parent), m_camera(camera) {
  // Every pixel is painted from the picture: no background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAutoFillBackground(false);
  // A tab stop that also takes the focus on a click.
  setFocusPolicy(Qt::StrongFocus);
  // Moves without a pressed button reach the gesture hook too.
  setMouseTracking(true);
  setCursor(Qt::CrossCursor);
  m_panel = new TCamControlPanel(this);
  m_panel->OnButton = [this](int index) { m_camera.SendCommand(index); };
  m_panel->OnLeave = [this] {
    // Leaving over its lower or side edge ends in the window's own edge: the
    // panel hides unless the pointer is still over it.
    if (!m_panel->rect().contains(m_panel->mapFromGlobal(QCursor::pos()))) SetPanelShown(false);
    update();
  };
  Place(m_camera.DisplayRect());
  m_camera.SetView(this);
}

TCamViewWidget::~TCamViewWidget() { m_camera.SetView(nullptr); }

void TCamViewWidget::SetPanelShown(bool value) {
  if (value == m_panelShown) return;
  m_panelShown = value;
  PlacePanel();
  m_panel->setVisible(value);
  update();
}

void TCamViewWidget::PlacePanel() { m_panel->setGeometry(0, height() - kPanelHeight, width(), kPanelHeight); }

void TCamViewWidget::HidePanel() { SetPanelShown(false); }

void TCamViewWidget::HidePanelIfPointerOutside() {
  if (!m_panelShown || rect().contains(mapFromGlobal(QCursor::pos()))) return;
  SetPanelShown(false);
  update();
}

void TCamViewWidget::ClickCommand(const QPoint& at) {
  const std::string command = m_camera.Command("MoveXYCommand");
  const std::string_view pointAt = Trim(command);
  if (!pointAt.empty() && pointAt != "/") {
    m_camera.SendCommand(kPtzMoveXY, at.x(), at.y());
    return;
  }
  m_camera.SendCommand(norvista::ClickCommand(at.x(), at.y(), width(), height()), at.x(), at.y());
}

void TCamViewWidget::FrameReady(const TCamImage&) { update(); }

void TCamViewWidget::Repaint() {
  // The state the display shows changed: draw it into the picture now where
  // no paint would (a live picture is drawn by the camera, not by a paint).
  if (!PaintDraws()) m_camera.Paint();
  update();
}

bool TCamViewWidget::PaintDraws() const { return !m_camera.IsConnected() || !m_camera.LiveVideo(); }

void TCamViewWidget::Place(const TRect& place) {
  setGeometry(place.left, place.top, std::max(0, place.Width()), std::max(0, place.Height()));
}

bool TCamViewWidget::ViewFocused() const { return hasFocus(); }

void TCamViewWidget::SyncDisplayRect() {
  const QRect place = geometry();
  m_camera.SetDisplayRect(TRect{place.left(), place.top(), place.left() + place.width(), place.top() + place.height()});
}

bool TCamViewWidget::event(QEvent* e) {
  // Every key comes here, Tab and Backtab included, instead of moving the
  // focus on: the camera's keys must reach it.
  if (e->type() == QEvent::KeyPress) {
    keyPressEvent(static_cast<QKeyEvent*>(e));
    return true;
  }
  return QWidget::event(e);
}

void TCamViewWidget::paintEvent(QPaintEvent*) {
  // A live picture had its texts and marks drawn once, when it came, in
  // step with the frame's handling; drawn again here it would show the
  // state after the recording decision and the texts twice. Without live
  // pictures (offline, or no live video) every paint draws the display
  // anew. Then the picture (or the frozen copy) is stretched onto the
  // window.
  if (PaintDraws()) m_camera.Paint();
  QPainter painter(this);
  const int pictureHeight = std::max(0, height() - (m_panelShown ? kPanelHeight : 0));
  const TCamImage* frozen = m_camera.FrozenBitmap();
  StretchPicture(painter, frozen != nullptr ? *frozen : m_camera.Bitmap(), width(), pictureHeight);
  if (m_panelShown) painter.fillRect(QRect(0, pictureHeight, width(), height() - pictureHeight), palette().button());
}

void TCamViewWidget::resizeEvent(QResizeEvent* e) {
  SyncDisplayRect();
  PlacePanel();
  QWidget::resizeEvent(e);
}

void TCamViewWidget::moveEvent(QMoveEvent* e) {
  SyncDisplayRect();
  QWidget::moveEvent(e);
}

void TCamViewWidget::focusInEvent(QFocusEvent* e) {
  QWidget::focusInEvent(e);
  Repaint();
}

void TCamViewWidget::focusOutEvent(QFocusEvent* e) {
  QWidget::focusOutEvent(e);
  Repaint();
}

void TCamViewWidget::keyPressEvent(QKeyEvent* e) {
  // Space is no camera command: it freezes and unfreezes the picture,
  // whatever the modifiers.
  if (e->key() == Qt::Key_Space) {
    m_camera.ToggleFreeze();
    e->accept();
    return;
  }
  const Qt::KeyboardModifiers mods = e->modifiers();
  if (const auto action = KeyCommand(PtzKeyOf(*e), mods.testFlag(Qt::ControlModifier), mods.testFlag(Qt::AltModifier),
                                     mods.testFlag(Qt::ShiftModifier));
      action && !action->toggleFreeze) {
    m_camera.SendCommand(action->code);
    e->accept();
    return;
  }
  if (OnKeyDown && OnKeyDown(*e)) {
    e->accept();
    return;
  }
  QWidget::keyPressEvent(e);
}

void TCamViewWidget::keyReleaseEvent(QKeyEvent* e) {
  if (OnKeyUp && OnKeyUp(*e)) {
    e->accept();
    return;
  }
  QWidget::keyReleaseEvent(e);
}

void TCamViewWidget::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) m_clickPressed = true;
  if (OnMouseDown && OnMouseDown(*e)) {
    e->accept();
    return;
  }
  QWidget::mousePressEvent(e);
}

void TCamViewWidget::mouseMoveEvent(QMouseEvent* e) {
  if (m_camera.IsConnected()) {
    const bool inStrip = e->position().y() >= height() - kPanelHeight;
    if (inStrip && m_camera.EnableControlPanel() && !m_panelShown) {
      SetPanelShown(true);
    } else if (!inStrip && m_panelShown) {
      SetPanelShown(false);
    }
  }
  if (OnMouseMove && OnMouseMove(*e)) {
    e->accept();
    return;
  }
  QWidget::mouseMoveEvent(e);
}

void TCamViewWidget::mouseDoubleClickEvent(QMouseEvent* e) {
  // The second press of a double click: the double-click event and a press
  // for the hook, but its release is no second click (and no second
  // command).
  if (e->button() == Qt::LeftButton) {
    m_clickPressed = false;
    if (OnDblClick) OnDblClick();
  }
  if (OnMouseDown && OnMouseDown(*e)) {
    e->accept();
    return;
  }
  // The toolkit's own handling of a press, not this widget's: Qt's default
  // for a double click would make it a fresh press, whose release clicks.
  QWidget::mousePressEvent(e);
}

void TCamViewWidget::mouseReleaseEvent(QMouseEvent* e) {
  // A click: pressed and let go over the picture.
  const bool pressed = m_clickPressed && e->button() == Qt::LeftButton;
  if (e->button() == Qt::LeftButton) m_clickPressed = false;
  if (pressed && rect().contains(e->position().toPoint())) {
    setFocus(Qt::MouseFocusReason);
    ClickCommand(e->position().toPoint());
    if (OnClick) OnClick();
  }
  if (OnMouseUp && OnMouseUp(*e)) {
    e->accept();
    return;
  }
  QWidget::mouseReleaseEvent(e);
}

void TCamViewWidget::wheelEvent(QWheelEvent* e) {
  // One command per wheel message that turns the wheel.
  if (const std::optional<int> code = WheelCommand(e->angleDelta().y())) m_camera.SendCommand(*code);
  if (OnMouseWheel && OnMouseWheel(*e)) {
    e->accept();
    return;
  }
  QWidget::wheelEvent(e);
}

}  // namespace norvista
