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
    const auto action = KeyCommand(c.key, c.ctrl, c.alt);
    const int got = !action ? -1 : action->toggleFreeze ? -2 : action->code;
    EXPECT_EQ(got, c.want) << static_cast<int>(c.key) << " ctrl=" << c.ctrl << " alt=" << c.alt;
  }
}

TEST(PtzGestures, WheelAwayZoomsOut) {
  EXPECT_EQ(WheelCommand(120), kPtzZoomOut);
  EXPECT_EQ(WheelCommand(-120), kPtzZoomIn);
  EXPECT_EQ(WheelCommand(0), kPtzZoomIn);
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
