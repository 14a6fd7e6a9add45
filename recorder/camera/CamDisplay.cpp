/*
 * Draws the overlays of one camera's picture onto that camera's bitmap and canvas, reading the
 * camera's settings and state anew on each call. Paint chooses the live caption, a blue fill while
 * no live video, or the offline colour bars. It then draws the recording and motion marks, error
 * text and focus frame in that order, and later steps inherit the pen, font and colours that
 * earlier ones left. Caption settings stored as text map to enums with top and left as defaults,
 * and the caption line is built from the camera's flags before its macros are expanded.
 */
#include "recorder/camera/CamDisplay.h"

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <utility>

#include "common/DateTimeFormat.h"
#include "common/FilesUtils.h"
#include "common/TextUtils.h"
#include "recorder/camera/IPCam2.h"
#include "recorder/image/qt/CamCanvas.h"

namespace norvista {

namespace {

constexpr TColor kSystemColorFlag = static_cast<TColor>(0xFF000000u);
constexpr int kBoldWeight = 700;

// The desktop's usual values of the system colours, by index (0x00BBGGRR):
// a caption font or background stored as "clBtnFace" and the like still
// gets a definite colour on the picture.
constexpr std::array<TColor, 31> kSystemColors = {
    0xC8C8C8, 0x000000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000, 0x000000, 0x000000, 0xB4B4B4,
    0xFCF7F4, 0xABABAB, 0xD77800, 0xFFFFFF, 0xF0F0F0, 0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969,
    0xE3E3E3, 0x000000, 0xE1FFFF, 0x000000, 0xCC6600, 0xEAD1B9, 0xF2E4D7, 0xFF9933, 0xF0F0F0,
};

// A plain colour for the canvas; clNone, clDefault and unknown system
// colours give `fallback`.
TColor PlainColor(TColor color, TColor fallback) {
  // A colour with all top-byte bits set names a system colour by its low byte. Index 5 picks
  // kSystemColors[5], and index 40 is past the 31 entries and gives `fallback`.
  if ((color & kSystemColorFlag) == kSystemColorFlag) {
    const int index = color & 0xFF;
    return index < static_cast<int>(kSystemColors.size()) ? kSystemColors[index] : fallback;
  }
  // Any other value with a non-zero top byte is not a plain colour either.
  if (color == kClNone || color == kClDefault || (color & 0xFF000000) != 0) return fallback;
  return color;
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  std::size_t pos = 0;
  // The search resumes after the inserted text, so a replacement that contains `from` is not
  // replaced again.
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
}

}  // namespace

TCaptionPosition CaptionPositionFromText(std::string_view text) {
  // Any text other than the two known words, including empty text, gives the top position, which
  // round-trips through CaptionPositionText.
  if (text == "center") return TCaptionPosition::cpCenter;
  if (text == "bottom") return TCaptionPosition::cpBottom;
  return TCaptionPosition::cpTop;
}

TCaptionAlign CaptionAlignFromText(std::string_view text) {
  if (text == "center") return TCaptionAlign::caCenter;
  if (text == "right") return TCaptionAlign::caRight;
  return TCaptionAlign::caLeft;
}

const char* CaptionPositionText(TCaptionPosition value) {
  switch (value) {
    case TCaptionPosition::cpCenter:
      return "center";
    case TCaptionPosition::cpBottom:
      return "bottom";
    case TCaptionPosition::cpTop:
      break;
  }
  return "top";
}

const char* CaptionAlignText(TCaptionAlign value) {
  switch (value) {
    case TCaptionAlign::caCenter:
      return "center";
    case TCaptionAlign::caRight:
      return "right";
    case TCaptionAlign::caLeft:
      break;
  }
  return "left";
}

TCamDisplay::TCamDisplay(TIPCam2& camera, TFormatSettings fs) : m_camera(camera), m_fs(std::move(fs)) {}

// Example with kLogPixelsY of 96: 10 points make 960, and (960 + 36) / 72 = 13. -10 points give
// -13.
int TCamDisplay::PointsToPixels(int points) {
  // Rounded like a multiply-divide of the platform: halves away from zero.
  const long long scaled = static_cast<long long>(points) * TCamCanvas::kLogPixelsY;
  return static_cast<int>(scaled >= 0 ? (scaled + 36) / 72 : -((-scaled + 36) / 72));
}

std::string TCamDisplay::ExpandMacros(std::string_view text, TDateTime now) {
  std::string result(text);
  // The values are made only for macros the text still holds.
  const std::pair<std::string_view, std::function<std::string()>> macros[] = {
      {"{HOST}", [&] { return m_camera.Host(); }},
      {"{PORT}", [&] { return std::to_string(m_camera.Port()); }},
      {"{FPS}", [&] { return FloatToStr(m_camera.Fps(), m_fs); }},
      {"{DATE}", [&] { return DateToStr(now, m_fs); }},
      {"{TIME}", [&] { return TimeToStr(now, m_fs); }},
      {"{NOW}", [&] { return FormatDateTime("c", now, m_fs); }},
      {"{FRAMESIZE}",
       [&] {
         return std::to_string(m_camera.OriginalImageWidth()) + "x" + std::to_string(m_camera.OriginalImageHeight());
       }},
      {"{MOTIONTIME}", [&] { return std::to_string(m_camera.MotionProcessingTime()) + " µS"; }},
      {"{LASTMOTIONTIME}", [&] { return TimeToStr(m_camera.LastMotionTime(), m_fs); }},
      {"{USERNAME}", [&] { return m_camera.UserName(); }},
      {"{PASSWORD}", [] { return std::string(); }},
      {"{PATH}", [&] { return m_camera.Path(); }},
      {"{FRAMELEN}", [&] { return SizeText(m_camera.LastFrameSize(), m_fs); }},
      {"{MODE}",
       [&] {
         const std::string mode = CamModeText(m_camera.Mode(), m_camera.Protocol());
         return mode.empty() ? std::string("JPEG") : mode;
       }},
      {"{FRAMESCOUNT}", [&] { return std::to_string(m_camera.FramesCount()); }},
      {"{TRAF}", [&] { return SizeText(m_camera.TrafCount(), m_fs); }},
      {"{LASTERR}", [&] { return TIPCam2::ErrorText(m_camera.LastError()); }},
  };
  // The macros are expanded in list order over the growing text. A value inserted by an earlier
  // macro that holds a later macro's name is expanded as well.
  for (const auto& [name, value] : macros) {
    if (result.find(name) == std::string::npos) continue;
    ReplaceAll(result, name, value());
  }
  return result;
}

std::string TCamDisplay::CaptionLine(TDateTime now) {
  std::string line;
  if (m_camera.ShowCaption()) {
    // A caption of blanks only shows the camera's name.
    const std::string& caption = m_camera.Caption();
    // Example: caption "Gate" with date and fps on gives "Gate <date>  (25 fps) ", with two blanks
    // before the bracket. Macros in the caption and in the date text are then expanded.
    line = (Trim(caption).empty() ? m_camera.CamName() : caption) + " ";
  }
  if (m_camera.ShowDateTime()) line += FormatDateTime(m_camera.DateTimeFormatString(), now, m_fs) + " ";
  if (m_camera.ShowFPS()) line += " (" + FloatToStr(m_camera.Fps(), m_fs) + " fps) ";
  return ExpandMacros(line, now);
}

void TCamDisplay::Paint(bool focused, TDateTime now) {
  TCamImage& bitmap = m_camera.Bitmap();
  TCamCanvas& canvas = m_camera.Canvas();
  // This font is the one the error text uses when the camera is connected but shows no live video.
  canvas.SetFont(kLabelFace, kLabelHeight);
  if (m_camera.IsConnected()) {
    if (m_camera.LiveVideo()) {
      DrawLive(canvas, now);
    } else {
      canvas.SetPen(TPenStyle::Solid, 1, kClBlack);
      canvas.SetBrush(TBrushStyle::Solid, THatchStyle::Horizontal, kBlue);
      canvas.Rectangle(0, 0, bitmap.Width(), bitmap.Height());
    }
    DrawMarks(canvas);
  } else {
    DrawOffline(canvas);
  }
  const int w = bitmap.Width();
  const int h = bitmap.Height();
  // The error text is drawn one text height plus 5 pixels below centre, under the centred offline
  // name.
  if (m_camera.LastError() == kShownError) {
    // In the font and colours the steps above left on the canvas.
    const std::string text = TIPCam2::ErrorText(kShownError);
    const int textHeight = canvas.TextHeight(text);
    canvas.TextOut((w - canvas.TextWidth(text)) / 2, (h - textHeight) / 2 + textHeight + 5, text);
  }
  if (focused) {
    canvas.SetPen(TPenStyle::Solid, 1, kGreen);
    // A null brush makes the rectangle an outline only, a green frame marking the focused camera.
    canvas.SetBrush(TBrushStyle::Null, THatchStyle::Horizontal, kGreen);
    canvas.Rectangle(0, 0, w, h);
  }
}

void TCamDisplay::DrawLive(TCamCanvas& canvas, TDateTime now) {
  const TCamImage& bitmap = m_camera.Bitmap();
  const int w = bitmap.Width();
  const int h = bitmap.Height();
  canvas.SetPen(TPenStyle::Solid, 1, kClBlack);
  // Draws a black border around the live picture without covering it.
  canvas.SetBrush(TBrushStyle::Null, THatchStyle::Horizontal, kClBlack);
  canvas.Rectangle(0, 0, w, h);

  const std::string line = CaptionLine(now);
  const TFontDesc& font = m_camera.CaptionFont();
  canvas.SetBkMode(m_camera.CaptionTransparent() ? TBkMode::Transparent : TBkMode::Opaque);
  canvas.SetBkColor(PlainColor(m_camera.CaptionBkColor(), kClBlack));
  canvas.SetTextColor(PlainColor(font.color, kClWhite));
  // A negative height asks for the character height in pixels, not the cell height, converted from
  // the font's points.
  canvas.SetFontFull(font.name, 0, font.strikeOut, font.underline, font.italic, font.bold ? kBoldWeight : 0,
                     -PointsToPixels(font.size));
  const int textWidth = canvas.TextWidth(line);
  const int textHeight = canvas.TextHeight(line);
  int y = 0;
  switch (CaptionPositionFromText(m_camera.CaptionPosition())) {
    case TCaptionPosition::cpTop:
      break;
    case TCaptionPosition::cpCenter:
      // A caption taller or wider than the picture gives negative offsets and is clipped at the
      // top or left.
      y = (h - textHeight) / 2;
      break;
    case TCaptionPosition::cpBottom:
      y = h - textHeight;
      break;
  }
  int x = 0;
  switch (CaptionAlignFromText(m_camera.CaptionAlign())) {
    case TCaptionAlign::caLeft:
      break;
    case TCaptionAlign::caCenter:
      x = (w - textWidth) / 2;
      break;
    case TCaptionAlign::caRight:
      x = w - textWidth;
      break;
  }
  canvas.TextOut(x, y, line);
}

void TCamDisplay::DrawMarks(TCamCanvas& canvas) {
  const int w = m_camera.Bitmap().Width();
  canvas.SetTextColor(kClBlack);
  canvas.SetBkMode(TBkMode::Transparent);
  canvas.SetFontFull(kLabelFace, 0, false, false, false, kBoldWeight, -PointsToPixels(kMarkPoints));
  // The record mark sits at the top right, red while recording, green while pre-recording and grey
  // otherwise.
  if (m_camera.EnableRecording()) {
    canvas.SetTextColor(m_camera.Recording() ? kRed : (m_camera.PreRecording() ? kGreen : kGrey));
    canvas.TextOut(w - canvas.TextWidth(kRecordMark), 0, kRecordMark);
  }
  if (m_camera.MotionDetection()) {
    canvas.SetTextColor(m_camera.Motion() ? kRed : kGreen);
    // The motion mark goes one mark height lower, so the two marks are stacked at the right edge.
    canvas.TextOut(w - canvas.TextWidth(kMotionMark), canvas.TextHeight(kMotionMark), kMotionMark);
  }
}

// Draws on the camera's own canvas, for callers outside Paint.
void TCamDisplay::DrawOffline() { DrawOffline(m_camera.Canvas()); }

void TCamDisplay::DrawOffline(TCamCanvas& canvas) {
  TCamImage& bitmap = m_camera.Bitmap();
  const TRect& display = m_camera.DisplayRect();
  // The bitmap takes the display rectangle's size, with a negative width or height clamped to
  // zero.
  bitmap.SetSize(std::max(0, display.Width()), std::max(0, display.Height()));
  if (m_camera.OnDrawOffline) {
    // A handler replaces the bars and name entirely.
    m_camera.OnDrawOffline(m_camera, bitmap);
    return;
  }
  const int w = bitmap.Width();
  const int h = bitmap.Height();
  for (int i = 0; i < 7; ++i) {
    canvas.SetPen(TPenStyle::Solid, 1, kOfflineBars[i]);
    canvas.SetBrush(TBrushStyle::Solid, THatchStyle::Horizontal, kOfflineBars[i]);
    // Integer edges i*w/7 leave no gap: for w = 100 the bars start at 0, 14, 28, 42, 57, 71 and
    // 85, and the last ends at 100.
    canvas.Rectangle(i * w / 7, 0, (i + 1) * w / 7, h);
  }
  // In the text colour and background the picture was last drawn with.
  canvas.SetFont(kLabelFace, kLabelHeight);
  const std::string text = m_camera.CamName() + kOfflineSuffix;
  canvas.TextOut((w - canvas.TextWidth(text)) / 2, (h - canvas.TextHeight(text)) / 2, text);
}

}  // namespace norvista
