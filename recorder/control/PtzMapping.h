// How a gesture's command code becomes the text sent to the camera. The
// picture may be shown mirrored or turned, and "invert" settings exist for
// cameras mounted upside down, so the direction the user means on the screen
// is not always the direction the camera must move: mirroring swaps left and
// right (or up and down), rotation turns the four directions, and a click
// position is carried into the coordinates of the camera's own pictures for
// the point-and-move command.
//
// Plain functions without state; any thread.
#pragma once

#include <string>
#include <string_view>

namespace norvista {

// The 32 command codes of the gestures.
enum TPtzCode : int {
  kPtzZoomIn = 0,
  kPtzZoomOut = 1,
  kPtzMoveLeft = 2,
  kPtzMoveUp = 3,
  kPtzMoveCenter = 4,
  kPtzMoveDown = 5,
  kPtzMoveRight = 6,
  kPtzEnableOut1 = 7,
  kPtzEnableOut2 = 8,
  kPtzDisableOut1 = 9,
  kPtzDisableOut2 = 10,
  kPtzPreset1 = 11,  // presets 1..9 are 11..19
  kPtzPreset10 = 20,
  kPtzMoveXY = 21,
  kPtzFocusNear = 22,
  kPtzFocusFar = 23,
  kPtzIrisMore = 24,
  kPtzIrisLess = 25,
  kPtzAutoFocus = 26,
  kPtzAutoIris = 27,
  kPtzModeDay = 28,
  kPtzModeNight = 29,
  kPtzModeAuto = 30,
  kPtzRestart = 31,
};
constexpr int kPtzCodeCount = 32;

// What the camera shows and how, for turning a gesture into a command.
struct TPtzView {
  int width = 320;  // the view's current size
  int height = 240;
  int originalWidth = 320;  // the size of the pictures the camera sends
  int originalHeight = 240;
  bool reflectHorizontal = false;
  bool reflectVertical = false;
  bool invertPTZ = false;
  int rotateAngle = 0;
};

// A gesture after mirroring and rotation: the code to send and the position
// in the camera's own picture (used only by the point-and-move command).
struct TPtzCommand {
  int code = 0;
  int x = 0;
  int y = 0;
};

// Rounds to the nearest integer, halves to the even neighbour.
int RoundHalfEven(double value);

// Applies mirroring (the picture's mirroring exclusive-or the invert
// setting), then rotation, to a code and a view position. Values are rounded
// to the nearest integer, halves to even.
TPtzCommand MapPtzCommand(int code, int x, int y, const TPtzView& view);

// The settings key of a code's command text ("ZoomInCommand" ...); empty for
// an unknown code.
std::string_view PtzCommandKey(int code);
// The settings key of the stop command sent right after a code; empty when
// the code has none.
std::string_view PtzStopCommandKey(int code);

// Replaces every "{X}" and then every "{Y}" (case-sensitive).
std::string FillPtzPosition(std::string_view text, int x, int y);

// The URL queued for a command text, credentials included.
std::string PtzCommandUrl(std::string_view userName, std::string_view password, std::string_view host, int port,
                          std::string_view commandText);

}  // namespace norvista
