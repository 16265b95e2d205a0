// The open dialog's folder chosen last, kept beside the placement store.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "Registry.h"
#include "RememberedFolder.h"
#include "TempHome.h"

namespace {

using RememberedFolderTest = TTempHomeTest;

// The folder chosen last is kept in a file of the dialog's own; a memory
// that is unreadable, not absolute or names a folder that is gone is none.
TEST_F(RememberedFolderTest, TheFolderChosenLastIsRemembered) {
  EXPECT_EQ(RememberedDir(), "");
  MakeDir("KAVRO");
  RememberDir(Home() + "/KAVRO");
  EXPECT_EQ(RememberedDirFile(), config.path().toStdString() + "/kavro/OpenDialog.dir");
  EXPECT_EQ(RememberedDir(), Home() + "/KAVRO");
  // The placement store is not touched.
  EXPECT_FALSE(QFile::exists(QString::fromStdString(RegistryFileName(HKEY_LOCAL_MACHINE))));
  struct Case {
    const char* Name;
    QByteArray Content;
  };
  const std::vector<Case> cases = {
      {"no newline", QByteArray("/tmp")},
      {"relative", QByteArray("tmp\n")},
      {"two lines", QByteArray("/tmp\n/var\n")},
      {"empty", QByteArray()},
      {"a folder that is gone", QByteArray("/nonexistent-kavro-folder\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    QFile f(QString::fromStdString(RememberedDirFile()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(c.Content);
    f.close();
    EXPECT_EQ(RememberedDir(), "");
  }
}

// A new user's first choice: neither the settings folder nor the folder
// above it (~/.config) exists yet; both are made and the choice is kept.
TEST_F(RememberedFolderTest, TheFirstChoiceIsKeptWhenNoSettingsFolderExists) {
  const String configHome = config.path().toStdString() + "/not/yet";
  setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
  MakeDir("KAVRO");
  RememberDir(Home() + "/KAVRO");
  EXPECT_EQ(RememberedDirFile(), configHome + "/kavro/OpenDialog.dir");
  EXPECT_EQ(RememberedDir(), Home() + "/KAVRO");
}

}  // namespace
