// The design faces: each resolves to an installed Japanese family, fonts are
// made in that family (found by name, with no fallback), text of every kind
// is drawn from that one face, and the application font is the windows'.
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include "Faces.h"
#include "Fonts.h"
#include "Graphics.h"

namespace {

bool Installed(const char* family) { return QFontDatabase::families().contains(QLatin1String(family)); }

// Digits, Latin, half-width punctuation, kana, kanji and full-width forms,
// as the windows and message boxes show them.
const QString kMixed = QStringLiteral("値が無効です。有効値は（0～100）です。 Version 1.00 KAV01.SAV Ｈｅｌｐ ｶﾞ");

struct TFaceCase {
  const char* Design;
  const char* Family;
  bool FixedPitch;
};
const TFaceCase kFaces[] = {{"ＭＳ Ｐゴシック", "IPAPGothic", false}, {"ＭＳ ゴシック", "IPAGothic", true}};

TEST(Fonts, DesignFacesResolveToTheInstalledJapaneseFamily) {
  for (const TFaceCase& c : kFaces) {
    SCOPED_TRACE(c.Design);
    if (!Installed(c.Family)) GTEST_SKIP() << c.Family << " is not installed (package fonts-ipafont-gothic)";
    EXPECT_EQ(ResolvedFamily(c.Design), QLatin1String(c.Family));
    EXPECT_EQ(DesignFace(QLatin1String(c.Family)), c.Design);
    EXPECT_EQ(DesignFace(QString::fromUtf8(c.Design)), c.Design);
    for (bool bold : {false, true})
      for (bool italic : {false, true}) {
        const QFont font = MakeFont(c.Design, -15, bold, italic);
        EXPECT_EQ(font.family(), QLatin1String(c.Family));
        EXPECT_EQ(font.pixelSize(), 15);
        EXPECT_EQ(font.bold(), bold);
        EXPECT_EQ(font.italic(), italic);
        // Found by its name, not by a fallback list.
        const QFontInfo info(font);
        EXPECT_EQ(info.family(), QLatin1String(c.Family));
        const QFontMetrics fm(font);
        EXPECT_EQ(fm.horizontalAdvance('i') == fm.horizontalAdvance('W'), c.FixedPitch);
        EXPECT_EQ(FacesOf(font, kMixed), std::set<QString>{QString::fromLatin1(c.Family).toLower()});
      }
  }
  // Names that are not design faces are left as they are, both ways.
  EXPECT_EQ(ResolvedFamily("DejaVu Sans"), QStringLiteral("DejaVu Sans"));
  EXPECT_EQ(DesignFace(QStringLiteral("DejaVu Sans")), "DejaVu Sans");
  EXPECT_EQ(MakeFont("DejaVu Sans", -12).family(), QStringLiteral("DejaVu Sans"));
}

TEST(Fonts, TFontKeepsTheDesignNameThroughQFont) {
  for (const TFaceCase& c : kFaces) {
    TFont f;
    f.Name = c.Design;
    f.Height = -15;
    f.Style = {fsBold};
    EXPECT_EQ(QFontToFont(f.ToQFont()), (TFont{c.Design, -15, {fsBold}, f.Color}));
  }
}

// What Qt draws on its own, a message box with its buttons first, is in the
// windows' face and size.
TEST(Fonts, ApplicationFontIsTheWindowsFont) {
  if (!Installed("IPAPGothic")) GTEST_SKIP() << "IPAPGothic is not installed (package fonts-ipafont-gothic)";
  SetApplicationFont();
  EXPECT_EQ(QApplication::font().family(), QStringLiteral("IPAPGothic"));
  EXPECT_EQ(QApplication::font().pixelSize(), 12);
  QMessageBox box(QMessageBox::Information, QStringLiteral("入力確認"), kMixed, QMessageBox::Yes | QMessageBox::No);
  std::vector<QWidget*> texts;
  for (QLabel* l : box.findChildren<QLabel*>()) texts.push_back(l);
  for (QPushButton* b : box.findChildren<QPushButton*>()) texts.push_back(b);
  ASSERT_GE(texts.size(), 3u);
  for (QWidget* w : texts) {
    const QString text =
        qobject_cast<QLabel*>(w) ? qobject_cast<QLabel*>(w)->text() : qobject_cast<QPushButton*>(w)->text();
    SCOPED_TRACE(text.toStdString());
    if (text.isEmpty()) continue;
    EXPECT_EQ(FacesOf(w->font(), text), std::set<QString>{QStringLiteral("ipapgothic")});
  }
}

}  // namespace
