// Window placement store: restores and saves a window's outer bounds under
// its own key. Placeholder until the store is written: both do nothing.
#pragma once

#include "Controls.h"
#include "SysUtils.h"

void RestorePlacement(TForm* form, const String& key);
void SavePlacement(TForm* form, const String& key);
