// Qt's own file dialog's shared state kept out of the program's dialog
// (ours).
#pragma once

#include <QList>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>

// Qt's own dialog keeps its state (the folder it saw last, its side-panel
// places, its history) in QtProject.conf, shared by every Qt program, and
// acts on it while it is built: it stats those places on the window's
// thread. So it is built, and destroyed (when it writes that state), with
// Qt's settings moved to an empty folder of its own: it starts from its
// defaults, and this program writes nothing into the shared file (where it
// would leave its prefixes in every other program's dialog). The places
// stored there are read beforehand and looked up like the others.
class TQtDialogState {
 public:
  TQtDialogState();
  ~TQtDialogState() { Restore(); }
  TQtDialogState(const TQtDialogState&) = delete;
  TQtDialogState& operator=(const TQtDialogState&) = delete;

  // The side-panel places Qt's dialogs stored (local folders only).
  const QList<QUrl>& Shortcuts() const { return FShortcuts; }

  // Qt's settings moved to the empty folder (made at the first call), and
  // back.
  void Hide();
  void Restore();

 private:
  QList<QUrl> FShortcuts;
  std::unique_ptr<QTemporaryDir> FEmpty;
};
