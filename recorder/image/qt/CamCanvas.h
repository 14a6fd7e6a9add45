// The drawing surface of a frame picture: the pen, brush, font, text and
// background colours and background mode of a memory drawing context, the
// drawing the overlays need (rectangles, text) and the stretched copy onto a
// window. It paints with QPainter on a QImage view of the picture's own bytes,
// so whatever is drawn becomes part of the picture.
//
// The canvas does not own the picture, which must outlive it. The view is
// made anew for every operation from the picture's current block, so a canvas
// stays bound to its picture across SetSize, Decode, Assign and Rotate (each
// may replace the block); the drawing state (pen, brush, font, colours) is
// kept. Code that keeps a QImage or QPainter of its own on the picture must
// re-make it after any of those.
//
// One thread at a time. Text needs a QGuiApplication (fonts); without one,
// text is not drawn and measures 0. Coordinates are picture pixels counted
// from the top-left corner; right and bottom edges are exclusive.
#pragma once

#include <QFont>
#include <QImage>
#include <string>

#include "common/FontDesc.h"
#include "common/Rect.h"
#include "recorder/image/CamImage.h"

class QPainter;

namespace norvista {

enum class TPenStyle { Solid, Dash, Dot, DashDot, DashDotDot, Null, InsideFrame };
enum class TBrushStyle { Solid, Null, Hatched };
enum class THatchStyle { Horizontal, Vertical, FDiagonal, BDiagonal, Cross, DiagCross };
enum class TBkMode { Transparent, Opaque };

class TCamCanvas {
 public:
  // DrawText format flags; 0 is top-left, broken only at line ends, clipped.
  static constexpr unsigned kDtLeft = 0x0;
  static constexpr unsigned kDtCenter = 0x1;
  static constexpr unsigned kDtRight = 0x2;
  static constexpr unsigned kDtNoClip = 0x100;
  // Vertical resolution of the surface, for turning points into pixels.
  static constexpr int kLogPixelsY = 96;

  explicit TCamCanvas(TCamImage& image);
  TCamCanvas(const TCamCanvas&) = delete;
  TCamCanvas& operator=(const TCamCanvas&) = delete;

  // Colours are 0x00BBGGRR; callers resolve system colours first.
  void SetPen(TPenStyle style, int width, TColor color);
  void SetBrush(TBrushStyle style, THatchStyle hatch, TColor color);
  // Height in pixels: negative for the character height, positive for the
  // whole cell (character plus internal leading), 0 for the default.
  void SetFont(const std::string& face, int height);
  // Width is the average character width in pixels, 0 for the natural one;
  // weight 1..1000 (400 normal, 700 bold, 0 default).
  void SetFontFull(const std::string& face, int width, bool strikeOut, bool underline, bool italic, int weight,
                   int height);
  void SetTextColor(TColor color) { m_textColor = color; }
  void SetBkColor(TColor color) { m_bkColor = color; }
  void SetBkMode(TBkMode mode) { m_bkMode = mode; }
  TColor TextColor() const { return m_textColor; }
  TColor BkColor() const { return m_bkColor; }
  TBkMode BkMode() const { return m_bkMode; }

  // Outline with the pen (inside the rectangle), filled with the brush.
  void Rectangle(int left, int top, int right, int bottom);
  // Top-left corner of the text cell at x, y; text is UTF-8.
  void TextOut(int x, int y, const std::string& text);
  // Lines cut at CR LF, LF or CR, one under the other from the rectangle's
  // top, aligned by `flags`, clipped to the rectangle unless kDtNoClip.
  void DrawText(const std::string& text, const TRect& rect, unsigned flags);
  // Size of the text as one line in the current font; 0 when it cannot be
  // measured.
  int TextWidth(const std::string& text) const;
  int TextHeight(const std::string& text) const;

  // Stretches the whole picture onto (x, y, width, height) of `target`,
  // pixels repeated or dropped, never blended.
  void DrawTo(QPainter& target, int x, int y, int width, int height) const;

 private:
  QImage View() const;
  bool CanDrawText() const;
  void DrawLine(QPainter& painter, const QString& line, int x, int y) const;

  TCamImage& m_image;
  TPenStyle m_penStyle = TPenStyle::Solid;
  int m_penWidth = 1;
  TColor m_penColor = kClBlack;
  TBrushStyle m_brushStyle = TBrushStyle::Solid;
  THatchStyle m_hatch = THatchStyle::Horizontal;
  TColor m_brushColor = kClWhite;
  QFont m_font;
  TColor m_textColor = kClBlack;
  TColor m_bkColor = kClWhite;
  TBkMode m_bkMode = TBkMode::Opaque;
};

}  // namespace norvista
