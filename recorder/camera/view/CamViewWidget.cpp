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
// digits of the main keyboard only, plus and minus of the keypad only.
TPtzKey PtzKeyOf(const QKeyEvent& e) {
  const bool keypad = e.modifiers().testFlag(Qt::KeypadModifier);
  const int key = e.key();
  if (key >= Qt::Key_0 && key <= Qt::Key_9)
    return keypad ? TPtzKey::Other : static_cast<TPtzKey>(static_cast<int>(TPtzKey::Digit0) + (key - Qt::Key_0));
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
    case Qt::Key_F:
      return TPtzKey::LetterF;
    case Qt::Key_I:
      return TPtzKey::LetterI;
    case Qt::Key_D:
      return TPtzKey::LetterD;
    case Qt::Key_N:
      return TPtzKey::LetterN;
    case Qt::Key_A:
      return TPtzKey::LetterA;
    case Qt::Key_R:
      return TPtzKey::LetterR;
    case Qt::Key_Space:
      return TPtzKey::Space;
    default:
      return TPtzKey::Other;
  }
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
  const TRect& place = m_camera.DisplayRect();
  setGeometry(place.left, place.top, std::max(0, place.Width()), std::max(0, place.Height()));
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

void TCamViewWidget::Repaint() { update(); }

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
  // The texts, marks and frames for the current state go into the picture,
  // then the picture (or the frozen copy) is stretched onto the window.
  m_camera.Paint();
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
  if (const auto action = KeyCommand(PtzKeyOf(*e), mods.testFlag(Qt::ControlModifier), mods.testFlag(Qt::AltModifier));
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

void TCamViewWidget::mouseReleaseEvent(QMouseEvent* e) {
  // A click: pressed and let go over the picture.
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) {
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
  // One command per wheel message.
  m_camera.SendCommand(WheelCommand(e->angleDelta().y()));
  if (OnMouseWheel && OnMouseWheel(*e)) {
    e->accept();
    return;
  }
  QWidget::wheelEvent(e);
}

}  // namespace norvista
