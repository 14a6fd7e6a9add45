#include "recorder/camera/view/CamViewWidget.h"

#include <QEvent>
#include <QFocusEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QWheelEvent>
#include <algorithm>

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

}  // namespace

TCamViewWidget::TCamViewWidget(TIPCam2& camera, QWidget* parent) : QWidget(parent), m_camera(camera) {
  // Every pixel is painted from the picture: no background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAutoFillBackground(false);
  // A tab stop that also takes the focus on a click.
  setFocusPolicy(Qt::StrongFocus);
  // Moves without a pressed button reach the gesture hook too.
  setMouseTracking(true);
  const TRect& place = m_camera.DisplayRect();
  setGeometry(place.left, place.top, std::max(0, place.Width()), std::max(0, place.Height()));
  m_camera.SetView(this);
}

TCamViewWidget::~TCamViewWidget() { m_camera.SetView(nullptr); }

void TCamViewWidget::SetPanelShown(bool value) {
  if (value == m_panelShown) return;
  m_panelShown = value;
  update();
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
  if (OnMouseMove && OnMouseMove(*e)) {
    e->accept();
    return;
  }
  QWidget::mouseMoveEvent(e);
}

void TCamViewWidget::mouseReleaseEvent(QMouseEvent* e) {
  if (OnMouseUp && OnMouseUp(*e)) {
    e->accept();
    return;
  }
  QWidget::mouseReleaseEvent(e);
}

void TCamViewWidget::wheelEvent(QWheelEvent* e) {
  if (OnMouseWheel && OnMouseWheel(*e)) {
    e->accept();
    return;
  }
  QWidget::wheelEvent(e);
}

}  // namespace norvista
