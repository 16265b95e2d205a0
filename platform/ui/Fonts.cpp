/*
 * Maps two design face names to installed families and back, and builds fonts from the result.
 * Both directions go through Resolve, whose cached answer stays the same for the whole run. A name
 * outside the table passes through unchanged.
 */
#include "Fonts.h"

#include <QApplication>
#include <QFontDatabase>
#include <QStringList>

#include <array>

namespace {

struct TDesignFace {
  const char* Name;
  QFont::StyleHint Hint;
  std::array<const char*, 6> Candidates;  // best first; nullptr ends the list
};

// Proportional, then fixed-pitch faces.
const TDesignFace DesignFaces[] = {
    {"ＭＳ Ｐゴシック",
     QFont::SansSerif,
     {"IPAPGothic", "IPAexGothic", "Noto Sans CJK JP", "VL PGothic", "TakaoPGothic", "Droid Sans Fallback"}},
    {"ＭＳ ゴシック",
     QFont::TypeWriter,
     {"IPAGothic", "Noto Sans Mono CJK JP", "VL Gothic", "TakaoGothic", "Droid Sans Fallback", nullptr}},
};

const TDesignFace* FindDesignFace(const String& face) {
  for (const TDesignFace& d : DesignFaces)
    if (face == d.Name) return &d;
  return nullptr;
}

// Resolved once per design face, on first use.
const QString& Resolve(const TDesignFace& d) {
  static QString resolved[std::size(DesignFaces)];
  static bool done[std::size(DesignFaces)] = {};
  // d must be an element of DesignFaces itself: its offset picks the cache slot, so a copy would
  // index elsewhere.
  const size_t i = static_cast<size_t>(&d - DesignFaces);
  if (!done[i]) {
    done[i] = true;
    const QStringList installed = QFontDatabase::families();
    resolved[i] = QString::fromUtf8(d.Name);
    for (const char* candidate : d.Candidates) {
      if (!candidate) break;
      if (installed.contains(QLatin1String(candidate), Qt::CaseInsensitive)) {
        resolved[i] = QLatin1String(candidate);
        break;
      }
    }
  }
  return resolved[i];
}

}  // namespace

QString ResolvedFamily(const String& face) {
  if (const TDesignFace* d = FindDesignFace(face)) return Resolve(*d);
  return QString::fromStdString(face);
}

String DesignFace(const QString& family) {
  // Table order decides when both faces resolve to one family: with only Droid Sans Fallback
  // installed, it comes back as ＭＳ Ｐゴシック.
  for (const TDesignFace& d : DesignFaces)
    if (family.compare(Resolve(d), Qt::CaseInsensitive) == 0 || family == QString::fromUtf8(d.Name)) return d.Name;
  return family.toStdString();
}

QFont MakeFont(const String& face, int height, bool bold, bool italic) {
  const TDesignFace* d = FindDesignFace(face);
  QFont font(ResolvedFamily(face));
  // Qt takes only positive pixel sizes, so -12 and 12 both give 12.
  font.setPixelSize(height < 0 ? -height : height);
  font.setBold(bold);
  font.setItalic(italic);
  // The hint steers Qt's substitute when the family is missing: typewriter style for ＭＳ ゴシック, sans
  // serif for names outside the table.
  font.setStyleHint(d ? d->Hint : QFont::SansSerif);
  return font;
}

void SetApplicationFont() {
  static bool done = false;
  if (done) return;
  done = true;
  QApplication::setFont(MakeFont("ＭＳ Ｐゴシック", -12));
}
