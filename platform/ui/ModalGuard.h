// The modal guard: the windows behind a modal box disabled for every way in,
// a screen reader's too, yet drawn as before. Stands in for the original
// platform's disabling of the windows a modal box blocks (ours: Qt's
// modality filters only input); a screen reader reaches each control
// through the program's own accessible interface (AccessibleControls.h),
// which asks BlockedByModal, and an item view of a blocked window takes no
// selection.
#pragma once

class QWidget;

// Whether the widget's window is behind a modal box that is up: it is then
// disabled for every way in and drawn as before (see ModalGuard.cpp). Code
// that acts on a window from outside Qt's input (a drop; a file a second
// start hands over) asks this first.
bool BlockedByModal(const QWidget* w);
// Sets that up for the whole application; TApplication::Initialize calls it.
void GuardModalBoxes();
