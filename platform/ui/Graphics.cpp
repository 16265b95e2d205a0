#include "Graphics.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

#include <cstdlib>

#include "Fonts.h"

namespace {

// a * b / c rounded half away from zero, as the platform's MulDiv.
int MulDiv(int a, int b, int c) {
  long long n = static_cast<long long>(a) * b;
  long long q = (std::llabs(n) * 2 + c) / (2LL * c);
  return static_cast<int>(n < 0 ? -q : q);
}

QImage::Format PaintableFormat(const QImage& image) {
  return image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
}

}  // namespace

QColor ColorToQColor(TColor color) {
  const auto value = static_cast<uint32_t>(color);
  if ((value & 0xFF000000u) == 0xFF000000u) {
    const QPalette palette = QGuiApplication::palette();
    switch (value & 0xFFu) {
      case 0x05: return palette.color(QPalette::Base);
      case 0x08: return palette.color(QPalette::Text);
      case 0x0D: return palette.color(QPalette::Highlight);
      case 0x0E: return palette.color(QPalette::HighlightedText);
      case 0x11: return palette.color(QPalette::Disabled, QPalette::Text);
      case 0x12: return palette.color(QPalette::ButtonText);
      default: return palette.color(QPalette::Button);
    }
  }
  return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                static_cast<int>((value >> 16) & 0xFF));
}

TColor QColorToColor(const QColor& color) { return RGB(color.red(), color.green(), color.blue()); }

int TFont::Size() const { return -MulDiv(Height, 72, PixelsPerInch); }

void TFont::SetSize(int points) { Height = -MulDiv(points, PixelsPerInch, 72); }

QFont TFont::ToQFont() const {
  QFont font = MakeFont(Name, Height, Style.Contains(fsBold), Style.Contains(fsItalic));
  font.setUnderline(Style.Contains(fsUnderline));
  font.setStrikeOut(Style.Contains(fsStrikeOut));
  return font;
}

TFont QFontToFont(const QFont& font) {
  TFont f;
  f.Name = DesignFace(font.family());
  f.Height = font.pixelSize() > 0 ? -font.pixelSize() : -MulDiv(qRound(font.pointSizeF()), PixelsPerInch, 72);
  TFontStyles st;
  if (font.bold()) st = st << fsBold;
  if (font.italic()) st = st << fsItalic;
  if (font.underline()) st = st << fsUnderline;
  if (font.strikeOut()) st = st << fsStrikeOut;
  f.Style = st;
  return f;
}

int SetBkMode(HDC dc, int mode) {
  if (dc == nullptr || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  const int previous = dc->BkMode;
  dc->BkMode = mode;
  return previous;
}

int GetBkMode(HDC dc) { return dc ? dc->BkMode : 0; }

TCanvas::TCanvas(int width, int height) { SetSize(width, height); }

TCanvas::TCanvas(const QImage& image) { SetImage(image); }

void TCanvas::SetSize(int width, int height) {
  if (width == Width() && height == Height()) return;
  QImage resized(std::max(width, 0), std::max(height, 0), FImage.isNull() ? QImage::Format_RGB32 : FImage.format());
  resized.fill(Qt::white);
  if (!FImage.isNull() && !resized.isNull()) {
    QPainter p(&resized);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, FImage);
  }
  FImage = resized;
  Changed();
}

void TCanvas::SetImage(const QImage& image) {
  FImage = image.convertToFormat(PaintableFormat(image));
  Changed();
}

void TCanvas::CopyRect(const TRect& Dest, const TCanvas* Canvas, const TRect& Source) {
  if (FImage.isNull() || Canvas == nullptr || Canvas->FImage.isNull()) return;
  const QImage source = Canvas == this ? FImage.copy() : Canvas->FImage;
  {
    QPainter p(&FImage);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(Dest.ToQRect(), source, Source.ToQRect());
  }
  Changed();
}

void TCanvas::FillRect(const TRect& rect) {
  if (FImage.isNull() || Brush->Style == bsClear) return;
  {
    QPainter p(&FImage);
    p.fillRect(rect.ToQRect(), ColorToQColor(Brush->Color));
  }
  Changed();
}

void TCanvas::TextOut(int X, int Y, const String& Text) {
  if (FImage.isNull() || Text.empty()) return;
  const QString text = QString::fromStdString(Text);
  {
    QPainter p(&FImage);
    p.setFont(CurrentQFont());
    const QFontMetrics fm = p.fontMetrics();
    if (FDC.BkMode == OPAQUE && Brush->Style != bsClear)
      p.fillRect(QRect(X, Y, fm.horizontalAdvance(text), fm.height()), ColorToQColor(Brush->Color));
    p.setPen(ColorToQColor(Font->Color));
    // Qt places text by its baseline; the platform by the cell's top.
    p.drawText(X, Y + fm.ascent(), text);
  }
  Changed();
}

int TCanvas::TextWidth(const String& Text) const {
  return QFontMetrics(CurrentQFont()).horizontalAdvance(QString::fromStdString(Text));
}

int TCanvas::TextHeight(const String&) const { return QFontMetrics(CurrentQFont()).height(); }

TColor TCanvas::Pixel(int x, int y) const {
  if (!FImage.valid(x, y)) return clNone;
  return QColorToColor(FImage.pixelColor(x, y));
}

void TCanvas::SetPixel(int x, int y, TColor color) {
  if (!FImage.valid(x, y)) return;
  FImage.setPixelColor(x, y, ColorToQColor(color));
  Changed();
}

const QFont& TCanvas::CurrentQFont() const {
  if (!FCacheValid || FCachedName != FFont.Name || FCachedHeight != FFont.Height || !(FCachedStyle == FFont.Style)) {
    FCachedName = FFont.Name;
    FCachedHeight = FFont.Height;
    FCachedStyle = FFont.Style;
    FCachedQFont = FFont.ToQFont();
    FCacheValid = true;
  }
  return FCachedQFont;
}

void TCanvas::Changed() {
  if (OnChange) OnChange();
}
