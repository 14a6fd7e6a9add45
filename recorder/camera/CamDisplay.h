// What a camera's display shows, drawn into the camera's picture `Bitmap`
// so the texts become part of the picture that OnNewBitmap consumers see:
// the frame, the caption line (caption, date and time, frame rate, macros),
// the recording and motion marks, the blue picture without live video, the
// offline picture, the text of a refused login and the focus frame. The
// window then only stretches the picture (or the frozen copy) onto itself.
//
// Threads: the camera's thread (the user-interface thread) only. A display
// borrows its camera for the length of one call and owns nothing; it draws
// through the camera's canvas, so the drawing state (font, colours,
// background mode) is the one the last drawing on the picture left: the
// offline label and the text of a refused login take the colours last set
// (black text on an opaque white background on a new picture). Text needs a
// QGuiApplication; without one only the pictures and frames are drawn.
#pragma once

#include <string>
#include <string_view>

#include "common/DateTime.h"
#include "common/FontDesc.h"
#include "common/FormatSettings.h"

namespace norvista {

class TIPCam2;
class TCamCanvas;

// The caption's place, kept in the settings file as "top", "center",
// "bottom" and "left", "center", "right".
enum class TCaptionPosition { cpTop, cpCenter, cpBottom };
enum class TCaptionAlign { caLeft, caCenter, caRight };

// The stored texts; another text gives the first value.
TCaptionPosition CaptionPositionFromText(std::string_view text);
TCaptionAlign CaptionAlignFromText(std::string_view text);
const char* CaptionPositionText(TCaptionPosition value);
const char* CaptionAlignText(TCaptionAlign value);

class TCamDisplay {
 public:
  // The face of the marks, the offline text and the error text.
  static constexpr const char* kLabelFace = "Arial";
  // Cell height of the offline text and of the text of a refused login.
  static constexpr int kLabelHeight = 15;
  static constexpr int kMarkPoints = 10;
  static constexpr const char* kRecordMark = " R ";
  static constexpr const char* kMotionMark = " M ";
  static constexpr const char* kOfflineSuffix = " offline";
  // Colours, 0x00BBGGRR.
  static constexpr TColor kRed = 0x0000FF;
  static constexpr TColor kGreen = 0x00FF00;
  static constexpr TColor kGrey = 0x808080;
  static constexpr TColor kBlue = 0xFF0000;
  static constexpr TColor kAqua = 0xFFFF00;
  static constexpr TColor kYellow = 0x00FFFF;
  static constexpr TColor kOrange = 0x4080FF;
  static constexpr TColor kMagenta = 0xFF00FF;
  // The offline bars from left to right.
  static constexpr TColor kOfflineBars[7] = {kBlue, kAqua, kYellow, kGreen, kOrange, kRed, kMagenta};
  // The error whose text is shown on the picture (a refused login).
  static constexpr int kShownError = 100;

  explicit TCamDisplay(TIPCam2& camera, TFormatSettings fs = TFormatSettings::Regional());

  // Draws the display into the camera's picture: frame, caption line and
  // marks (live video), the blue picture (no live video) or the offline
  // picture (not connected), then the error text and, with `focused`, the
  // focus frame. `now` is the caption's date and time.
  void Paint(bool focused, TDateTime now);
  // Sizes the picture to the display and draws the offline picture: the
  // camera's OnDrawOffline when assigned, else the seven bars and the
  // camera's name with " offline" centred.
  void DrawOffline();
  // The caption line as drawn: caption, date and time, frame rate, each
  // when shown, with their blanks, macros expanded.
  std::string CaptionLine(TDateTime now);
  // Replaces the macros ({HOST}, {PORT}, {FPS}, {DATE}, {TIME}, {NOW},
  // {FRAMESIZE}, {MOTIONTIME}, {LASTMOTIONTIME}, {USERNAME}, {PASSWORD},
  // {PATH}, {FRAMELEN}, {MODE}, {FRAMESCOUNT}, {TRAF}, {LASTERR}) one after
  // the other in this order, each everywhere in the text, case-sensitive.
  // {PASSWORD} always gives an empty text: the password is never shown.
  std::string ExpandMacros(std::string_view text, TDateTime now);

  // Points to pixels at the picture surface's vertical resolution, rounded
  // to the nearest pixel.
  static int PointsToPixels(int points);

 private:
  void DrawOffline(TCamCanvas& canvas);
  void DrawLive(TCamCanvas& canvas, TDateTime now);
  void DrawMarks(TCamCanvas& canvas);

  TIPCam2& m_camera;
  TFormatSettings m_fs;
};

}  // namespace norvista
