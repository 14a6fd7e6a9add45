/*
 * Runs the start-up splash. The constructor shapes the window, centres it and arms a single-shot
 * timer. Start shows the window, fading it in where it can, and starts that timer, and paintEvent
 * draws the picture and the version text. ShowSplashAndWait joins them with a local event loop
 * that the timer's OnFinished quits. The m_fired flag lets the wait skip exec when the timer has
 * already fired, so the loop is never entered with nothing left to end it.
 */
#include "recorder/app/SplashForm.h"

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QVariantAnimation>

#include "common/widgets/UiCommon.h"
#include "common/widgets/VersionInfo.h"

namespace norvista {

TfrmSplashForm::TfrmSplashForm(int displayMs) : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {
  setObjectName("frmSplash");
  // The timeout handler calls close(); with delete-on-close off, closing never deletes the object,
  // which ShowSplashAndWait keeps on its stack.
  setAttribute(Qt::WA_DeleteOnClose, false);
  setFixedSize(kWidth, kHeight);
  QPainterPath outline;
  // The corner radius is half the diameter, 10 pixels; the rounded outline becomes a fill polygon
  // because a window mask takes a region, not a curve.
  outline.addRoundedRect(QRectF(0, 0, kWidth, kHeight), kCornerDiameter / 2.0, kCornerDiameter / 2.0);
  setMask(QRegion(outline.toFillPolygon().toPolygon()));
  setFont(SystemIconTitleFont());
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    // This centres the window on the primary screen's geometry, e.g. on 1920 x 1080 it lands at
    // 960 - 250 = 710 and 540 - 135 = 405.
    move(area.width() / 2 - kWidth / 2, area.height() / 2 - kHeight / 2);
  }
  m_timer.setSingleShot(true);
  m_timer.setInterval(displayMs);
  connect(&m_timer, &QTimer::timeout, this, [this] {
    // The flag is set before OnFinished runs, so TimerFired is already true when the wait is told
    // to end.
    m_timer.stop();
    m_fired = true;
    close();
    if (OnFinished) OnFinished();
  });
}

void TfrmSplashForm::Start() {
  // Fading needs a compositing desktop; elsewhere the window just appears.
  const QString platform = QGuiApplication::platformName();
  const bool fade = platform != "offscreen" && platform != "minimal";
  // Opacity is set to zero before show so the window never flashes at full opacity before the fade
  // begins.
  if (fade) setWindowOpacity(0.0);
  show();
  // This paints at once, so the picture is there even before the event loop runs.
  repaint();
  if (fade) {
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(kFadeInMs);
    connect(animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setWindowOpacity(value.toDouble()); });
    // The animation is a child of the window and deletes itself when done; its 500 ms fall inside
    // the display time, which the timer counts from here.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
  }
  m_timer.start();
}

void TfrmSplashForm::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient background(0, 0, 0, kHeight);
  background.setColorAt(0, QColor(28, 44, 66));
  background.setColorAt(1, QColor(52, 92, 140));
  p.fillRect(rect(), background);
  // The 128-pixel picture is centred vertically: (271 - 128) / 2 = 71.
  p.drawPixmap(32, (kHeight - 128) / 2, ProgramPicture(128));
  const TVersionResource resource = BuiltInVersionResource();
  QFont title = font();
  title.setPointSize(22);
  title.setBold(true);
  p.setFont(title);
  p.setPen(Qt::white);
  // The text boxes start at x = 180 and are kWidth - 200 = 301 pixels wide.
  p.drawText(QRect(180, 80, kWidth - 200, 50), Qt::AlignLeft | Qt::AlignVCenter,
             QString::fromStdString(resource.productName));
  QFont small = font();
  small.setPointSize(10);
  p.setFont(small);
  p.setPen(QColor(210, 225, 240));
  p.drawText(QRect(180, 130, kWidth - 200, 24), Qt::AlignLeft | Qt::AlignVCenter,
             "Версия " + QString::fromStdString(VersionText(resource.productVersion, 0)));
  p.drawText(QRect(180, 160, kWidth - 200, 24), Qt::AlignLeft | Qt::AlignVCenter, "Запуск программы...");
}

// Only hides the window; the timer keeps running and still ends the wait.
void TfrmSplashForm::keyPressEvent(QKeyEvent*) { hide(); }

void TfrmSplashForm::mousePressEvent(QMouseEvent*) { hide(); }

void ShowSplashAndWait(int displayMs) {
  TfrmSplashForm splash(displayMs);
  QEventLoop loop;
  // The timer closes the splash and ends the wait; a key or a click only
  // hides it.
  splash.OnFinished = [&loop] { loop.quit(); };
  splash.Start();
  // exec runs only when the timer has not fired yet; if it has, OnFinished has already quit a loop
  // that was not running.
  if (!splash.TimerFired()) loop.exec();
}

}  // namespace norvista
