// Linked with gtest_main, not with the tests' main that sets the program's
// identity: here it starts unset.
#include "Identity.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>

#include "Registry.h"

namespace {

const TProgramIdentity* told = nullptr;

String MemoryFile() { return "/memory"; }

// Runs before the identity is set, in a child of its own.
TEST(IdentityDeathTest, ReadBeforeItIsSetEndsTheProgram) {
  EXPECT_DEATH(ProgramIdentity(), "the program's identity is read before it is set");
}

TEST(Identity, SetOnceItIsWhatEveryUnitReadsAndTheHookIsTold) {
  QTemporaryDir config;
  ASSERT_TRUE(config.isValid());
  setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
  ProgramIdentitySet = [](const TProgramIdentity& identity) { told = &identity; };
  SetProgramIdentity({.Name = "other",
                      .HelpFile = "other.HLP",
                      .HelpMagic = "OTHER-HELP",
                      .FileType = "type",
                      .FilePrefix = "o",
                      .FileSuffix = ".o",
                      .LookupHelper = "other-lookup",
                      .DialogMemoryFile = MemoryFile});
  ProgramIdentitySet = nullptr;
  ASSERT_EQ(told, &ProgramIdentity());
  EXPECT_EQ(ProgramIdentity().Name, "other");
  EXPECT_EQ(ProgramIdentity().HelpFile, "other.HLP");
  EXPECT_EQ(ProgramIdentity().LookupHelper, "other-lookup");
  ASSERT_EQ(ProgramIdentity().DialogMemoryFile(), "/memory");
  // The settings folder follows the name.
  EXPECT_EQ(RegistryFileName(HKEY_CURRENT_USER), config.path().toStdString() + "/other/HKEY_CURRENT_USER.reg");
}

}  // namespace
