// The window system under the widgets: the one seam where the program's
// windows meet X11 or Wayland (the class library has one window system,
// Windows, and needs none; ours). What differs between the two is asked
// here, and nowhere else: who places top-level windows, who draws a
// dialog's frame, how a window is activated from outside, how the
// application's connection paints.
#pragma once

#include <QMargins>
#include <QRect>
#include <climits>
#include <functional>

#include "System.h"

class QWidget;

// Creates the Qt application on the arguments given (which Qt keeps for its
// whole life). Every window of the program paints through it. On X11 its
// backing store sends frames through the connection rather than through
// shared memory: with shared memory, Qt must wait for the server to have
// read the last frame before it paints over the same pixels, a round trip
// and two thread wake-ups per frame, which for the About box's small strip
// ten times a second costs more than the pixels themselves. The setting is
// read once, when the connection opens, and not passed on to the programs
// this one starts; a value the user set is left as it is.
void CreateQtApplication(int& argc, char** argv);

// Whether the program places its own top-level windows and learns where
// they are. Wayland compositors do not let a client place its own top-level
// window, nor tell it where it is: the place Qt reports there is the
// decoration's offset from the client area, the same on every run.
bool PlacesOwnWindows();

// Brings the window to the front as the active one, with the desktop's
// activation token given to another process (empty: none).
void ActivateWindow(QWidget* window, const String& token);

// Dialogs (a bsDialog form, every message box) offer neither minimize nor
// maximize, on every desktop. On X11 the window manager draws the frame and
// is told so by the window's flags. On Wayland Qt 6.4 draws every frame
// itself, always with both buttons whatever the flags say, unless the
// compositor draws frames (it offers xdg-decoration) or frames are switched
// off (QT_WAYLAND_DISABLE_WINDOWDECORATION): OwnDialogFrames() says whether
// that is the case here, and FrameDialog then gives the dialog a frame of
// the program's own instead of Qt's, of the same look and size: a title
// strip with the window's icon, its caption and a close button, and a thin
// border. The window grows by the frame, the client keeps its size and
// place inside it; pressing the strip moves the window, the close button
// closes it as the window manager's would. Returns the frame's margins.
// A bsDialog form takes the frame when it is built; a message box, the
// program's or one of Qt's own dialogs', when the application polishes it,
// before it is first shown (FrameMessageBoxes, which
// TApplication::Initialize calls, sets that up).
bool OwnDialogFrames();
QMargins FrameDialog(QWidget* dialog);
void FrameMessageBoxes();
// Whether the Wayland compositor WAYLAND_DISPLAY names offers to draw the
// window frames (xdg-decoration); false when it cannot be asked.
bool CompositorDrawsFrames();

// Where a window lies on a screen: the one rule for every window, dialog
// and restored placement. The place of a window of outer bounds `window` on
// a screen's free area `area`: along each axis where it fits, the nearest
// place wholly on the area; along one where it is larger, the nearest place
// that keeps `grip` of it there: sideways at least grip.width() pixels of it
// from either side, up and down its top grip.height() pixels. A grip as
// large as the window (the default) puts a larger one at the area's left or
// top edge.
QPoint FitOnScreen(const QRect& window, const QRect& area, QSize grip = {INT_MAX, INT_MAX});

// A window's title bar, as the program keeps it in reach: the top
// TitleBarHeight pixels of the outer window, of which at least TitleBarGrip
// (the whole width of a narrower window) must lie on the screen.
inline constexpr int TitleBarHeight = 24;
inline constexpr int TitleBarGrip = 64;

// The window manager reports a window's frame by a property Qt reads
// without telling the widget: when the client does not move inside its new
// frame (the manager kept the client's place), no event follows, and the
// widget's frame stays the empty one it had. So once a window is shown its
// frame is watched for: every 10 ms, for at most a second and while the
// window is shown, Qt is made to take in the frame the window has now (a
// move to where it is, which tells the widget nothing), then step runs; the
// watch ends when step returns true.
void WatchFrame(QWidget* window, std::function<bool()> step);
// Whether margins Qt reports are the window manager's frame. While the
// manager reparents the window, Qt reports passing frames (a 1 x 1 frame
// around the whole client): only a frame that surrounds the client counts.
bool IsFrame(const QMargins& m);
