/*
 * A fixed-size, always-on-top window with a label and a 0..100 bar, centred on the primary
 * screen's free area. Showing it sets the application-wide wait cursor; hiding, closing or
 * destroying it restores the cursor. One flag pairs each set with exactly one restore, whichever
 * of those three comes first.
 */
#include "recorder/app/ProgressForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

#include "common/widgets/UiCommon.h"

namespace norvista {

TfrmProgress::TfrmProgress(QWidget* parent) : QWidget(parent, Qt::Dialog) {
  setObjectName("frmProgress");
  // A caption without buttons, a fixed frame, above every other window.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setWindowTitle("Завершение работы программы...");
  setFont(SystemIconTitleFont());
  m_lblText = new QLabel("Отключение от камер, подождите...", this);
  m_bar = new QProgressBar(this);
  m_bar->setRange(0, 100);
  m_bar->setValue(0);
  m_bar->setTextVisible(false);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_lblText);
  layout->addWidget(m_bar);
  // The width is fixed at 360, and the height comes from the layout's size hint. This must follow
  // adding both widgets, or the hint would leave out the label or the bar.
  setFixedSize(360, sizeHint().height());
  if (const QScreen* screen = QApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // This runs after setFixedSize, so rect() is already the final size. For example, a 360-wide
    // window on a 1920-wide area gets its left edge at 960 − 180 = 780.
    move(area.center() - rect().center());
  }
}

TfrmProgress::~TfrmProgress() { RestoreCursor(); }

void TfrmProgress::SetRange(int minimum, int maximum) { m_bar->setRange(minimum, maximum); }
int TfrmProgress::Minimum() const { return m_bar->minimum(); }
int TfrmProgress::Maximum() const { return m_bar->maximum(); }
int TfrmProgress::Position() const { return m_bar->value(); }
void TfrmProgress::SetPosition(int position) { m_bar->setValue(position); }
QString TfrmProgress::Text() const { return m_lblText->text(); }

void TfrmProgress::StepIt() {
  if (m_bar->value() < m_bar->maximum()) m_bar->setValue(m_bar->value() + 1);
}

void TfrmProgress::showEvent(QShowEvent* e) {
  // Qt stacks override cursors, so a second show without the flag would need two restores. The
  // flag keeps a hide-then-show cycle at one set cursor.
  if (!m_busyCursor) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_busyCursor = true;
  }
  QWidget::showEvent(e);
}

void TfrmProgress::hideEvent(QHideEvent* e) {
  // The program ends right after; the cursor is put back all the same, so a
  // hidden window never leaves the busy cursor behind.
  RestoreCursor();
  QWidget::hideEvent(e);
}

void TfrmProgress::closeEvent(QCloseEvent* e) {
  RestoreCursor();
  QWidget::closeEvent(e);
}

void TfrmProgress::RestoreCursor() {
  // This is called from hide, close and the destructor. Once the flag is cleared, the later calls
  // do nothing and restore no other window's cursor.
  if (!m_busyCursor) return;
  m_busyCursor = false;
  QApplication::restoreOverrideCursor();
}

}  // namespace norvista
