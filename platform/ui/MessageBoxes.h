// The system's message box: user32's MessageBoxA, on Qt's QMessageBox.
// TApplication::MessageBox and ShowMessage (Forms.h) show theirs through it.
#pragma once

#include "System.h"
#include "WinUser.h"

class QWidget;

// A modal message box over owner (none: over no window) with the text, the
// caption, and the buttons, default and icon that flags (MB_*) ask for, in
// Qt's Japanese texts once the application has installed them; returns the
// ID of the button pressed (the box closed otherwise: IDOK for MB_OK, else
// IDCANCEL).
int MessageBoxA(QWidget* owner, const String& text, const String& caption, int flags);
