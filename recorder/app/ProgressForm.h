// The window shown while the program shuts down: "Отключение от камер,
// подождите..." and a bar that advances as cameras are taken down. While it
// is shown the whole program shows the busy cursor.
//
// Qt user-interface thread only. Made once at start-up, shown and hidden by
// the shutdown sequence; owns its controls.
#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

namespace norvista {

class TfrmProgress : public QWidget {
 public:
  explicit TfrmProgress(QWidget* parent = nullptr);
  ~TfrmProgress() override;

  void SetRange(int minimum, int maximum);
  int Minimum() const;
  int Maximum() const;
  int Position() const;
  void SetPosition(int position);
  // One step on, unless the bar is already at its end.
  void StepIt();
  QString Text() const;

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void RestoreCursor();

  QLabel* m_lblText = nullptr;
  QProgressBar* m_bar = nullptr;
  bool m_busyCursor = false;
};

}  // namespace norvista
