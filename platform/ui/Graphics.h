// Stand-in for the class library's graphics unit and the few device-context
// calls of the Windows GDI the program makes: colours, fonts, brushes and a
// drawing surface (canvas) over a QImage.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QRegion>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "SysUtils.h"
#include "WinGdi.h"

// ---------------------------------------------------------------- colours

// 0x00BBGGRR as on the original platform; values with the top byte 0xFF are
// system colours, resolved through the application's palette when drawn.
enum TColor : int32_t {
  clBlack = 0x000000,
  clMaroon = 0x000080,
  clGreen = 0x008000,
  clOlive = 0x008080,
  clNavy = 0x800000,
  clPurple = 0x800080,
  clTeal = 0x808000,
  clGray = 0x808080,
  clSilver = 0xC0C0C0,
  clRed = 0x0000FF,
  clLime = 0x00FF00,
  clYellow = 0x00FFFF,
  clBlue = 0xFF0000,
  clFuchsia = 0xFF00FF,
  clAqua = 0xFFFF00,
  clWhite = 0xFFFFFF,
  clNone = 0x1FFFFFFF,
  clBtnFace = static_cast<int32_t>(0xFF00000F),
  clBtnText = static_cast<int32_t>(0xFF000012),
  clWindow = static_cast<int32_t>(0xFF000005),
  clWindowText = static_cast<int32_t>(0xFF000008),
  clHighlight = static_cast<int32_t>(0xFF00000D),
  clHighlightText = static_cast<int32_t>(0xFF00000E),
  clGrayText = static_cast<int32_t>(0xFF000011),
};

constexpr TColor RGB(int r, int g, int b) {
  return static_cast<TColor>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
QColor ColorToQColor(TColor color);
TColor QColorToColor(const QColor& color);

// ------------------------------------------------------------------ fonts

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };

// A set of font styles. `s << fsItalic` is s with italic added, `s >> fsBold`
// s without bold (both leave s itself alone).
class TFontStyles {
 public:
  constexpr TFontStyles() = default;
  constexpr TFontStyles(std::initializer_list<TFontStyle> styles) {
    for (TFontStyle s : styles) FBits |= Bit(s);
  }
  constexpr bool Contains(TFontStyle s) const { return (FBits & Bit(s)) != 0; }
  constexpr bool Empty() const { return FBits == 0; }
  [[nodiscard]] constexpr TFontStyles operator<<(TFontStyle s) const { return FromBits(FBits | Bit(s)); }
  [[nodiscard]] constexpr TFontStyles operator>>(TFontStyle s) const { return FromBits(FBits & ~Bit(s)); }
  [[nodiscard]] constexpr TFontStyles operator+(TFontStyles o) const { return FromBits(FBits | o.FBits); }
  [[nodiscard]] constexpr TFontStyles operator-(TFontStyles o) const { return FromBits(FBits & ~o.FBits); }
  constexpr bool operator==(const TFontStyles&) const = default;

 private:
  static constexpr unsigned Bit(TFontStyle s) { return 1u << static_cast<unsigned>(s); }
  static constexpr TFontStyles FromBits(unsigned bits) {
    TFontStyles r;
    r.FBits = bits;
    return r;
  }
  unsigned FBits = 0;
};

// Screen resolution the point sizes are counted in.
constexpr int PixelsPerInch = 96;

// A font as the class library describes one. Height is in pixels: negative is
// the character height without internal leading (Qt's pixel size), as layouts
// give it. Size is the same in points: -Height * 72 / 96, rounded; setting it
// sets Height. Japanese face names are substituted by installed faces
// (see Fonts.h).
class TFont {
 public:
  String Name = "ＭＳ Ｐゴシック";
  int Height = -12;
  TFontStyles Style;
  TColor Color = clWindowText;

  int Size() const;
  void SetSize(int points);
  void Assign(const TFont& source) { *this = source; }
  QFont ToQFont() const;
  bool operator==(const TFont&) const = default;
};

// The TFont of a QFont made by MakeFont or ToQFont (the face as asked for).
TFont QFontToFont(const QFont& font);

// ---------------------------------------------------------------- brushes

enum TBrushStyle { bsSolid, bsClear };

struct TBrush {
  TBrushStyle Style = bsSolid;
  TColor Color = clWhite;
  void Assign(const TBrush& source) { *this = source; }
};

// -------------------------------------------------------------- rectangles

// Right and Bottom lie just outside the rectangle, as on the original platform.
struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  QRect ToQRect() const { return QRect(Left, Top, Width(), Height()); }
  bool operator==(const TRect&) const = default;
};

inline TRect Rect(int Left, int Top, int Right, int Bottom) { return TRect{Left, Top, Right, Bottom}; }

// ------------------------------------------------------- device contexts

// The drawing state of a canvas that the GDI calls reach through its handle.
struct TDeviceContext {
  int BkMode = OPAQUE;
};

// Sets the background mode of text drawing; returns the previous mode, or 0
// (nothing changed) for a null handle or an unknown mode.
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);

// ----------------------------------------------------------------- canvas

// A drawing surface of a given size with its font, brush and handle. TextOut
// places the top-left corner of the text cell at (X, Y); it fills the cell
// with the brush colour only while the background mode is OPAQUE and the
// brush is not clear. OnChange runs after every drawing operation with the
// area it may have changed (a control showing the surface repaints that).
class TTextStamp;
class TCanvas {
 private:
  TFont FFont;
  TBrush FBrush;
  TDeviceContext FDC;

 public:
  TCanvas() = default;
  TCanvas(int width, int height);         // filled white
  explicit TCanvas(const QImage& image);  // a copy of the picture
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TFont* const Font = &FFont;
  TBrush* const Brush = &FBrush;
  const HDC Handle = &FDC;
  std::function<void(const QRect& area)> OnChange;

  int Width() const { return FImage.width(); }
  int Height() const { return FImage.height(); }
  // New size; the part of the old picture that fits stays, the rest is white.
  void SetSize(int width, int height);
  // Replaces the picture (and the size) with a copy of image.
  void SetImage(const QImage& image);
  const QImage& Image() const { return FImage; }

  // Copies Source of canvas onto Dest of this one, stretching when the sizes differ.
  void CopyRect(const TRect& Dest, const TCanvas* Canvas, const TRect& Source);
  void FillRect(const TRect& rect);
  void TextOut(int X, int Y, const String& Text);
  // Draws the text a stamp recorded, moved down by DY, within Clip: the same
  // pixels as its TextOut calls give there.
  void Draw(const TTextStamp& Stamp, int DY, const QRegion& Clip);
  int TextWidth(const String& Text) const;
  int TextHeight(const String& Text) const;
  TColor Pixel(int x, int y) const;
  void SetPixel(int x, int y, TColor color);

 private:
  friend class TTextStamp;
  const QFont& CurrentQFont() const;
  void Changed(const QRect& area);

  QImage FImage;
  // The QFont of the last Name, Height and Style drawn with.
  mutable String FCachedName;
  mutable int FCachedHeight = 0;
  mutable TFontStyles FCachedStyle;
  mutable QFont FCachedQFont;
  mutable bool FCacheValid = false;
};

// Text recorded once and drawn onto a canvas again and again at any vertical
// offset, for text that moves over a still picture: drawing it gives, to
// the pixel, what its TextOut calls in the transparent background mode would
// give at that offset, for the cost of blending a prepared picture of each
// call's glyphs (in its colour, where it has ink) in the order of the calls.
// Where the glyphs cannot be blended that way (a font drawn with sub-pixel
// antialiasing or gamma-corrected blending), it keeps the calls and makes
// them again.
class TTextStamp {
 public:
  // Records TextOut(X, Y, Text) on canvas with its font and font colour, on
  // a surface as wide as canvas; the calls keep their order.
  void TextOut(const TCanvas& canvas, int X, int Y, const String& Text);
  // Where the text has ink, moved down by dy.
  QRegion Ink(int dy) const { return FInk.translated(0, dy); }

 private:
  friend class TCanvas;
  struct TLayer {
    QPoint At;  // the top left of Glyphs on the canvas
    QImage Glyphs;
  };
  struct TCall {
    int X, Y;
    String Text;
    TFont Font;
  };
  void Gather();
  std::vector<TLayer> FLayers;
  // The layers gathered into as few pictures as keep every pixel's blends in
  // the order of the calls: a layer joins the earliest picture from which on
  // none has ink where it has.
  std::vector<QImage> FSheets;
  QPoint FSheetsAt;
  std::vector<TCall> FCalls;
  QRegion FInk;
  bool FReplay = false;
};
