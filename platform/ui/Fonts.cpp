#include "Fonts.h"

#include <QStringList>

void InstallFontSubstitutes() {
  static bool done = false;
  if (done) return;
  done = true;
  // Proportional, then fixed-pitch faces, best first.
  QFont::insertSubstitutions(
      QStringLiteral("ＭＳ Ｐゴシック"),
      {QStringLiteral("IPAPGothic"), QStringLiteral("IPAexGothic"), QStringLiteral("Noto Sans CJK JP"),
       QStringLiteral("VL PGothic"), QStringLiteral("TakaoPGothic"), QStringLiteral("Droid Sans Fallback")});
  QFont::insertSubstitutions(
      QStringLiteral("ＭＳ ゴシック"),
      {QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans Mono CJK JP"), QStringLiteral("VL Gothic"),
       QStringLiteral("TakaoGothic"), QStringLiteral("Droid Sans Fallback")});
}

QFont MakeFont(const String& face, int height, bool bold, bool italic) {
  InstallFontSubstitutes();
  QFont font(QString::fromStdString(face));
  font.setPixelSize(height < 0 ? -height : height);
  font.setBold(bold);
  font.setItalic(italic);
  font.setStyleHint(face == "ＭＳ ゴシック" ? QFont::TypeWriter : QFont::SansSerif);
  return font;
}
