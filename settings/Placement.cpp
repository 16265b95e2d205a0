#include "Placement.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <algorithm>
#include <memory>

#include "Registry.h"

namespace {

// Wayland compositors do not let a client place its own top-level window.
bool PlacesOwnWindows() { return !QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

bool OnSomeScreen(const QRect& outer) {
  for (QScreen* s : QGuiApplication::screens())
    if (s->geometry().intersects(outer)) return true;
  return false;
}

}  // namespace

void RestorePlacement(TForm* form, const String& key) {
  auto reg = std::make_unique<TRegistry>();
  reg->RootKey = HKEY_LOCAL_MACHINE;
  reg->OpenKey(key, false);
  bool restored = false;
  try {
    const bool place = PlacesOwnWindows();
    int top = reg->ReadInteger("Top");
    if (place) form->SetTop(top);
    int left = reg->ReadInteger("Left");
    if (place) form->SetLeft(left);
    int width = reg->ReadInteger("Width");
    form->SetWidth(width);
    int height = reg->ReadInteger("Height");
    form->SetHeight(height);
    // A window that would open out of sight is centred instead.
    restored = !place || OnSomeScreen(QRect(left, top, std::max(1, width), std::max(1, height)));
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
  reg->OpenKey(key, true);
  reg->WriteInteger("Top", form->Top());
  reg->WriteInteger("Left", form->Left());
  reg->WriteInteger("Width", form->Width());
  reg->WriteInteger("Height", form->Height());
  reg->CloseKey();
}
