// Every dialog kept on its screen (ours, no original): the program's message
// boxes, Qt's file dialog and the boxes it shows.
#pragma once

class QWidget;

// From now on, every dialog is at most as large as the free area of its
// screen, frame included, at any scale, and lies wholly on that screen
// where the program places its windows (not on Wayland, where the
// compositor does): fitted when it is shown, before its window is mapped,
// with its owner's frame for its own, and again once its own frame is
// known. A dialog laid out larger than the screen gives up its layout's
// minimum size for this. A dialog without an owner window takes the frame
// of mainWindow() (the application's main form) for its first guess.
// TApplication::Initialize calls it.
void FitDialogs(QWidget* (*mainWindow)());
