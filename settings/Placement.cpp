#include "Placement.h"

#include <QGuiApplication>
#include <QPoint>
#include <QRect>
#include <QScreen>
#include <algorithm>
#include <memory>

#include "Registry.h"

namespace {

// Wayland compositors do not let a client place its own top-level window, nor
// tell it where it is: the place Qt reports there is the decoration's offset
// from the client area, the same on every run.
bool PlacesOwnWindows() { return !QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

bool OnSomeScreen(const QRect& outer) {
  for (QScreen* s : QGuiApplication::screens())
    if (s->geometry().intersects(outer)) return true;
  return false;
}

// The screen the window lies mostly on (the primary one when it lies on none).
QScreen* ScreenOf(const QRect& outer) {
  QScreen* best = QGuiApplication::primaryScreen();
  long long bestArea = 0;
  for (QScreen* s : QGuiApplication::screens()) {
    QRect common = s->geometry().intersected(outer);
    long long area = common.isEmpty() ? 0 : 1LL * common.width() * common.height();
    if (area > bestArea) {
      best = s;
      bestArea = area;
    }
  }
  return best;
}

// The place (outer top-left) at which a window of these outer bounds has its
// title bar inside the available area of the screen it lies mostly on: the
// place given when it already has, else the nearest such place.
QPoint ReachablePlace(int left, int top, int width, int height) {
  const QRect outer(left, top, std::max(1, width), std::max(1, height));
  QScreen* screen = ScreenOf(outer);
  if (!screen) return {left, top};
  const QRect avail = screen->availableGeometry();
  const int grip = std::min(outer.width(), TitleBarGrip);
  // Sideways: at least the grip over the area. Up and down: the whole title
  // bar inside it; where the area is lower than the title bar, its top edge.
  const int minLeft = avail.left() + grip - outer.width(), maxLeft = avail.right() + 1 - grip;
  const int minTop = avail.top(), maxTop = std::max(minTop, avail.bottom() + 1 - TitleBarHeight);
  return {std::clamp(left, minLeft, std::max(minLeft, maxLeft)), std::clamp(top, minTop, maxTop)};
}

}  // namespace

void RestorePlacement(TForm* form, const String& key) {
  auto reg = std::make_unique<TRegistry>();
  reg->RootKey = HKEY_LOCAL_MACHINE;
  reg->OpenKey(key, false);
  bool restored = false;
  try {
    if (PlacesOwnWindows()) {
      int top = reg->ReadInteger("Top");
      form->SetTop(top);
      int left = reg->ReadInteger("Left");
      form->SetLeft(left);
      int width = reg->ReadInteger("Width");
      form->SetWidth(width);
      int height = reg->ReadInteger("Height");
      form->SetHeight(height);
      // A window that would open out of sight is centred instead; one whose
      // title bar is out of reach is moved until it is not.
      restored = OnSomeScreen(QRect(left, top, std::max(1, width), std::max(1, height)));
      if (restored) {
        QPoint place = ReachablePlace(left, top, width, height);
        if (place.y() != top) form->SetTop(place.y());
        if (place.x() != left) form->SetLeft(place.x());
      }
    } else {
      // Only the size is the program's here; Top and Left need not be stored.
      form->SetWidth(reg->ReadInteger("Width"));
      form->SetHeight(reg->ReadInteger("Height"));
      restored = true;
    }
  } catch (const Exception&) {
  }
  if (restored) {
    form->SetPosition(poDesigned);
  } else {
    form->SetTop(form->Top());
    form->SetLeft(form->Left());
    form->SetWidth(form->Width());
    form->SetHeight(form->Height());
  }
  reg->CloseKey();
}

void SavePlacement(TForm* form, const String& key) {
  auto reg = std::make_unique<TRegistry>();
  reg->RootKey = HKEY_LOCAL_MACHINE;
  // One replacement of the store for the whole placement, and none when it
  // holds these values already: a close that moved nothing writes nothing.
  reg->BeginUpdate();
  reg->OpenKey(key, true);
  // Storing the place Wayland reports would put the window's title bar off
  // the screen the next time the same home starts on X11.
  if (PlacesOwnWindows()) {
    reg->WriteInteger("Top", form->Top());
    reg->WriteInteger("Left", form->Left());
  }
  reg->WriteInteger("Width", form->Width());
  reg->WriteInteger("Height", form->Height());
  reg->CloseKey();
  reg->EndUpdate();
}
