/*
 * Shows one camera in the player, split across two threads. Its loader's thread turns each
 * answer's picture into an owned QImage. It then posts the answer to the user-interface thread,
 * where Take stores the picture, the time and the caption. Take hands the picture box a pointer to
 * the stored picture. ShowAt, Step and Rescan only pass requests to the loader. m_requested and
 * m_answered count how far the answers have caught up, and the loader is stopped before the
 * widgets it posts to.
 */
#include "recorder/app/player/PlayerView.h"

#include <QLabel>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <memory>
#include <utility>

#include "common/DateTimeFormat.h"

namespace norvista::player {

// The picture fitted into the box with its proportions kept, on black.
class TPictureBox : public QWidget {
 public:
  explicit TPictureBox(QWidget* parent) : QWidget(parent) {
    setMinimumSize(160, 120);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }
  // The box keeps only the pointer, so the image must outlive it; TPlayerView passes its own
  // m_picture member, which lives as long as the box.
  void SetPicture(const QImage* picture, bool gap) {
    m_picture = picture;
    m_gap = gap;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    // A gap shows the no-recording text; a missing or null picture outside a gap leaves the box
    // plain black.
    if (m_gap || m_picture == nullptr || m_picture->isNull()) {
      if (m_gap) {
        p.setPen(Qt::lightGray);
        p.drawText(rect(), Qt::AlignCenter, TPlayerView::kNoRecordingText);
      }
      return;
    }
    // For example, a 640x480 picture in a 400x400 box scales to 400x300 and is drawn at (0, 50),
    // leaving black bands above and below.
    const QSize fitted = m_picture->size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    // Fast scaling: the picture changes up to 25 times a second per camera.
    p.drawImage(target, *m_picture);
  }

 private:
  const QImage* m_picture = nullptr;
  bool m_gap = true;
};

// An answer as it crosses to the user-interface thread: the picture already
// a QImage (made on the loader's thread).
struct TPlayerView::TShown {
  TLoadedFrame answer;
  QImage picture;
};

TPlayerView::TPlayerView(const archive::TCameraSource& source, const TFormatSettings& fs, QWidget* parent)
    : QFrame(parent), m_source(source), m_fs(fs) {
  setFrameShape(QFrame::Box);
  setLineWidth(2);
  SetFocused(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(3, 3, 3, 3);
  m_name = new QLabel(QString::fromStdString(source.camName), this);
  QFont bold = m_name->font();
  bold.setBold(true);
  m_name->setFont(bold);
  m_box = new TPictureBox(this);
  m_time = new QLabel(this);
  m_time->setObjectName("FrameTime");
  m_caption = new QLabel(this);
  m_caption->setObjectName("FrameCaption");
  m_caption->setWordWrap(true);
  layout->addWidget(m_name);
  layout->addWidget(m_box, 1);
  layout->addWidget(m_time);
  layout->addWidget(m_caption);

  // Runs on the loader's thread. The conversion to QImage is done there, so the user-interface
  // thread only swaps the finished image in.
  auto onFrame = [this](TLoadedFrame&& answer) {
    auto shown = std::make_shared<TShown>();
    if (answer.picture != nullptr) {
      const TCamImage& image = *answer.picture;
      // A copy the QImage owns: the loader's picture goes with the answer.
      shown->picture =
          QImage(image.Bits(), image.Width(), image.Height(), image.Stride(), QImage::Format_BGR888).copy();
      // The camera image is dropped once copied, so the answer crosses threads without it.
      answer.picture.reset();
    }
    shown->answer = std::move(answer);
    // Queued, so Take always runs on the user-interface thread, one answer after another in the
    // order they were posted.
    QMetaObject::invokeMethod(
        this, [this, shown] { Take(*shown); }, Qt::QueuedConnection);
  };
  // Called on the loader's thread with a new listing of the camera's scenes. The listing is moved
  // into shared storage and replaces m_scenes on the user-interface thread.
  auto onScan = [this](std::vector<archive::TSceneEntry> scenes) {
    auto list = std::make_shared<std::vector<archive::TSceneEntry>>(std::move(scenes));
    QMetaObject::invokeMethod(
        this,
        [this, list] {
          m_scenes = std::move(*list);
          m_scanned = true;
          // Positions of the earlier listing are gone: ask again.
          m_askedMs = -1;
          if (OnScanned) OnScanned();
        },
        Qt::QueuedConnection);
  };
  // Made last, after the labels and the picture box that its answers update exist.
  m_loader = std::make_unique<TFrameLoader>(source, fs, onFrame, onScan);
}

// Stopping the loader first means no answer is posted to a view whose children are already gone.
TPlayerView::~TPlayerView() { m_loader.reset(); }

void TPlayerView::ShowAt(std::int64_t ms) {
  // The value -1, set after a step, a new listing or construction, never matches a real time, so
  // the next call always asks.
  if (ms == m_askedMs) return;
  m_askedMs = ms;
  // The loader's request number; Settled compares it with the number of the last answer taken.
  m_requested = m_loader->ShowAt(MSecsToDateTime(ms));
}

void TPlayerView::Step(std::int64_t delta, std::int64_t fromMs) {
  // A step moves away from the asked time, so the following ShowAt must ask again even for the
  // same time.
  m_askedMs = -1;
  m_requested = m_loader->Step(delta, MSecsToDateTime(fromMs));
}

void TPlayerView::Rescan() {
  // Scanned stays false until the new listing is posted back.
  m_scanned = false;
  m_loader->Rescan();
}

void TPlayerView::Take(TShown& shown) {
  const TLoadedFrame& answer = shown.answer;
  m_answered = answer.id;
  // Frame replaces the picture and its labels. Same keeps what is shown and counts as a gap only
  // when nothing was ever shown. NoRecording and Failed clear the picture; only Failed writes its
  // error into the caption.
  switch (answer.status) {
    case TLoadStatus::Frame: {
      m_picture = std::move(shown.picture);
      m_gap = false;
      m_frameTime = answer.time;
      m_time->setText(QString::fromStdString(DateTimeToStr(answer.time, m_fs)));
      QStringList lines;
      if (answer.metadata.hasCaption)
        for (const auto& line : answer.metadata.captionLines) lines << QString::fromStdString(line);
      m_caption->setText(lines.join('\n'));
      break;
    }
    case TLoadStatus::Same:
      m_gap = m_picture.isNull();
      break;
    case TLoadStatus::NoRecording:
    case TLoadStatus::Failed:
      m_picture = QImage();
      m_gap = true;
      m_time->clear();
      m_caption->setText(answer.status == TLoadStatus::Failed
                             ? QString("Кадр не прочитан: %1").arg(QString::fromStdString(answer.error))
                             : QString());
      break;
  }
  m_box->SetPicture(&m_picture, m_gap);
  // Only step answers are reported; Same counts as found, since the step landed on the frame
  // already shown.
  if (answer.kind == TLoadKind::Step && OnStepped)
    OnStepped(answer.status == TLoadStatus::Frame || answer.status == TLoadStatus::Same, answer.time);
}

void TPlayerView::SetFocused(bool focused) {
  QPalette pal = palette();
  // The box border and the labels draw with WindowText, so the focused camera stands out in blue
  // and the others take the palette's Mid color.
  pal.setColor(QPalette::WindowText, focused ? QColor(51, 153, 255) : pal.color(QPalette::Mid));
  setPalette(pal);
}

void TPlayerView::mousePressEvent(QMouseEvent* e) {
  // The click is reported before the frame handles the press itself.
  if (OnClicked) OnClicked();
  QFrame::mousePressEvent(e);
}

}  // namespace norvista::player
