// Font faces: the Japanese face names the windows ask for ("ＭＳ Ｐゴシック",
// "ＭＳ ゴシック") are not installed on Linux. Each is resolved once to an
// installed Japanese face of its kind, and every font is made with the
// installed family itself: a name fontconfig cannot match would make Qt ask
// it for fallback lists for every font and script, and draw Latin text from
// another face than the kana beside it.
#pragma once

#include <QFont>
#include <QString>

#include "SysUtils.h"

// The installed family a face name stands for: the first installed of the
// design face's candidates; any other name (or a design face with none of
// its candidates installed) is itself. Needs a QGuiApplication.
QString ResolvedFamily(const String& face);

// The face name a family stands for in the layouts: the design face that
// resolves to it, else the family itself. The reverse of ResolvedFamily.
String DesignFace(const QString& family);

// A font as the class library describes one: a face name, a height in pixels
// (negative: the character height without internal leading, as the layouts
// give it; Qt's pixel size), bold and italic; made in the resolved family.
QFont MakeFont(const String& face, int height, bool bold = false, bool italic = false);

// Makes the windows' font ("ＭＳ Ｐゴシック", 12 pixels) the application's, so
// that what Qt draws on its own (message boxes, the file dialog, a title bar
// Qt draws itself) is in the same face. Needs a QApplication; idempotent.
void SetApplicationFont();
