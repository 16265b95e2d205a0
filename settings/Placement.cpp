#include "Placement.h"

#include <QGuiApplication>
#include <QPoint>
#include <QRect>
#include <QScreen>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

#include "Registry.h"
#include "WindowSystem.h"

namespace {

// Stored numbers are whatever a hand or another program put there, any
// 32-bit value each. Every sum and product below is taken in 64 bits, and a
// value reaches the window only once it has been brought into the range a
// screen can show, so no stored number can overflow the arithmetic or give a
// window that cannot be seen.
using Coord = std::int64_t;

// A place further out than this lies off every screen whatever the scale;
// keeping applied places inside it keeps Qt's own sums in range.
constexpr int PlaceLimit = 1 << 24;

int LimitPlace(int v) { return std::clamp(v, -PlaceLimit, PlaceLimit); }

// All screens together: no window is stored larger than that.
QRect Desktop() {
  QRect all;
  for (QScreen* s : QGuiApplication::screens()) all = all.united(s->geometry());
  return all;
}

// The outer size a stored one gives: at least MinWidth x MinHeight and what
// the window itself allows, at most the desktop and what the window allows.
Coord LimitSize(Coord v, int floor, int least, int most, int desktop) {
  const Coord lo = std::max(floor, least);
  const Coord hi = std::max<Coord>(lo, std::min(most, std::max(desktop, floor)));
  return std::clamp(v, lo, hi);
}
int LimitWidth(const TForm* form, Coord v) {
  return static_cast<int>(LimitSize(v, MinWidth, form->minimumWidth(), form->maximumWidth(), Desktop().width()));
}
int LimitHeight(const TForm* form, Coord v) {
  return static_cast<int>(LimitSize(v, MinHeight, form->minimumHeight(), form->maximumHeight(), Desktop().height()));
}

// The area two rectangles share, in 64 bits (0 when they do not meet).
Coord CommonArea(Coord left, Coord top, Coord width, Coord height, const QRect& r) {
  const Coord w = std::min<Coord>(left + width, Coord(r.left()) + r.width()) - std::max<Coord>(left, r.left());
  const Coord h = std::min<Coord>(top + height, Coord(r.top()) + r.height()) - std::max<Coord>(top, r.top());
  return w > 0 && h > 0 ? w * h : 0;
}

}  // namespace

std::optional<QRect> ShownBounds(const TForm* form, int left, int top, int width, int height) {
  const Coord w = LimitWidth(form, width), h = LimitHeight(form, height);
  // The screen the window lies mostly on; one on no screen is not shown there.
  QScreen* screen = nullptr;
  Coord best = 0;
  for (QScreen* s : QGuiApplication::screens()) {
    const Coord area = CommonArea(left, top, w, h, s->geometry());
    if (area > best) {
      best = area;
      screen = s;
    }
  }
  if (!screen) return std::nullopt;
  // A larger window keeps its title bar in reach (where the area is lower
  // than that, its top). A place on a screen lies within the applied range.
  const QRect stored(LimitPlace(left), LimitPlace(top), static_cast<int>(w), static_cast<int>(h));
  return QRect(FitOnScreen(stored, screen->availableGeometry(), {TitleBarGrip, TitleBarHeight}), stored.size());
}

void RestorePlacement(TForm* form, const String& key) {
  auto reg = std::make_unique<TRegistry>();
  reg->RootKey = HKEY_LOCAL_MACHINE;
  reg->OpenKey(key, false);
  bool restored = false;
  try {
    if (PlacesOwnWindows()) {
      // Each value is applied as it is read (brought into range first), so
      // that those read before a failing one stay applied.
      const int top = reg->ReadInteger("Top");
      form->SetTop(LimitPlace(top));
      const int left = reg->ReadInteger("Left");
      form->SetLeft(LimitPlace(left));
      const int width = reg->ReadInteger("Width");
      form->SetWidth(LimitWidth(form, width));
      const int height = reg->ReadInteger("Height");
      form->SetHeight(LimitHeight(form, height));
      // A window that would open out of sight is centred instead; one that
      // would not be wholly on the area is moved onto it.
      if (std::optional<QRect> shown = ShownBounds(form, left, top, width, height)) {
        restored = true;
        form->SetTop(shown->top());
        form->SetLeft(shown->left());
        form->SetWidth(shown->width());
        form->SetHeight(shown->height());
      }
    } else {
      // Only the size is the program's here; Top and Left need not be stored.
      // The compositor shows a window that fits wholly on the screen: one
      // larger than the area is made to fit.
      const QScreen* screen = QGuiApplication::primaryScreen();
      const QSize area = screen ? screen->availableGeometry().size() : Desktop().size();
      const int width = reg->ReadInteger("Width");
      form->SetWidth(std::min(LimitWidth(form, width), std::max(MinWidth, area.width())));
      const int height = reg->ReadInteger("Height");
      form->SetHeight(std::min(LimitHeight(form, height), std::max(MinHeight, area.height())));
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
