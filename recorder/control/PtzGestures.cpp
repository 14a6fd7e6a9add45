#include "recorder/control/PtzGestures.h"

#include <cstdlib>

namespace norvista {

namespace {

// The axis position on a scale of `span` units centred on 0.
int AxisValue(const TJoystickAxis& axis, double span) {
  const double range = axis.maximum - axis.minimum;
  if (range == 0 || span == 0) return 0;
  return RoundHalfEven((axis.position - axis.minimum) / (range / span) - span / 2);
}

}  // namespace

int ClickCommand(int x, int y, int width, int height) {
  const int dx = x - width / 2;
  const int dy = y - height / 2;
  if (std::abs(dx) <= kPtzCentreZone && std::abs(dy) <= kPtzCentreZone) return kPtzMoveCenter;
  // Offsets compared against the view's sides, in integers.
  const long long vertical = static_cast<long long>(std::abs(dy)) * width;
  const long long horizontal = static_cast<long long>(std::abs(dx)) * height;
  if (vertical <= horizontal) return dx < 0 ? kPtzMoveLeft : kPtzMoveRight;
  return dy < 0 ? kPtzMoveUp : kPtzMoveDown;
}

std::optional<TPtzKeyAction> KeyCommand(TPtzKey key, bool ctrl, bool alt) {
  auto code = [](int c) { return std::optional<TPtzKeyAction>(TPtzKeyAction{false, c}); };
  switch (key) {
    case TPtzKey::Space:
      return TPtzKeyAction{true, -1};
    case TPtzKey::LetterD:
      return code(kPtzModeDay);
    case TPtzKey::LetterN:
      return code(kPtzModeNight);
    case TPtzKey::LetterA:
      return code(kPtzModeAuto);
    case TPtzKey::LetterR:
      return code(kPtzRestart);
    case TPtzKey::LetterF:
      if (!ctrl && !alt) return code(kPtzFocusNear);
      if (ctrl && !alt) return code(kPtzFocusFar);
      if (ctrl && alt) return code(kPtzAutoFocus);
      return std::nullopt;
    case TPtzKey::LetterI:
      if (!ctrl && !alt) return code(kPtzIrisMore);
      if (ctrl && !alt) return code(kPtzIrisLess);
      if (ctrl && alt) return code(kPtzAutoIris);
      return std::nullopt;
    default:
      break;
  }
  if (!ctrl) return std::nullopt;
  switch (key) {
    case TPtzKey::Home:
      return code(kPtzMoveCenter);
    case TPtzKey::Left:
      return code(kPtzMoveLeft);
    case TPtzKey::Up:
      return code(kPtzMoveUp);
    case TPtzKey::Right:
      return code(kPtzMoveRight);
    case TPtzKey::Down:
      return code(kPtzMoveDown);
    case TPtzKey::Digit0:
      return code(kPtzPreset10);
    case TPtzKey::Digit1:
    case TPtzKey::Digit2:
    case TPtzKey::Digit3:
    case TPtzKey::Digit4:
    case TPtzKey::Digit5:
    case TPtzKey::Digit6:
    case TPtzKey::Digit7:
    case TPtzKey::Digit8:
    case TPtzKey::Digit9:
      return code(kPtzPreset1 + (static_cast<int>(key) - static_cast<int>(TPtzKey::Digit1)));
    case TPtzKey::KeypadPlus:
      return code(kPtzZoomIn);
    case TPtzKey::KeypadMinus:
      return code(kPtzZoomOut);
    default:
      break;
  }
  if (!alt) return std::nullopt;
  switch (key) {
    case TPtzKey::F1:
      return code(kPtzEnableOut1);
    case TPtzKey::F2:
      return code(kPtzEnableOut2);
    case TPtzKey::F3:
      return code(kPtzDisableOut1);
    case TPtzKey::F4:
      return code(kPtzDisableOut2);
    default:
      return std::nullopt;
  }
}

int WheelCommand(int delta) { return delta > 0 ? kPtzZoomOut : kPtzZoomIn; }

std::vector<int> JoystickCommands(const TJoystickState& state, int width, int height) {
  std::vector<int> codes;
  const int x = AxisValue(state.x, width);
  const int y = AxisValue(state.y, height);
  const int z = AxisValue(state.z, 200);
  if (std::abs(y) < std::abs(x)) {
    if (x > kJoystickDeadZone)
      codes.push_back(kPtzMoveRight);
    else if (x < -kJoystickDeadZone)
      codes.push_back(kPtzMoveLeft);
  } else {
    if (y > kJoystickDeadZone)
      codes.push_back(kPtzMoveDown);
    else if (y < -kJoystickDeadZone)
      codes.push_back(kPtzMoveUp);
  }
  if (z < -kJoystickDeadZone)
    codes.push_back(kPtzZoomIn);
  else if (z > kJoystickDeadZone)
    codes.push_back(kPtzZoomOut);
  for (size_t i = 0; i < state.buttons.size() && i < 4; ++i) {
    if (state.buttons[i]) {
      codes.push_back(kPtzPreset1 + static_cast<int>(i));
      break;
    }
  }
  return codes;
}

}  // namespace norvista
