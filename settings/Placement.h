// The window placement store: each window's outer bounds (Top, Left, Width,
// Height) kept under its own key of HKEY_LOCAL_MACHINE, restored in the
// window's FormCreate and saved in its FormClose.
#pragma once

#include "Forms.h"
#include "SysUtils.h"

// Applies the stored Top, Left, Width and Height in that order and makes the
// window keep them (Position = poDesigned). At the first value that cannot be
// read, the values applied so far stay, the window keeps poScreenCenter and
// nothing is shown. A placement lying wholly outside every screen counts as
// unreadable. Where the window system places top-level windows itself
// (Wayland) only the size is applied.
void RestorePlacement(TForm* form, const String& key);

// Writes the window's Top, Left, Width and Height in that order, creating the
// key. A value that cannot be written raises ERegistryException
// "'<name>' の設定に失敗しました"; the values after it are not written.
void SavePlacement(TForm* form, const String& key);
