// The open dialog opened once, offscreen, and cancelled 1.2 s later (past
// the time it waits for its places): run by bench/open_dialog.sh under
// callgrind in a home without prefixes and in one with many.
#include <QApplication>
#include <QTimer>

#include "Dialogs.h"
#include "EditorIdentity.h"
#include "Forms.h"
#include "LookupHelper.h"

int main(int argc, char** argv) {
  SetProgramIdentity(EditorIdentity());
  LookupHelperPath = KAVRO_LOOKUP_HELPER;
  QApplication app(argc, argv);
  Application->Initialize();
  RegisterStandardDialogs();
  TOpenDialog dialog(nullptr);
  dialog.Filter = "セーブデータ（KAV*.SAV）|kav*.sav";
  QTimer::singleShot(1200, [] {
    if (QWidget* w = QApplication::activeModalWidget()) w->close();
  });
  dialog.Execute();
  return 0;
}
