// The controls as a screen reader reaches them (ours): each control's one
// accessible interface, the program's own, built on Qt's public widget
// interface, of the kind its class gets (AccessibleButtons, AccessibleText,
// or a plain one for the windows and containers). Stands in for the
// original platform's accessibility of its standard controls, which answer
// for themselves and, behind a modal box, as the disabled controls they are
// there (ModalGuard.h).
#pragma once

// Makes the program's interfaces the ones Qt gives out for the controls
// that have them; TApplication::Initialize calls it.
void InstallAccessibleControls();
