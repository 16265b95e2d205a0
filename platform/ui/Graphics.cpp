/*
 * Keeps a picture in a 32-bit image and paints, copies and writes text on it by the platform's
 * conventions for colours, font heights and text placement. Painting goes through a short-lived
 * painter which is closed before the change is reported, so a change handler meets a finished
 * picture. Text can also be gathered in a stamp: each call is rendered once, cut to its ink and
 * merged into sheets, which a canvas then blends at any vertical offset. Where that blend would
 * differ from real text drawing, the stamp repeats its recorded calls instead.
 */
#include "Graphics.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Fonts.h"

namespace {

// a * b / c rounded half away from zero, as the platform's MulDiv.
int MulDiv(int a, int b, int c) {
  // The product is taken in 64 bits so it cannot overflow, and rounding works on the magnitude,
  // the sign being put back last. -13 * 72 / 96 is -9.75: (1872 + 96) / 192 gives 10, so the
  // result is -10. c must be positive.
  long long n = static_cast<long long>(a) * b;
  long long q = (std::llabs(n) * 2 + c) / (2LL * c);
  return static_cast<int>(n < 0 ? -q : q);
}

// Both formats take four bytes a pixel, which the row copy in CopyRect relies on.
QImage::Format PaintableFormat(const QImage& image) {
  return image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
}

}  // namespace

// A top byte of FF marks a system colour, whose low byte picks a palette role at the time of the
// call. Otherwise red is the lowest byte and blue the third, so 0x0000FF is pure red.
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

// A negative Height counts the pixels of the characters, so the sign flips in both directions. At
// 96 pixels per inch, 10 points become Height -13, and -13 reads back as 9.75, rounded to 10.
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
  // Qt reports a pixel size of -1 for a font set in points; its point size is then rounded to a
  // whole number before it is converted.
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
  // 0 is the failure result and leaves the mode as it was; on success the previous mode comes
  // back, so that a caller can restore it.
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
  // The old picture stays at the top left, cut off where the new size is smaller, and new area is
  // white. Negative sizes count as 0.
  QImage resized(std::max(width, 0), std::max(height, 0), FImage.isNull() ? QImage::Format_RGB32 : FImage.format());
  resized.fill(Qt::white);
  if (!FImage.isNull() && !resized.isNull()) {
    QPainter p(&resized);
    // Replaces the white outright, alpha included; the default mode would blend transparent pixels
    // with it and lose their transparency.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, FImage);
  }
  FImage = resized;
  Changed(FImage.rect());
}

void TCanvas::SetImage(const QImage& image) {
  FImage = image.convertToFormat(PaintableFormat(image));
  Changed(FImage.rect());
}

void TCanvas::CopyRect(const TRect& Dest, const TCanvas* Canvas, const TRect& Source) {
  if (FImage.isNull() || Canvas == nullptr || Canvas->FImage.isNull()) return;
  // Same size and format, inside both pictures: a copy of the rows.
  const QRect to = Dest.ToQRect(), from = Source.ToQRect();
  // A canvas copying from itself is kept out because the rows could overlap, which memcpy does not
  // allow.
  if (Canvas != this && to.size() == from.size() && FImage.format() == Canvas->FImage.format() &&
      FImage.rect().contains(to) && Canvas->FImage.rect().contains(from) && FImage.depth() == 32) {
    if (to.isEmpty()) return;
    const size_t bytes = static_cast<size_t>(to.width()) * 4;
    for (int y = 0; y < to.height(); ++y)
      std::memcpy(FImage.scanLine(to.top() + y) + static_cast<size_t>(to.left()) * 4,
                  Canvas->FImage.constScanLine(from.top() + y) + static_cast<size_t>(from.left()) * 4, bytes);
    Changed(to);
    return;
  }
  // Copying within one canvas reads from a snapshot, so pixels already painted are not read again
  // as source. This path also scales when the two sizes differ and copes with rectangles that
  // reach outside.
  const QImage source = Canvas == this ? FImage.copy() : Canvas->FImage;
  {
    QPainter p(&FImage);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(Dest.ToQRect(), source, Source.ToQRect());
  }
  Changed(Dest.ToQRect());
}

void TCanvas::FillRect(const TRect& rect) {
  if (FImage.isNull() || Brush->Style == bsClear) return;
  {
    QPainter p(&FImage);
    p.fillRect(rect.ToQRect(), ColorToQColor(Brush->Color));
  }
  Changed(rect.ToQRect());
}

void TCanvas::TextOut(int X, int Y, const String& Text) {
  if (FImage.isNull() || Text.empty()) return;
  const QString text = QString::fromStdString(Text);
  // Declared outside the block because the changed area is worked out after the painter has gone.
  // With a height of 20 at Y 50, rows 30 to 89 are reported.
  int height = 0;
  {
    QPainter p(&FImage);
    p.setFont(CurrentQFont());
    const QFontMetrics fm = p.fontMetrics();
    height = fm.height();
    if (FDC.BkMode == OPAQUE && Brush->Style != bsClear)
      p.fillRect(QRect(X, Y, fm.horizontalAdvance(text), fm.height()), ColorToQColor(Brush->Color));
    p.setPen(ColorToQColor(Font->Color));
    // Qt places text by its baseline; the platform by the cell's top.
    p.drawText(X, Y + fm.ascent(), text);
  }
  // Glyphs may reach outside their cell (italics lean out of it): the rows
  // of the cell and what lies either side of them.
  Changed(QRect(0, Y - height, FImage.width(), 3 * height));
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
  Changed(QRect(x, y, 1, 1));
}

// The font's fields can change without notice, so they are compared on each call. Colour is left
// out: it goes into the pen, not the QFont. The reference returned shows the new font after a
// later call that finds a change.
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

void TCanvas::Changed(const QRect& area) {
  // The area is cut to the picture, so a change wholly outside still calls the handler, with an
  // empty rectangle.
  if (OnChange) OnChange(area.intersected(FImage.rect()));
}

// --------------------------------------------------------------- text stamps

void TTextStamp::TextOut(const TCanvas& canvas, int X, int Y, const String& Text) {
  if (Text.empty() || canvas.Width() <= 0) return;
  // Recorded before the ink is looked at, so that a replay has every call in its order.
  FCalls.push_back({X, Y, Text, *canvas.Font});
  const QFont& font = canvas.CurrentQFont();
  const QFontMetrics fm(font);
  const QString text = QString::fromStdString(Text);
  const QColor color = ColorToQColor(canvas.Font->Color);
  // The glyphs alone on a transparent surface, with room around the cell:
  // each pixel is the colour already scaled by the glyph's coverage, so that
  // blending it over a picture is the blending that drawing does.
  const int margin = fm.height(), top = Y - margin;
  // Row 0 here is canvas row Y - margin. With a cell height of 20 and Y 50, the surface has 60
  // rows starting at canvas row 30, and ink in row 22 belongs at canvas row 52. It is as wide as
  // the canvas, so ink past the sides is dropped.
  QImage glyphs(canvas.Width(), fm.height() + 2 * margin, QImage::Format_ARGB32_Premultiplied);
  glyphs.fill(Qt::transparent);
  {
    QPainter p(&glyphs);
    p.setFont(font);
    p.setPen(color);
    p.drawText(X, margin + fm.ascent(), text);
  }
  QRect ink;
  for (int y = 0; y < glyphs.height(); ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(glyphs.constScanLine(y));
    for (int x = 0; x < glyphs.width(); ++x)
      if (row[x] != 0) ink |= QRect(x, y, 1, 1);
  }
  if (ink.isEmpty()) return;
  TLayer layer{QPoint(ink.left(), top + ink.top()), glyphs.copy(ink)};

  // Tried once on a surface of a colour that shows any difference.
  QImage drawn(glyphs.size(), QImage::Format_RGB32);
  // The text is drawn directly on one copy and blended from the layer on the other. They differ,
  // for example, when glyphs are smoothed per colour channel, which a single alpha value cannot
  // hold.
  drawn.fill(QColor(90, 123, 156));
  QImage blended = drawn.copy();
  {
    QPainter p(&drawn);
    p.setFont(font);
    p.setPen(color);
    p.drawText(X, margin + fm.ascent(), text);
  }
  {
    QPainter p(&blended);
    p.drawImage(ink.topLeft(), layer.Glyphs);
  }
  // One differing text switches the whole stamp to replay, since mixing the two ways could change
  // the order of overlapping texts.
  if (blended != drawn) FReplay = true;
  FLayers.push_back(std::move(layer));
  Gather();

  // The ink as bands of rows, each as wide as the ink in it: few rectangles,
  // and a band moved by a row joins with where it was into one.
  std::vector<QRect> rects;
  for (const TLayer& l : FLayers) rects.emplace_back(l.At, l.Glyphs.size());
  // Sorted by top, one pass is enough: a rectangle can only join the last band. bottom() is the
  // last row inside, so a band ending at row 19 takes in a rectangle starting at row 20.
  std::sort(rects.begin(), rects.end(), [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
  std::vector<QRect> bands;
  for (const QRect& r : rects) {
    if (!bands.empty() && r.top() <= bands.back().bottom() + 1)
      bands.back() = bands.back().united(r);
    else
      bands.push_back(r);
  }
  FInk = QRegion();
  for (const QRect& b : bands) FInk += b;
}

// Rebuilds the sheets from all layers. Pixels are copied into a sheet, not blended, so two texts
// whose ink meets need separate sheets for the later one to blend over the earlier.
void TTextStamp::Gather() {
  QRect all;
  for (const TLayer& l : FLayers) all |= QRect(l.At, l.Glyphs.size());
  FSheetsAt = all.topLeft();
  FSheets.clear();
  for (const TLayer& l : FLayers) {
    const QPoint at = l.At - FSheetsAt;
    const auto inkOn = [&](const QImage& sheet) {
      for (int y = 0; y < l.Glyphs.height(); ++y) {
        const auto* mine = reinterpret_cast<const uint32_t*>(l.Glyphs.constScanLine(y));
        const auto* theirs = reinterpret_cast<const uint32_t*>(sheet.constScanLine(at.y() + y)) + at.x();
        for (int x = 0; x < l.Glyphs.width(); ++x)
          if (mine[x] != 0 && theirs[x] != 0) return true;
      }
      return false;
    };
    // Walks down from the top sheet and stops above the first one whose ink this layer meets,
    // which keeps the drawing order. With two sheets and ink meeting only sheet 0, k goes from 2
    // to 1 and the layer joins sheet 1; meeting sheet 1, it stays 2 and a new sheet is added.
    size_t k = FSheets.size();
    while (k > 0 && !inkOn(FSheets[k - 1])) --k;
    if (k == FSheets.size()) {
      FSheets.emplace_back(all.size(), QImage::Format_ARGB32_Premultiplied);
      FSheets.back().fill(Qt::transparent);
    }
    QImage& sheet = FSheets[k];
    // Empty pixels are skipped, or the layer's rectangle would wipe out ink of its neighbours on
    // the sheet.
    for (int y = 0; y < l.Glyphs.height(); ++y) {
      const auto* mine = reinterpret_cast<const uint32_t*>(l.Glyphs.constScanLine(y));
      auto* theirs = reinterpret_cast<uint32_t*>(sheet.scanLine(at.y() + y)) + at.x();
      for (int x = 0; x < l.Glyphs.width(); ++x)
        if (mine[x] != 0) theirs[x] = mine[x];
    }
  }
}

void TCanvas::Draw(const TTextStamp& Stamp, int DY, const QRegion& Clip) {
  const QRegion clip = Clip & FImage.rect();
  if (FImage.isNull() || clip.isEmpty()) return;
  {
    QPainter p(&FImage);
    p.setClipRegion(clip);
    // The replay needs the painter's clip, as drawText has no source rectangle to cut.
    if (Stamp.FReplay) {
      for (const TTextStamp::TCall& c : Stamp.FCalls) {
        const QFont font = c.Font.ToQFont();
        p.setFont(font);
        p.setPen(ColorToQColor(c.Font.Color));
        p.drawText(c.X, c.Y + DY + QFontMetrics(font).ascent(), QString::fromStdString(c.Text));
      }
    } else {
      // Each piece of the clip from each picture, without clipping: the
      // blend of two rectangles is the painter's fastest.
      p.setClipping(false);
      const QPoint at = Stamp.FSheetsAt + QPoint(0, DY);
      for (const QRect& r : clip)
        for (const QImage& sheet : Stamp.FSheets) {
          // The clip piece in sheet coordinates. With sheets at (10, 30) and DY -5, at is (10,
          // 25), so a piece at (12, 28) reads from (2, 3) and lands back at (12, 28). Sheets go
          // lowest first, keeping later text on top.
          const QRect from = r.translated(-at).intersected(sheet.rect());
          if (!from.isEmpty()) p.drawImage(from.topLeft() + at, sheet, from);
        }
    }
  }
  // Reports every piece of the clip, whether or not ink fell in it.
  for (const QRect& r : clip) Changed(r);
}
