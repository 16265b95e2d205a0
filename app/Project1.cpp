// The program's entry: one copy at a time, then the editor window until it
// closes.
#include "Dialogs.h"
#include "Forms.h"
#include "Help.h"
#include "Mutex.h"
#include "Unit1.h"

int main() {
  // What the units' initialisation would do: a static library keeps no
  // self-registering objects, so the entry point registers them.
  RegisterStandardDialogs();
  RegisterHelpViewer();
  if (HANDLE running = OpenMutexA(MUTEX_ALL_ACCESS, false, "AppMutex")) {
    CloseHandle(running);
    ShowMessage("すでに起動しています");
    return 0;
  }
  // Kept open for the life of the process. Two copies probing at the same
  // instant both get here; only the one that created the name goes on.
  HANDLE guard = CreateMutexA(nullptr, false, "AppMutex");
  if (guard && GetLastError() == ERROR_ALREADY_EXISTS) {
    ShowMessage("すでに起動しています");
    return 0;
  }
  (void)guard;
  try {
    Application->Initialize();
    Application->CreateForm(&Form1);
    Application->Run();
  } catch (const Exception& e) {
    Application->ShowException(e);
  }
  return 0;
}
