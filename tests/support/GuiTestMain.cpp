// main() of a test program that drives windows: a Qt application on the
// offscreen platform (unless a display is chosen), configuration and the
// saves' history kept in a temporary directory, the program's Japanese
// set-up, and the identity and registrations the program's entry point sets.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>

#include "Dialogs.h"
#include "EditorIdentity.h"
#include "Forms.h"
#include "Help.h"
#include "LookupHelper.h"

int main(int argc, char** argv) {
  SetProgramIdentity(EditorIdentity());
  LookupHelperPath = KAVRO_LOOKUP_HELPER;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QTemporaryDir home;
  setenv("XDG_CONFIG_HOME", home.filePath("config").toLocal8Bit().constData(), 1);
  setenv("XDG_DATA_HOME", home.filePath("data").toLocal8Bit().constData(), 1);
  setenv("XDG_RUNTIME_DIR", home.path().toLocal8Bit().constData(), 1);
  QApplication app(argc, argv);
  RegisterStandardDialogs();
  RegisterHelpViewer();
  Application->Initialize();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
