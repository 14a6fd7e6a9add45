// The strip of buttons that slides in at the bottom of a camera's picture:
// zoom, the four directions, centre, the two relay outputs on and off, and
// the first four presets. Pressing button i asks the camera for command
// code i. The glyphs are drawn here, no picture files are needed.
//
// Threads: the Qt user-interface thread only. A child of the camera's
// window, owned by it; owns its buttons.
#pragma once

#include <QWidget>
#include <array>
#include <functional>

class QToolButton;

namespace norvista {

class TCamControlPanel : public QWidget {
 public:
  static constexpr int kHeight = 24;
  static constexpr int kButtonCount = 15;
  static constexpr int kButtonSize = 21;

  explicit TCamControlPanel(QWidget* parent);

  QToolButton* Button(int index) const { return m_buttons.at(static_cast<size_t>(index)); }
  // The tool tip of button `index`.
  static const char* Hint(int index);

  // Button i was pressed.
  std::function<void(int index)> OnButton;
  // The pointer left the panel.
  std::function<void()> OnLeave;

 protected:
  void leaveEvent(QEvent* e) override;

 private:
  std::array<QToolButton*, kButtonCount> m_buttons{};
};

}  // namespace norvista
