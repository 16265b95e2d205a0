// The open dialog: its filter in Qt's form, and the scripted user's answers.
#include <gtest/gtest.h>

#include "DialogScript.h"
#include "Dialogs.h"

namespace {

TEST(OpenDialogTest, FilterAndScript) {
  EXPECT_EQ(TOpenDialog::QtFilters("セーブデータ（KAV*.SAV）|kav*.sav"),
            QStringList{QStringLiteral("セーブデータ（KAV*.SAV） (kav*.sav)")});
  EXPECT_EQ(TOpenDialog::QtFilters("A|*.a;*.b|B|*.c"),
            (QStringList{QStringLiteral("A (*.a *.b)"), QStringLiteral("B (*.c)")}));
  TDialogScript script;
  TOpenDialog dlg(nullptr);
  dlg.FileName = "old";
  script.CancelDialog();
  script.ChooseFile("/x/KAV01.SAV");
  EXPECT_FALSE(dlg.Execute());
  EXPECT_EQ(dlg.FileName, "old");
  EXPECT_TRUE(dlg.Execute());
  EXPECT_EQ(dlg.FileName, "/x/KAV01.SAV");
}

}  // namespace
