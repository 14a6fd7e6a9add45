/*
 * Turns gestures on a camera's picture into pan/tilt/zoom command codes: a click position, a key
 * with its modifiers, a wheel delta, or a joystick reading. Keys reach KeyCommand as TPtzKey
 * values, found by keycode when the window knows it and otherwise by the typed character. Every
 * function is pure and keeps no state, so calls may come in any order.
 */
#include "recorder/control/PtzGestures.h"

#include <cstdlib>

namespace norvista {

namespace {

// The axis position on a scale of `span` units centred on 0.
int AxisValue(const TJoystickAxis& axis, double span) {
  // Maps the position from [minimum, maximum] onto [-span/2, span/2]; e.g. minimum 0, maximum 100,
  // position 75, span 200 gives 75 / 0.5 - 100 = 50.
  const double range = axis.maximum - axis.minimum;
  // An empty range or a zero span would divide by zero, so the axis reads as centred instead.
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
  // E.g. 640x480 and a click at (500, 100): dx 180, dy -140; vertical 89600 beats horizontal
  // 86400, so the result is up.
  if (vertical <= horizontal) return dx < 0 ? kPtzMoveLeft : kPtzMoveRight;
  return dy < 0 ? kPtzMoveUp : kPtzMoveDown;
}

// Three tiers: Space and the letters work with or without Ctrl, moves, presets and zoom need Ctrl,
// and F1..F4 need Ctrl plus Alt or Shift. A combination no tier claims gives nullopt.
std::optional<TPtzKeyAction> KeyCommand(TPtzKey key, bool ctrl, bool alt, bool shift) {
  auto code = [](int c) { return std::optional<TPtzKeyAction>(TPtzKeyAction{false, c}); };
  switch (key) {
    case TPtzKey::Space:
      // Space only toggles the frozen picture, so its code stays -1.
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
      // Alt without Ctrl matches no branch and falls to nullopt.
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
      // Digit1..Digit9 run in order in the enum, so Digit3 gives kPtzPreset1 + 2; Digit0 is preset
      // 10, as on the keyboard's row.
      return code(kPtzPreset1 + (static_cast<int>(key) - static_cast<int>(TPtzKey::Digit1)));
    case TPtzKey::KeypadPlus:
      return code(kPtzZoomIn);
    case TPtzKey::KeypadMinus:
      return code(kPtzZoomOut);
    default:
      break;
  }
  // Only reached with Ctrl held.
  if (!alt && !shift) return std::nullopt;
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

TPtzKey PtzKeyOfKeycode(std::uint32_t keycode) {
  // Linux input codes (linux/input-event-codes.h) + 8.
  constexpr std::uint32_t kOffset = 8;
  // Linux KEY_1..KEY_0 are 2..11 in keyboard order, with KEY_0 last.
  constexpr std::uint32_t kKey1 = 2, kKey0 = 11;
  if (keycode >= kKey1 + kOffset && keycode <= kKey0 + kOffset) {
    const std::uint32_t code = keycode - kOffset;
    // E.g. keycode 12 gives code 4, which is Digit1 + 2 = Digit3.
    return code == kKey0 ? TPtzKey::Digit0 : static_cast<TPtzKey>(static_cast<int>(TPtzKey::Digit1) + (code - kKey1));
  }
  // A keycode below 8 wraps around as unsigned and lands on Other.
  switch (keycode - kOffset) {
    case 33:  // KEY_F
      return TPtzKey::LetterF;
    case 23:  // KEY_I
      return TPtzKey::LetterI;
    case 32:  // KEY_D
      return TPtzKey::LetterD;
    case 49:  // KEY_N
      return TPtzKey::LetterN;
    case 30:  // KEY_A
      return TPtzKey::LetterA;
    case 19:  // KEY_R
      return TPtzKey::LetterR;
    default:
      return TPtzKey::Other;
  }
}

TPtzKey PtzKeyOfCharacter(char32_t character) {
  if (character >= U'0' && character <= U'9')
    return static_cast<TPtzKey>(static_cast<int>(TPtzKey::Digit0) + static_cast<int>(character - U'0'));
  switch (character) {
    case U'F':
    case U'f':
    case U'\u0410':  // А
    case U'\u0430':  // а
      return TPtzKey::LetterF;
    case U'I':
    case U'i':
    case U'\u0428':  // Ш
    case U'\u0448':  // ш
      return TPtzKey::LetterI;
    case U'D':
    case U'd':
    case U'\u0412':  // В
    case U'\u0432':  // в
      return TPtzKey::LetterD;
    case U'N':
    case U'n':
    case U'\u0422':  // Т
    case U'\u0442':  // т
      return TPtzKey::LetterN;
    case U'A':
    case U'a':
    case U'\u0424':  // Ф
    case U'\u0444':  // ф
      return TPtzKey::LetterA;
    case U'R':
    case U'r':
    case U'\u041A':  // К
    case U'\u043A':  // к
      return TPtzKey::LetterR;
    // Shift with a digit of the main keyboard.
    case U'!':
      return TPtzKey::Digit1;
    case U'@':
      return TPtzKey::Digit2;
    case U'#':
    case U'\u2116':  // №
      return TPtzKey::Digit3;
    case U'$':
      return TPtzKey::Digit4;
    case U'%':
      return TPtzKey::Digit5;
    case U'^':
      return TPtzKey::Digit6;
    case U'&':
      return TPtzKey::Digit7;
    case U'*':
      return TPtzKey::Digit8;
    case U'(':
      return TPtzKey::Digit9;
    case U')':
      return TPtzKey::Digit0;
    default:
      return TPtzKey::Other;
  }
}

std::optional<int> WheelCommand(int delta) {
  if (delta == 0) return std::nullopt;
  return delta > 0 ? kPtzZoomOut : kPtzZoomIn;
}

std::vector<int> JoystickCommands(const TJoystickState& state, int width, int height) {
  std::vector<int> codes;
  const int x = AxisValue(state.x, width);
  const int y = AxisValue(state.y, height);
  // Zoom uses a fixed 200-unit scale, so its dead zone does not depend on the view's size.
  const int z = AxisValue(state.z, 200);
  // A tie between the axes takes the vertical branch; only one move is pushed per reading.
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
  // Only buttons 1..4 count, and the break keeps just the lowest one pressed.
  for (size_t i = 0; i < state.buttons.size() && i < 4; ++i) {
    if (state.buttons[i]) {
      codes.push_back(kPtzPreset1 + static_cast<int>(i));
      break;
    }
  }
  return codes;
}

}  // namespace norvista
