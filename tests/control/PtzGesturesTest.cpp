// Gestures on a camera's picture turned into command codes: the click rule,
// the key table with its modifiers, the wheel, and joystick readings.
#include "recorder/control/PtzGestures.h"

#include <gtest/gtest.h>

#include "recorder/control/SdlJoystick.h"

namespace norvista {
namespace {

TEST(PtzGestures, ClickRule) {
  struct TCase {
    int x, y, want;
  };
  // 320 x 240: the centre is (160, 120).
  const TCase cases[] = {
      {180, 100, kPtzMoveCenter},                            // 20 right, 20 up: inside the square
      {185, 95, kPtzMoveCenter},                             // 25 and 25: still inside
      {186, 120, kPtzMoveRight},  {260, 80, kPtzMoveRight},  // 100 right, 40 up: 40 x 320 <= 100 x 240
      {200, 150, kPtzMoveRight},                             // 40 right, 30 down: a tie is horizontal
      {120, 150, kPtzMoveLeft},                              // the same to the left
      {190, 20, kPtzMoveUp},      {150, 239, kPtzMoveDown},
  };
  for (const TCase& c : cases) EXPECT_EQ(ClickCommand(c.x, c.y, 320, 240), c.want) << c.x << "," << c.y;
}

TEST(PtzGestures, KeyTable) {
  struct TCase {
    TPtzKey key;
    bool ctrl, alt;
    int want;  // -1: nothing, -2: toggles the frozen picture
    bool shift = false;
  };
  const TCase cases[] = {
      {TPtzKey::Left, true, false, kPtzMoveLeft},
      {TPtzKey::Left, true, true, kPtzMoveLeft},  // Alt not mentioned: ignored
      {TPtzKey::Left, false, false, -1},
      {TPtzKey::Up, true, false, kPtzMoveUp},
      {TPtzKey::Right, true, false, kPtzMoveRight},
      {TPtzKey::Down, true, false, kPtzMoveDown},
      {TPtzKey::Home, true, false, kPtzMoveCenter},
      {TPtzKey::Digit1, true, false, 11},
      {TPtzKey::Digit9, true, false, 19},
      {TPtzKey::Digit0, true, false, 20},
      {TPtzKey::Digit5, false, false, -1},
      {TPtzKey::KeypadPlus, true, false, kPtzZoomIn},
      {TPtzKey::KeypadMinus, true, false, kPtzZoomOut},
      {TPtzKey::KeypadPlus, false, false, -1},
      {TPtzKey::F1, true, true, kPtzEnableOut1},
      {TPtzKey::F2, true, true, kPtzEnableOut2},
      {TPtzKey::F3, true, true, kPtzDisableOut1},
      {TPtzKey::F4, true, true, kPtzDisableOut2},
      {TPtzKey::F1, true, false, -1},
      {TPtzKey::F1, false, true, -1},
      // The console switch takes Ctrl+Alt+F1..F4: Ctrl+Shift does the same.
      {TPtzKey::F1, true, false, kPtzEnableOut1, true},
      {TPtzKey::F2, true, false, kPtzEnableOut2, true},
      {TPtzKey::F3, true, false, kPtzDisableOut1, true},
      {TPtzKey::F4, true, false, kPtzDisableOut2, true},
      {TPtzKey::F4, true, true, kPtzDisableOut2, true},
      {TPtzKey::F1, false, false, -1, true},
      // Shift changes nothing else.
      {TPtzKey::Digit1, true, false, 11, true},
      {TPtzKey::Left, true, false, kPtzMoveLeft, true},
      {TPtzKey::LetterF, false, false, kPtzFocusNear, true},
      {TPtzKey::LetterF, true, false, kPtzFocusFar, true},
      {TPtzKey::LetterR, false, false, kPtzRestart, true},
      {TPtzKey::LetterF, false, false, kPtzFocusNear},
      {TPtzKey::LetterF, true, false, kPtzFocusFar},
      {TPtzKey::LetterF, true, true, kPtzAutoFocus},
      {TPtzKey::LetterF, false, true, -1},
      {TPtzKey::LetterI, false, false, kPtzIrisMore},
      {TPtzKey::LetterI, true, false, kPtzIrisLess},
      {TPtzKey::LetterI, true, true, kPtzAutoIris},
      {TPtzKey::LetterI, false, true, -1},
      {TPtzKey::LetterD, true, true, kPtzModeDay},
      {TPtzKey::LetterN, false, false, kPtzModeNight},
      {TPtzKey::LetterA, false, true, kPtzModeAuto},
      {TPtzKey::LetterR, true, false, kPtzRestart},
      {TPtzKey::Space, true, false, -2},
      {TPtzKey::Other, true, true, -1},
  };
  for (const TCase& c : cases) {
    const auto action = KeyCommand(c.key, c.ctrl, c.alt, c.shift);
    const int got = !action ? -1 : action->toggleFreeze ? -2 : action->code;
    EXPECT_EQ(got, c.want) << static_cast<int>(c.key) << " ctrl=" << c.ctrl << " alt=" << c.alt << " shift=" << c.shift;
  }
}

// Keys by their place (X keycodes) and, without a keycode, by what they type
// on the US and the Russian layouts, Shift included.
TEST(PtzGestures, KeysByPlaceAndByCharacter) {
  struct TCase {
    std::uint32_t keycode;
    char32_t character;
    TPtzKey want;
  };
  const TCase cases[] = {
      {41, U'F', TPtzKey::LetterF}, {41, U'\u0410', TPtzKey::LetterF},  // А
      {31, U'I', TPtzKey::LetterI}, {31, U'\u0428', TPtzKey::LetterI},  // Ш
      {40, U'D', TPtzKey::LetterD}, {40, U'\u0412', TPtzKey::LetterD},  // В
      {57, U'N', TPtzKey::LetterN}, {57, U'\u0422', TPtzKey::LetterN},  // Т
      {38, U'A', TPtzKey::LetterA}, {38, U'\u0424', TPtzKey::LetterA},  // Ф
      {27, U'R', TPtzKey::LetterR}, {27, U'\u041A', TPtzKey::LetterR},  // К
      {0, U'f', TPtzKey::LetterF},  {0, U'\u0444', TPtzKey::LetterA},   // ф
      {10, U'1', TPtzKey::Digit1},  {10, U'!', TPtzKey::Digit1},        // Shift+1
      {11, U'@', TPtzKey::Digit2},  {12, U'\u2116', TPtzKey::Digit3},   // Shift+3 on the Russian layout: №
      {18, U'(', TPtzKey::Digit9},  {19, U')', TPtzKey::Digit0},
      {19, U'0', TPtzKey::Digit0},  {30, U'U', TPtzKey::Other},      // KEY_U
      {87, 0, TPtzKey::Other},                                       // the keypad's 1 by its place
      {11, 0, TPtzKey::Digit2},                                      // Shift+2 on the Russian layout ('"') by its place
      {0, U'Q', TPtzKey::Other},    {0, U'\u0419', TPtzKey::Other},  // Й
  };
  // A row tests the keycode unless it is 0 and the character unless it is 0.
  for (const TCase& c : cases) {
    if (c.keycode != 0) {
      EXPECT_EQ(PtzKeyOfKeycode(c.keycode), c.want) << "keycode " << c.keycode;
    }
    if (c.character != 0) {
      EXPECT_EQ(PtzKeyOfCharacter(c.character), c.want) << "character " << static_cast<std::uint32_t>(c.character);
    }
  }
}

TEST(PtzGestures, WheelAwayZoomsOutAndNoTurnIsNoCommand) {
  EXPECT_EQ(WheelCommand(120), kPtzZoomOut);
  EXPECT_EQ(WheelCommand(-120), kPtzZoomIn);
  EXPECT_EQ(WheelCommand(-1), kPtzZoomIn);
  EXPECT_EQ(WheelCommand(0), std::nullopt);
}

TEST(PtzGestures, JoystickReadings) {
  // Ranges as wide as the 320 x 240 view, so a position is a pixel.
  auto state = [](double x, double y, double z, std::vector<bool> buttons = {}) {
    TJoystickState s;
    s.x = {0, 320, x};
    s.y = {0, 240, y};
    s.z = {0, 200, z};
    s.buttons = std::move(buttons);
    return s;
  };
  struct TCase {
    const char* name;
    TJoystickState s;
    std::vector<int> want;
  };
  TJoystickState emptyRanges = state(320, 0, 0);
  emptyRanges.x = {5, 5, 5};
  emptyRanges.y = {7, 7, 0};
  emptyRanges.z = {0, 0, 0};
  const TCase cases[] = {
      {"centred", state(160, 120, 100), {}},
      {"right", state(300, 120, 100), {kPtzMoveRight}},
      {"left", state(10, 120, 100), {kPtzMoveLeft}},
      {"down", state(160, 230, 100), {kPtzMoveDown}},
      {"up", state(160, 5, 100), {kPtzMoveUp}},
      {"dead zone edge", state(180, 100, 120), {}},
      {"just outside", state(181, 120, 100), {kPtzMoveRight}},
      {"stronger axis wins", state(200, 0, 100), {kPtzMoveUp}},
      {"equal axes are vertical", state(200, 160, 100), {kPtzMoveDown}},
      {"zoom in", state(160, 120, 0), {kPtzZoomIn}},
      {"zoom out", state(160, 120, 200), {kPtzZoomOut}},
      {"move and zoom", state(0, 120, 200), {kPtzMoveLeft, kPtzZoomOut}},
      {"lowest pressed button", state(160, 120, 100, {false, true, true, false}), {12}},
      {"button 5 is not a preset", state(160, 120, 100, {false, false, false, false, true}), {}},
      {"empty ranges are centred", emptyRanges, {}},
  };
  for (const TCase& c : cases) EXPECT_EQ(JoystickCommands(c.s, 320, 240), c.want) << c.name;
}

TEST(PtzGestures, SdlJoystickWithoutDevicesReportsNone) {
  TSdlJoystick joystick;
  if (!joystick.Started()) GTEST_SKIP() << "SDL's joystick part cannot start here";
  if (joystick.DeviceCount() > 0) GTEST_SKIP() << "a real joystick is plugged in";
  TJoystickState state;
  EXPECT_FALSE(joystick.Read(state));
}

}  // namespace
}  // namespace norvista
