/*
 * Checks drawing at the level of single pixels: text, fills and copies go to small in-memory
 * surfaces, and the resulting images are read back and compared with exact colours or bounds.
 * Built-in pictures are loaded from resource paths and checked for size, format and palette before
 * one of them serves as a copy source. Font tests tie pixel heights to point sizes and character
 * widths, on which the positions expected of the credit text depend. The last test uses ordinary
 * text output as the reference for recorded text stamps, so a change in TextOut moves both sides
 * of that comparison.
 */
#include "Graphics.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QImage>

#include <algorithm>
#include <climits>

#include <gtest/gtest.h>

#include "Fonts.h"

namespace {

constexpr int kDark = 160;  // a pixel darker than this belongs to a glyph

int Gray(const QImage& img, int x, int y) { return qGray(img.pixel(x, y)); }

// Bounds are inclusive pixel coordinates. The start values are inside out, so the first pixel
// found sets all four sides, and right stays at -1 when none is found.
struct Box {
  int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
  bool empty() const { return right < 0; }
};

// One dark pixel at (5, 7) gives left = right = 5 and top = bottom = 7. An image without dark
// pixels comes back as an empty box.
Box DarkBox(const QImage& img) {
  Box b;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (Gray(img, x, y) < kDark) {
        b.left = std::min(b.left, x);
        b.top = std::min(b.top, y);
        b.right = std::max(b.right, x);
        b.bottom = std::max(b.bottom, y);
      }
  return b;
}

// The credits' font: "ＭＳ ゴシック", 15 pixels, italic.
void SetCreditFont(TCanvas& c) {
  c.Font->Name = "ＭＳ ゴシック";
  c.Font->Height = -15;
  // Adds italic to the styles already set. Colour, brush and background mode are left alone, so
  // each test sets those it depends on.
  c.Font->Style = c.Font->Style << fsItalic;
}

bool HaveIpaGothic() { return QFontDatabase::families().contains(QStringLiteral("IPAGothic")); }

}  // namespace

// ----------------------------------------------------------------- pictures

TEST(ProgramPictures, AboutBoxPicturesAreLinkedInWithTheirSizesAndPalettes) {
  const QImage back(":/aboutback.bmp");
  ASSERT_FALSE(back.isNull()) << "the resources are not linked into the program";
  EXPECT_EQ(back.size(), QSize(300, 200));
  EXPECT_EQ(back.format(), QImage::Format_Indexed8);
  EXPECT_LE(back.colorCount(), 256);
  EXPECT_GT(back.colorCount(), 16);

  const QImage logo(":/aboutlogo.bmp");
  ASSERT_FALSE(logo.isNull());
  EXPECT_EQ(logo.size(), QSize(32, 32));
  // Qt loads a 4-bit bitmap with 8-bit indices, so the format alone does not show how small the
  // palette is. The colour count below does.
  EXPECT_TRUE(logo.format() == QImage::Format_Indexed8 || logo.format() == QImage::Format_Mono) << logo.format();
  EXPECT_LE(logo.colorCount(), 16);
}

TEST(ProgramPictures, BackgroundIsLightEnoughForBlackTextWithAGrayShadow) {
  const QImage back(":/aboutback.bmp");
  ASSERT_FALSE(back.isNull());
  // Walks the palette, not the pixels, so an entry that no pixel uses must be light as well.
  for (QRgb c : back.colorTable()) EXPECT_GE(qGray(c), 200) << std::hex << c;
}

TEST(ProgramPictures, IconInEverySize) {
  for (int size : {16, 32, 48, 64, 128, 256}) {
    const QImage icon(QStringLiteral(":/icons/kavro-%1.png").arg(size));
    ASSERT_FALSE(icon.isNull()) << size;
    EXPECT_EQ(icon.size(), QSize(size, size));
    EXPECT_TRUE(icon.hasAlphaChannel()) << size;
  }
}

// -------------------------------------------------------------------- fonts

TEST(TFont, HeightReadsBackAndSizeIsInPointsAt96Dpi) {
  TFont f;
  f.Height = -15;
  EXPECT_EQ(f.Height, -15);
  // Points are pixels * 72 / 96 with the sign turned: 15 * 72 / 96 = 11.25, read back as 11.
  EXPECT_EQ(f.Size(), 11);  // 11.25 points
  struct {
    int points, height;
  } cases[] = {{11, -15}, {9, -12}, {8, -11}, {12, -16}, {0, 0}};
  // The way back rounds to the nearest pixel: 11 points are 14.67 pixels, giving -15, and 8 points
  // are 10.67, giving -11. Cutting off the fraction would give -14 and -10.
  for (auto [points, height] : cases) {
    f.SetSize(points);
    EXPECT_EQ(f.Height, height) << points;
  }
  f.Height = -12;
  EXPECT_EQ(f.Size(), 9);
  f.Height = 20;  // cell height: the point size comes out negative
  EXPECT_EQ(f.Size(), -15);
}

TEST(TFont, CopyingNameAndSizeOfThe15PixelFontKeepsItsHeight) {
  TFont memo;
  memo.Name = "ＭＳ ゴシック";
  memo.Height = -15;
  memo.Style = {fsItalic};
  TCanvas c(300, 200);
  c.Font->Name = memo.Name;
  // The size passes through whole points: -15 reads as 11, and 11 becomes -15 again. Losing a
  // pixel here would also shrink the line pitch computed below from the height.
  c.Font->SetSize(memo.Size());
  c.Font->Style = c.Font->Style << fsItalic;
  EXPECT_EQ(c.Font->Height, -15);
  EXPECT_EQ(std::abs(c.Font->Height) + 4, 19);  // the credits' line pitch
  EXPECT_EQ(c.Font->Style, (TFontStyles{fsItalic}));
}

TEST(TFontStyles, SetOperations) {
  TFontStyles s;
  EXPECT_TRUE(s.Empty());
  s = s << fsBold << fsItalic;
  EXPECT_TRUE(s.Contains(fsBold));
  EXPECT_TRUE(s.Contains(fsItalic));
  EXPECT_FALSE(s.Contains(fsUnderline));
  s = s >> fsBold;
  EXPECT_EQ(s, TFontStyles{fsItalic});
  EXPECT_EQ(s + TFontStyles{fsStrikeOut}, (TFontStyles{fsItalic, fsStrikeOut}));
  EXPECT_EQ((TFontStyles{fsBold, fsItalic} - TFontStyles{fsItalic}), TFontStyles{fsBold});

  TFont f;
  f.Style = {fsBold, fsItalic, fsUnderline, fsStrikeOut};
  const QFont q = f.ToQFont();
  EXPECT_TRUE(q.bold());
  EXPECT_TRUE(q.italic());
  EXPECT_TRUE(q.underline());
  EXPECT_TRUE(q.strikeOut());
}

TEST(TFont, FixedPitchJapaneseFaceIsReallyFixedPitch) {
  // Without the family Qt would substitute another font, and the width checks would then say
  // nothing about this face.
  if (!HaveIpaGothic()) GTEST_SKIP() << "IPAGothic is not installed (package fonts-ipafont-gothic)";
  TFont f;
  f.Name = "ＭＳ ゴシック";
  f.Height = -15;
  f.Style = {fsItalic};
  const QFont q = f.ToQFont();
  // QFontInfo reports the font actually matched, while QFont itself only holds what was asked for.
  EXPECT_EQ(QFontInfo(q).family(), QStringLiteral("IPAGothic"));
  EXPECT_EQ(q.pixelSize(), 15);
  const QFontMetrics fm(q);
  // A narrow and a wide letter are compared because in a proportional face these two would differ.
  EXPECT_EQ(fm.horizontalAdvance('i'), fm.horizontalAdvance('W'));
  EXPECT_EQ(fm.horizontalAdvance(' '), fm.horizontalAdvance('W'));
  // Full-width characters take two cells: the leading spaces centre the lines.
  const QFontMetricsF fmf(q);
  EXPECT_NEAR(fmf.horizontalAdvance(QStringLiteral("カ")), 2 * fmf.horizontalAdvance(' '), 0.01);
}

// ------------------------------------------------------------------ colours

TEST(TColor, NamedColoursAreExactInTheSurface) {
  struct {
    TColor color;
    QRgb rgb;
  } cases[] = {{clBlack, qRgb(0, 0, 0)},     {clGray, qRgb(128, 128, 128)}, {clWhite, qRgb(255, 255, 255)},
               {clRed, qRgb(255, 0, 0)},     {clNavy, qRgb(0, 0, 128)},     {clSilver, qRgb(192, 192, 192)},
               {RGB(1, 2, 3), qRgb(1, 2, 3)}};
  TCanvas c(4, 4);
  // RGB(1, 2, 3) has three different channels, so swapping any two of them shows up. Each fill
  // covers the whole surface, leaving nothing of the previous colour.
  for (auto [color, rgb] : cases) {
    c.Brush->Color = color;
    c.FillRect(Rect(0, 0, 4, 4));
    EXPECT_EQ(c.Image().pixel(2, 2), rgb) << std::hex << color;
    EXPECT_EQ(c.Pixel(2, 2), color);
  }
}

TEST(TColor, GrayTextIsNeverDarkerThanGray) {
  TCanvas c(300, 200);
  SetCreditFont(c);
  SetBkMode(c.Handle, TRANSPARENT);
  c.Font->Color = clGray;
  c.TextOut(23, 132, "カヴロ");
  // Smoothed glyph edges blend gray 128 with the white ground, so they can only be lighter than
  // 128. Starting at 255 makes an empty drawing fail the upper bound.
  int darkest = 255;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) darkest = std::min(darkest, Gray(c.Image(), x, y));
  EXPECT_GE(darkest, 128);
  EXPECT_LT(darkest, 200);  // but something was drawn
}

// ------------------------------------------------------------------ canvas

TEST(TCanvas, NewSurfaceIsWhiteWithPlatformDefaults) {
  TCanvas c(300, 200);
  EXPECT_EQ(c.Width(), 300);
  EXPECT_EQ(c.Height(), 200);
  EXPECT_EQ(c.Pixel(0, 0), clWhite);
  EXPECT_EQ(c.Pixel(299, 199), clWhite);
  // The last valid column is 299. A read outside the surface answers clNone, not a colour from a
  // neighbouring row.
  EXPECT_EQ(c.Pixel(300, 0), clNone);
  EXPECT_EQ(GetBkMode(c.Handle), OPAQUE);
  EXPECT_EQ(c.Brush->Style, bsSolid);
}

TEST(TCanvas, TextOutPlacesTheTopOfTheTextCellAtY) {
  TCanvas c(300, 200);
  SetCreditFont(c);
  c.Brush->Style = bsClear;
  SetBkMode(c.Handle, TRANSPARENT);
  c.Font->Color = clBlack;
  c.TextOut(20, 129, "カヴロ");
  const Box b = DarkBox(c.Image());
  ASSERT_FALSE(b.empty());
  EXPECT_GE(b.top, 129);
  EXPECT_LE(b.top, 129 + 4) << "glyph tops should sit near the cell's top";
  // The 19 is the credits' line pitch, so ink from one line must end before the next line's cell
  // begins at 148.
  EXPECT_LT(b.bottom, 129 + 19);
  EXPECT_GE(b.left, 20);
  EXPECT_LE(b.left, 20 + 4);
  EXPECT_EQ(c.TextHeight("カヴロ"), QFontMetrics(c.Font->ToQFont()).height());
  EXPECT_LE(c.TextHeight("カヴロ"), 19);
}

TEST(TCanvas, TextOutAboveAndBelowTheSurfaceIsClipped) {
  TCanvas c(300, 200);
  SetCreditFont(c);
  SetBkMode(c.Handle, TRANSPARENT);
  c.Font->Color = clBlack;
  c.TextOut(20, 209, "カヴロ");  // wholly below
  c.TextOut(20, -40, "カヴロ");  // wholly above
  EXPECT_TRUE(DarkBox(c.Image()).empty());
  // Rows 195 to 199 remain visible. Ink starts at most four rows below the cell's top, as the test
  // above requires, so some of it reaches row 199 at the latest.
  c.TextOut(20, 195, "カヴロ");  // partly inside
  EXPECT_FALSE(DarkBox(c.Image()).empty());
}

TEST(TCanvas, BackgroundOfTextCellFollowsModeAndBrush) {
  struct Case {
    int mode;
    TBrushStyle brush;
    bool filled;
  } cases[] = {
      {OPAQUE, bsSolid, true}, {OPAQUE, bsClear, false}, {TRANSPARENT, bsSolid, false}, {TRANSPARENT, bsClear, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << k.mode << " brush " << k.brush);
    TCanvas c(100, 60);
    c.Brush->Color = clRed;
    // The red ground has to be filled while the brush is still solid, before the style of the case
    // is set.
    c.FillRect(Rect(0, 0, 100, 60));
    SetCreditFont(c);
    c.Font->Color = clBlack;
    c.Brush->Style = k.brush;
    // The colour is set after the style on purpose of the check: it must not turn bsClear back to
    // solid, or the opaque case with a clear brush would be filled white.
    c.Brush->Color = clWhite;
    SetBkMode(c.Handle, k.mode);
    c.TextOut(10, 20, "W");
    // The cell is measured with the same font that drew it, and covers x from 10 to 10 + w - 1 and
    // y from 20 to 20 + h - 1.
    const int w = c.TextWidth("W"), h = c.TextHeight("W");
    // The cell's corners are clear of the glyph.
    EXPECT_EQ(c.Pixel(10, 20), k.filled ? clWhite : clRed);
    EXPECT_EQ(c.Pixel(10 + w - 1, 20 + h - 1), k.filled ? clWhite : clRed);
    // Nothing outside the cell changes.
    EXPECT_EQ(c.Pixel(9, 20), clRed);
    EXPECT_EQ(c.Pixel(10, 19), clRed);
    EXPECT_EQ(c.Pixel(10 + w, 20), clRed);
    EXPECT_EQ(c.Pixel(10, 20 + h), clRed);
    // Transparent text: every pixel is red or a blend of red and black.
    if (!k.filled) {
      for (int y = 20; y < 20 + h; ++y)
        for (int x = 10; x < 10 + w; ++x) {
          const QRgb p = c.Image().pixel(x, y);
          // Red and black both have equal green and blue, and so does any blend of them. Smoothing
          // each channel separately would break this.
          ASSERT_EQ(qGreen(p), qBlue(p));
          ASSERT_GE(qRed(p), qGreen(p));
        }
    }
  }
}

TEST(SetBkMode, ReturnsThePreviousMode) {
  TCanvas c(10, 10);
  EXPECT_EQ(SetBkMode(c.Handle, TRANSPARENT), OPAQUE);
  EXPECT_EQ(SetBkMode(c.Handle, TRANSPARENT), TRANSPARENT);
  EXPECT_EQ(SetBkMode(c.Handle, OPAQUE), TRANSPARENT);
  EXPECT_EQ(GetBkMode(c.Handle), OPAQUE);
  // Failures change nothing and return 0.
  EXPECT_EQ(SetBkMode(c.Handle, 7), 0);
  EXPECT_EQ(GetBkMode(c.Handle), OPAQUE);
  EXPECT_EQ(SetBkMode(nullptr, OPAQUE), 0);
}

TEST(TCanvas, CopyRectCopiesPixelsOfAnIndexedPicture) {
  const QImage back(":/aboutback.bmp");
  ASSERT_FALSE(back.isNull());
  TCanvas source(back);
  ASSERT_EQ(source.Width(), 300);
  TCanvas view(300, 200);
  view.CopyRect(Rect(0, 0, 300, 200), &source, Rect(0, 0, 300, 200));
  // For an indexed image pixel() returns the palette colour, not the index, so both sides are
  // comparable although their formats may differ.
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) ASSERT_EQ(view.Image().pixel(x, y), back.pixel(x, y)) << x << "," << y;

  // A part onto another place: only the destination changes.
  TCanvas part(50, 50);
  // Right and bottom edges are exclusive: columns 10 to 29 and rows 20 to 24 are written. The last
  // pixel (29, 24) therefore comes from (119, 154), and column 30 and row 25 stay white.
  part.CopyRect(Rect(10, 20, 30, 25), &source, Rect(100, 150, 120, 155));
  EXPECT_EQ(part.Image().pixel(10, 20), back.pixel(100, 150));
  EXPECT_EQ(part.Image().pixel(29, 24), back.pixel(119, 154));
  EXPECT_EQ(part.Pixel(9, 20), clWhite);
  EXPECT_EQ(part.Pixel(30, 24), clWhite);
  EXPECT_EQ(part.Pixel(10, 25), clWhite);
}

TEST(TCanvas, CopyRectErasesEarlierDrawingAndSignalsChange) {
  TCanvas back(20, 20);
  back.Brush->Color = clGray;
  back.FillRect(Rect(0, 0, 20, 20));
  TCanvas view(20, 20);
  int changes = 0;
  // Attached to view alone, so the fill of back above is not counted.
  view.OnChange = [&](const QRect&) { ++changes; };
  view.Font->Color = clBlack;
  view.TextOut(0, 0, "W");
  view.CopyRect(Rect(0, 0, 20, 20), &view, Rect(0, 0, 20, 20));  // onto itself: no change
  view.CopyRect(Rect(0, 0, 20, 20), &back, Rect(0, 0, 20, 20));
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(view.Pixel(x, y), clGray);
  // Three matches one signal for each drawing call on view, including the copy onto itself, which
  // leaves the pixels as they were.
  EXPECT_EQ(changes, 3);
}

TEST(TCanvas, SetSizeKeepsWhatFits) {
  TCanvas c(10, 10);
  c.SetPixel(2, 3, clRed);
  // Wider but lower: (2, 3) lies in both the old and new area and is kept, while (15, 4) is new
  // and must be white.
  c.SetSize(20, 5);
  EXPECT_EQ(c.Width(), 20);
  EXPECT_EQ(c.Height(), 5);
  EXPECT_EQ(c.Pixel(2, 3), clRed);
  EXPECT_EQ(c.Pixel(15, 4), clWhite);
  TCanvas empty;  // drawing on no surface does nothing
  empty.TextOut(0, 0, "x");
  empty.FillRect(Rect(0, 0, 5, 5));
  empty.CopyRect(Rect(0, 0, 5, 5), &c, Rect(0, 0, 5, 5));
  EXPECT_EQ(empty.Width(), 0);
}

// ------------------------------------------------------------- text stamps

// A stamp drawn at an offset gives what its TextOut calls give there, over
// a picture with every shade, at offsets that put text across the top and
// the bottom edge; outside its ink nothing changes, and outside the clip
// nothing either.
TEST(TTextStamp, DrawsWhatTextOutDraws) {
  QImage picture(120, 60, QImage::Format_RGB32);
  // The ground varies from pixel to pixel, so text blended against the wrong place or a plain
  // colour would differ.
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(x * 2, y * 4, (x * y) & 0xFF));
  TCanvas source(picture);
  SetCreditFont(source);
  // Overlapping calls in two colours, as a shadow under its line.
  struct TCall {
    int X, Y;
    TColor Color;
    String Text;
  } calls[] = {{3, 3, clGray, "カヴロ Ver 1.00"},
               {0, 0, clBlack, "カヴロ Ver 1.00"},
               {10, 19, clRed, "改造 gjpqy"},
               {8, 17, clNavy, "改造 gjpqy"},
               {0, 40, clWhite, ""}};
  TTextStamp stamp;
  // Font and colour are taken from source at each call, and the order matters where texts overlap:
  // black must cover its gray shadow. Source itself must stay undrawn, since it later stands for
  // the untouched picture. The empty text must add nothing.
  for (const TCall& c : calls) {
    source.Font->Color = c.Color;
    stamp.TextOut(source, c.X, c.Y, c.Text);
  }
  // At -30 the first line lies wholly above the surface, at 59 just its top row can fall inside,
  // and at 200 everything is below.
  for (int dy : {-30, -12, -1, 0, 1, 7, 25, 50, 59, 200}) {
    SCOPED_TRACE(dy);
    TCanvas drawn(picture), stamped(picture);
    SetCreditFont(drawn);
    // A stamp holds glyphs without a cell background, so the reference calls must not fill one
    // either.
    SetBkMode(drawn.Handle, TRANSPARENT);
    drawn.Brush->Style = bsClear;
    for (const TCall& c : calls) {
      drawn.Font->Color = c.Color;
      drawn.TextOut(c.X, c.Y + dy, c.Text);
    }
    stamped.Draw(stamp, dy, QRegion(0, 0, 120, 60));
    ASSERT_EQ(stamped.Image(), drawn.Image());
    const QRegion ink = stamp.Ink(dy);
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 120; ++x) {
        // The check runs one way: ink may cover more than the glyphs touch, but a changed pixel
        // outside it fails.
        if (!ink.contains(QPoint(x, y))) {
          ASSERT_EQ(drawn.Image().pixel(x, y), picture.pixel(x, y)) << x << "," << y;
        }
      }
  }
  // Clipped: the same inside, the picture outside.
  TCanvas clipped(picture), whole(picture);
  // Two separate rectangles, rows 5 to 10 across the full width and a 30 by 10 patch at (40, 20).
  // Clipping to their common bounds instead would draw between them and fail.
  const QRegion clip = QRegion(0, 5, 120, 6) + QRegion(40, 20, 30, 10);
  clipped.Draw(stamp, 2, clip);
  whole.Draw(stamp, 2, QRegion(0, 0, 120, 60));
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 120; ++x)
      ASSERT_EQ(clipped.Image().pixel(x, y), (clip.contains(QPoint(x, y)) ? whole : source).Image().pixel(x, y))
          << x << "," << y;
}
