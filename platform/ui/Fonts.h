// Font faces: the Japanese face names the windows ask for ("ＭＳ Ｐゴシック",
// "ＭＳ ゴシック") are not installed on Linux; they are mapped to installed
// Japanese faces so that every text renders in a Japanese font.
#pragma once

#include <QFont>

#include "SysUtils.h"

// Registers the substitutions with Qt; needs a QGuiApplication; idempotent.
void InstallFontSubstitutes();

// A font as the class library describes one: a face name, a height in pixels
// (negative: the character height without internal leading, as the layouts
// give it; Qt's pixel size), bold and italic.
QFont MakeFont(const String& face, int height, bool bold = false, bool italic = false);
