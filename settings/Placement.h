// The window placement store: each window's outer bounds (Top, Left, Width,
// Height) kept under its own key of HKEY_LOCAL_MACHINE, restored in the
// window's FormCreate and saved in its FormClose.
//
// Units: Qt's device-independent (logical) pixels, screen coordinates of the
// outer window, at every scale factor alike (QT_SCALE_FACTOR, Xft.dpi, a
// compositor's scale). The size therefore follows the layout, which is laid
// out in the same pixels: a window stored at scale 1 opens at scale 2 with its
// contents whole. A place stored at one scale may lie beyond the screen at
// another (the screen is smaller in these pixels at a larger scale), or on a
// screen that has since shrunk or gone; the restore below brings such a
// window back wholly onto the screen where it fits.
#pragma once

#include <QRect>
#include <optional>

#include "Forms.h"
#include "SysUtils.h"
#include "WindowSystem.h"

// Applies the stored Top, Left, Width and Height in that order and makes the
// window keep them (Position = poDesigned). At the first value that cannot be
// read, the values applied so far stay, the window keeps poScreenCenter and
// nothing is shown. Any stored numbers are taken (INT32 extremes, negative
// sizes): a size is brought into MinWidth x MinHeight .. the whole desktop
// (and the window's own limits), and a placement lying wholly outside every
// screen counts as unreadable. A window that fits the available area of the
// screen it lies mostly on is moved wholly onto it; one larger than the area
// keeps its size and is moved just enough to bring its title bar inside
// (below its top, above its bottom, more than a sliver inside each side).
// Where the window system places top-level windows itself (Wayland) only
// Width and Height are read and applied, at most the primary screen's
// available area: the place is not the program's.
void RestorePlacement(TForm* form, const String& key);

// Writes the window's Top, Left, Width and Height, creating the key, in one
// replacement of the store, and leaves the store alone when it holds them
// already. When the store cannot be written it raises ERegistryException
// "'<name>' の設定に失敗しました" naming the first of them, and none is
// written.
// Where the window system places top-level windows itself (Wayland) the
// program cannot know where its window is: only Width and Height are written
// and a stored Top and Left stay as they were.
void SavePlacement(TForm* form, const String& key);

// The title bar, as the restore sees it (TitleBarHeight, TitleBarGrip in
// WindowSystem.h): the top of the outer window, since the frame is not
// known before the window is shown.

// The smallest outer size a stored one gives: the title bar's grip on either
// side of the system menu, and the title bar over a strip of the window.
inline constexpr int MinWidth = 2 * TitleBarGrip;
inline constexpr int MinHeight = 2 * TitleBarHeight;

// Where RestorePlacement shows a window stored at those outer bounds on X11
// (the numbers as stored), or nothing when it is centred instead.
std::optional<QRect> ShownBounds(const TForm* form, int left, int top, int width, int height);
