// The main() of a unit test that needs a QGuiApplication (fonts, painting,
// timers), with the program's identity as its entry point sets it.
#include <QGuiApplication>

#include <gtest/gtest.h>

#include "EditorIdentity.h"

int main(int argc, char** argv) {
  SetProgramIdentity(EditorIdentity());
  ::testing::InitGoogleTest(&argc, argv);
  // Test discovery runs the program without the tests' environment.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
