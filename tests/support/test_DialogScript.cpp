// The scripted user takes the place of every dialog while it exists, the
// innermost one answering, and gives the dialogs back when destroyed.
#include <gtest/gtest.h>

#include "DialogScript.h"

namespace {

TEST(DialogScriptTest, InnermostScriptAnswersAndEachGivesTheHooksBack) {
  const TMessageBoxFunction realBox = MessageBoxFunction;
  {
    TDialogScript outer;
    {
      TDialogScript inner;
      inner.Answer(IDNO);
      EXPECT_EQ(Application->MessageBox("a", "b", MB_YESNO), IDNO);
      inner.ChooseFile("/x/KAV01.SAV");
      TOpenDialog dlg(nullptr);
      EXPECT_TRUE(dlg.Execute());
      EXPECT_EQ(inner.Shown.size(), 1u);
      EXPECT_EQ(inner.OpenDialogs, 1);
    }
    EXPECT_EQ(Application->MessageBox("a", "b", MB_YESNO), IDYES);
    EXPECT_EQ(outer.Shown.size(), 1u);
    EXPECT_EQ(outer.OpenDialogs, 0);
  }
  EXPECT_EQ(MessageBoxFunction, realBox);
  EXPECT_EQ(OpenDialogFunction, nullptr);
  EXPECT_EQ(HelpRequestFunction, nullptr);
  EXPECT_EQ(MainFormShownFunction, nullptr);
}

}  // namespace
