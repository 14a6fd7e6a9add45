// Which command a gesture on a camera's picture asks for: a click (centre
// square or the dominant direction), a key with its modifiers, a turn of the
// mouse wheel, or the position and buttons of a joystick. The window side
// only translates its toolkit's events into these plain values and sends the
// resulting code through the camera.
//
// Plain functions and small value types; any thread. The joystick device
// itself is behind TJoystickSource (SdlJoystick.h holds the real one).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "recorder/control/PtzMapping.h"

namespace norvista {

// Half the side of the centre square of a click, in view pixels.
constexpr int kPtzCentreZone = 25;
// Joystick dead zone: view pixels for the two move axes, 1/100 of the range
// for the zoom axis.
constexpr int kJoystickDeadZone = 20;

// Centre (4) inside the square, otherwise left/right or up/down by the
// larger offset measured against the view's sides (a tie is horizontal).
int ClickCommand(int x, int y, int width, int height);

// The keys that mean something on a camera's picture, apart from the
// toolkit's key codes.
enum class TPtzKey {
  Other,
  Home,
  Left,
  Up,
  Right,
  Down,
  Digit0,  // the main keyboard's digits, 0..9 in a row
  Digit1,
  Digit2,
  Digit3,
  Digit4,
  Digit5,
  Digit6,
  Digit7,
  Digit8,
  Digit9,
  KeypadPlus,
  KeypadMinus,
  F1,
  F2,
  F3,
  F4,
  LetterF,
  LetterI,
  LetterD,
  LetterN,
  LetterA,
  LetterR,
  Space,
};

// What a key asks for: a command code, or the frozen picture toggled.
struct TPtzKeyAction {
  bool toggleFreeze = false;
  int code = -1;
};

// The key table; nullopt for a key (or modifier combination) that means
// nothing here and goes to the window's ordinary key handling. Shift never
// changes a command, with one addition: the desktop keeps Ctrl+Alt+F1..F4
// for switching consoles, so Ctrl+Shift+F1..F4 set the relay outputs too.
std::optional<TPtzKeyAction> KeyCommand(TPtzKey key, bool ctrl, bool alt, bool shift = false);

// The letter and digit keys by their place on the keyboard: an X keycode
// (the Linux input code + 8, as X11 and Wayland report it). The layout
// does not matter, nor does Shift: on the Russian layout the key of F
// types "А", and Shift+1 types "!". Other for every other keycode.
TPtzKey PtzKeyOfKeycode(std::uint32_t keycode);

// The same keys by the character they type, where no keycode is known:
// the Latin letters, the Cyrillic letters on the same keys of the Russian
// layout (А, Ш, В, Т, Ф, К), the main keyboard's digits and what Shift
// makes of them on a US keyboard ("!" for 1, ..., ")" for 0) or only on the
// Russian one ("№" for 3). Upper and lower case alike. Other for the rest.
TPtzKey PtzKeyOfCharacter(char32_t character);

// A positive delta (wheel turned away from the user) zooms out, a negative
// one zooms in; no vertical movement at all (a horizontal scroll, the start
// or end of a touchpad scroll) is no command.
std::optional<int> WheelCommand(int delta);

// One axis of a joystick as the device reports it.
struct TJoystickAxis {
  double minimum = 0;
  double maximum = 0;
  double position = 0;
};

// What a joystick reports in one reading.
struct TJoystickState {
  TJoystickAxis x, y, z;
  // Buttons 1.. in order; true when pressed.
  std::vector<bool> buttons;
};

// The device side of a joystick (the first device only).
class TJoystickSource {
 public:
  virtual ~TJoystickSource() = default;
  virtual int DeviceCount() = 0;
  // The ranges and the current position of the first device; false when
  // they cannot be read.
  virtual bool Read(TJoystickState& state) = 0;
};

// The commands of one joystick reading on a view of `width` x `height`: at
// most one move (the stronger of the two move axes), at most one zoom, and
// the lowest pressed of buttons 1 to 4 as presets 1 to 4. An axis with an
// empty range counts as centred.
std::vector<int> JoystickCommands(const TJoystickState& state, int width, int height);

}  // namespace norvista
