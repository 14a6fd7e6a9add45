/*
 * Turns a screen gesture into the text sent to a camera. MapPtzCommand first undoes mirroring (the
 * picture's mirroring exclusive-or the invert setting) by reflecting the position and swapping
 * opposite moves. It then applies the view's rotation to the position and to the four move codes,
 * scaling into the camera's picture size. The key functions name the settings that hold a
 * command's text, FillPtzPosition puts the mapped position into it, and PtzCommandUrl wraps it in
 * a URL.
 */
#include "recorder/control/PtzMapping.h"

#include <array>
#include <cfenv>
#include <cmath>

namespace norvista {

// The default rounding direction, set explicitly so a caller's mode cannot
// change it.
int RoundHalfEven(double value) {
  // nearbyint rounds in the current mode, so ties-to-even is set here and the caller's mode
  // restored afterwards; 2.5 gives 2, 3.5 gives 4.
  const int saved = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const double r = std::nearbyint(value);
  std::fesetround(saved);
  return static_cast<int>(r);
}

namespace {

// value * num / den in real arithmetic; 0 for an empty denominator.
int Scale(double value, int num, int den) { return den == 0 ? 0 : RoundHalfEven(value * num / den); }

// Indexed by code in TPtzCode order, so kKeys[3] is "MoveUpCommand".
constexpr std::array<std::string_view, kPtzCodeCount> kKeys = {
    "ZoomInCommand",      "ZoomOutCommand",   "MoveLeftCommand",   "MoveUpCommand",     "MoveCenterCommand",
    "MoveDownCommand",    "MoveRightCommand", "EnableOut1Command", "EnableOut2Command", "DisableOut1Command",
    "DisableOut2Command", "Preset1Command",   "Preset2Command",    "Preset3Command",    "Preset4Command",
    "Preset5Command",     "Preset6Command",   "Preset7Command",    "Preset8Command",    "Preset9Command",
    "Preset10Command",    "MoveXYCommand",    "FocusNearCommand",  "FocusFarCommand",   "IrisMoreCommand",
    "IrisLessCommand",    "AutoFocusCommand", "AutoIrisCommand",   "ModeDayCommand",    "ModeNightCommand",
    "ModeAutoCommand",    "RestartCommand",
};

}  // namespace

TPtzCommand MapPtzCommand(int code, int x, int y, const TPtzView& view) {
  const int w = view.width;
  const int h = view.height;
  const int ow = view.originalWidth;
  const int oh = view.originalHeight;
  double px = x;
  double py = y;
  // When both flags are set they cancel and nothing is reflected; with w = 320, x = 100 becomes px
  // = 220.
  if (view.reflectHorizontal != view.invertPTZ) {
    px = w - px;
    if (code == kPtzMoveLeft)
      code = kPtzMoveRight;
    else if (code == kPtzMoveRight)
      code = kPtzMoveLeft;
  }
  if (view.reflectVertical != view.invertPTZ) {
    py = h - py;
    if (code == kPtzMoveUp)
      code = kPtzMoveDown;
    else if (code == kPtzMoveDown)
      code = kPtzMoveUp;
  }

  TPtzCommand out;
  out.code = code;
  // Each turn maps up, down, left, right to a new direction.
  auto turn = [&](int up, int down, int left, int right) {
    switch (code) {
      case kPtzMoveUp:
        out.code = up;
        break;
      case kPtzMoveDown:
        out.code = down;
        break;
      case kPtzMoveLeft:
        out.code = left;
        break;
      case kPtzMoveRight:
        out.code = right;
        break;
      default:
        break;
    }
  };
  switch (view.rotateAngle) {
    case 0:
      // Example: view 640 wide, camera 320, px = 101 gives 101 * 320 / 640 = 50.5, rounded to 50.
      out.x = Scale(px, ow, w);
      out.y = Scale(py, oh, h);
      break;
    case 90:
      // A quarter turn swaps the axes: x comes from the view's y, and y from the distance to the
      // right edge.
      out.x = Scale(py, ow, h);
      out.y = Scale(w - px, oh, w);
      turn(kPtzMoveLeft, kPtzMoveRight, kPtzMoveDown, kPtzMoveUp);
      break;
    case 180:
      out.x = Scale(w - px, ow, w);
      out.y = Scale(h - py, oh, h);
      turn(kPtzMoveDown, kPtzMoveUp, kPtzMoveRight, kPtzMoveLeft);
      break;
    case 270:
      out.x = Scale(h - py, ow, h);
      out.y = Scale(px, oh, w);
      turn(kPtzMoveRight, kPtzMoveLeft, kPtzMoveUp, kPtzMoveDown);
      break;
    // Any other angle leaves x and y at 0 and only the mirrored code.
    default:
      break;
  }
  return out;
}

std::string_view PtzCommandKey(int code) {
  return code >= 0 && code < kPtzCodeCount ? kKeys[static_cast<size_t>(code)] : std::string_view();
}

std::string_view PtzStopCommandKey(int code) {
  switch (code) {
    case kPtzZoomIn:
      return "ZoomInStopCommand";
    case kPtzZoomOut:
      return "ZoomOutStopCommand";
    case kPtzMoveLeft:
      return "MoveLeftStopCommand";
    case kPtzMoveUp:
      return "MoveUpStopCommand";
    case kPtzMoveDown:
      return "MoveDownStopCommand";
    case kPtzMoveRight:
      return "MoveRightStopCommand";
    default:
      return {};
  }
}

std::string FillPtzPosition(std::string_view text, int x, int y) {
  std::string out(text);
  auto replaceAll = [&out](std::string_view from, const std::string& to) {
    // The search resumes past the inserted text, so a replacement is never scanned again.
    for (size_t pos = out.find(from); pos != std::string::npos; pos = out.find(from, pos + to.size()))
      out.replace(pos, from.size(), to);
  };
  replaceAll("{X}", std::to_string(x));
  replaceAll("{Y}", std::to_string(y));
  return out;
}

std::string PtzCommandUrl(std::string_view userName, std::string_view password, std::string_view host, int port,
                          std::string_view commandText) {
  std::string url = "http://";
  url += userName;
  url += ':';
  url += password;
  url += '@';
  url += host;
  url += ':';
  url += std::to_string(port);
  url += commandText;
  return url;
}

}  // namespace norvista
