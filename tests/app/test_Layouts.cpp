// Every text of the two windows fits its control and is drawn in the
// resolved Japanese face, at scale 1 and, run again with QT_SCALE_FACTOR 1.5
// and 2 (tests/CMakeLists.txt), at those scales: the layouts are in logical
// pixels, but glyphs are hinted at the device size, so text can grow or
// shrink by a pixel from one scale to the next. The window icon is decoded
// in the one size the title bar shows at the scale.
#include <QAbstractButton>
#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QWindow>
#include <cmath>
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>
#include "Aboutman.h"
#include "Faces.h"
#include "Fonts.h"
#include "GuiHelpers.h"
#include "Unit1.h"

namespace {

// Where the ink of text drawn with these flags into a rectangle of this size
// lands, in logical pixels from the rectangle's top left, drawn as the
// window draws it (same font, same device pixel ratio) but not clipped.
QRect Ink(const QFont& font, qreal dpr, QSize box, int flags, const QString& text) {
  const int margin = 40;
  QImage image(QSize(box.width() + 2 * margin, box.height() + 2 * margin) * dpr, QImage::Format_RGB32);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::white);
  {
    QPainter p(&image);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRect(QPoint(margin, margin), box), flags, text);
  }
  QRect device;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) != qRgb(255, 255, 255)) device |= QRect(x, y, 1, 1);
  if (device.isNull()) return {};
  // Whole logical pixels that hold any of the ink.
  const int left = int(std::floor(device.left() / dpr)), top = int(std::floor(device.top() / dpr));
  const int right = int(std::ceil((device.right() + 1) / dpr)), bottom = int(std::ceil((device.bottom() + 1) / dpr));
  return QRect(QPoint(left - margin, top - margin), QPoint(right - margin - 1, bottom - margin - 1));
}

qreal Dpr(QWidget* w) { return w->window()->windowHandle()->devicePixelRatio(); }

// Labels: the ink inside the label, as QLabel places it.
void ExpectLabelsFit(QWidget* form) {
  for (QLabel* l : form->findChildren<QLabel*>()) {
    if (!l->isVisibleTo(form) || l->text().isEmpty()) continue;
    SCOPED_TRACE(l->objectName().toStdString() + " " + l->text().toStdString());
    const QRect box = l->contentsRect();
    const QRect ink = Ink(l->font(), Dpr(l), box.size(), int(l->alignment()) | Qt::TextSingleLine, l->text());
    ASSERT_FALSE(ink.isNull());
    EXPECT_TRUE(QRect(QPoint(0, 0), box.size()).contains(ink))
        << "ink " << ink.x() << "," << ink.y() << " " << ink.width() << "x" << ink.height() << " in " << box.width()
        << "x" << box.height();
  }
}

// Buttons: the text inside the area the style leaves it.
void ExpectButtonsFit(QWidget* form) {
  for (QPushButton* b : form->findChildren<QPushButton*>()) {
    if (!b->isVisibleTo(form)) continue;
    SCOPED_TRACE(b->objectName().toStdString() + " " + b->text().toStdString());
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    const QRect box = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
    const QRect ink = Ink(b->font(), Dpr(b), box.size(), Qt::AlignCenter | Qt::TextShowMnemonic, b->text());
    EXPECT_TRUE(QRect(QPoint(0, 0), box.size()).contains(ink))
        << "ink " << ink.width() << "x" << ink.height() << " in " << box.width() << "x" << box.height();
    EXPECT_LE(b->sizeHint().width(), b->width());
  }
}

// Every text a window shows, and the digits and signs a box or the status
// bar may come to show, in the one face that the window's design face
// resolves to (the memo's fixed-pitch face for the credits).
void ExpectOneJapaneseFace(QWidget* form) {
  if (!QFontDatabase::families().contains(QStringLiteral("IPAPGothic")))
    GTEST_SKIP() << "IPAPGothic is not installed (package fonts-ipafont-gothic)";
  const QString signs = QStringLiteral("0123456789+- ");
  std::vector<std::pair<QWidget*, QString>> texts;
  for (QLabel* l : form->findChildren<QLabel*>()) texts.emplace_back(l, l->text() + signs + QStringLiteral("/KAV.SAV"));
  for (QPushButton* b : form->findChildren<QPushButton*>()) texts.emplace_back(b, b->text());
  for (QLineEdit* e : form->findChildren<QLineEdit*>()) texts.emplace_back(e, e->text() + signs);
  for (QTabBar* bar : form->findChildren<QTabBar*>())
    for (int i = 0; i < bar->count(); ++i) texts.emplace_back(bar, bar->tabText(i));
  for (QPlainTextEdit* m : form->findChildren<QPlainTextEdit*>()) texts.emplace_back(m, m->toPlainText());
  ASSERT_FALSE(texts.empty());
  for (const auto& [w, text] : texts) {
    SCOPED_TRACE(w->objectName().toStdString() + " " + text.toStdString());
    const QString face = ResolvedFamily(DesignFace(w->font().family())).toLower();
    EXPECT_TRUE(face == QStringLiteral("ipapgothic") || face == QStringLiteral("ipagothic")) << face.toStdString();
    EXPECT_EQ(FacesOf(w->font(), text), std::set<QString>{face});
  }
}

TEST(Layouts, EveryTextIsInTheJapaneseFace) {
  std::unique_ptr<TForm1> f(TForm::Create<TForm1>(nullptr));
  ExpectOneJapaneseFace(f.get());
  std::unique_ptr<TfrmAboutMan> a(TForm::Create<TfrmAboutMan>(nullptr));
  ExpectOneJapaneseFace(a.get());
}

TEST(Layouts, WindowIconInTheSizeTheTitleBarShows) {
  const QList<QSize> sizes = qApp->windowIcon().availableSizes();
  ASSERT_EQ(sizes.size(), 1);
  const qreal density = qApp->devicePixelRatio();
  const int expected = density <= 1 ? 16 : density <= 2 ? 32 : density <= 3 ? 48 : 64;
  EXPECT_EQ(sizes[0], QSize(expected, expected));
}

TEST(Layouts, EditorTextsFit) {
  std::unique_ptr<TForm1> f(TForm::Create<TForm1>(nullptr));
  f->Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(f.get()));
  // As with a save open: the tabs and the skill box shown.
  f->TabControl1->SetVisible(true);
  f->Panel1->SetVisible(true);
  ProcessEvents();
  // The scale asked for is the one drawn at.
  if (const char* scale = std::getenv("QT_SCALE_FACTOR")) {
    EXPECT_DOUBLE_EQ(Dpr(f.get()), std::atof(scale));
  }
  ExpectLabelsFit(f.get());
  ExpectButtonsFit(f.get());

  // All four tabs fit the control, each with its text and padding whole
  // (no elision, no scroll buttons).
  QTabBar* bar = f->TabControl1->TabBar();
  ASSERT_EQ(bar->count(), 4);
  const int padding = bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar);
  for (int i = 0; i < bar->count(); ++i) {
    SCOPED_TRACE(bar->tabText(i).toStdString());
    const QRect tab = bar->tabRect(i);
    EXPECT_LE(bar->fontMetrics().horizontalAdvance(bar->tabText(i)) + padding, tab.width());
    EXPECT_LE(bar->mapTo(f->TabControl1, tab.topRight()).x(), f->TabControl1->width());
    EXPECT_LE(bar->fontMetrics().height(), tab.height());
  }

  // The widest value, 100, fits each box with the box's own margins.
  for (QLineEdit* e : f->findChildren<QLineEdit*>()) {
    SCOPED_TRACE(e->objectName().toStdString());
    const int frame = e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, e);
    const QFontMetrics fm = e->fontMetrics();
    EXPECT_LE(fm.horizontalAdvance(QStringLiteral("100")) + 2 * frame + 4, e->width());
    EXPECT_LE(fm.height() + 2 * frame, e->height());
  }
}

TEST(Layouts, AboutBoxTextsFit) {
  std::unique_ptr<TfrmAboutMan> a(TForm::Create<TfrmAboutMan>(nullptr));
  a->Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(a.get()));
  ExpectLabelsFit(a.get());
  ExpectButtonsFit(a.get());
}

}  // namespace
