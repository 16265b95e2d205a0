// The standard controls: the edit box's exit event and the undo message.
#include <gtest/gtest.h>

#include "TestForm.h"

namespace {

TEST_F(ControlsTest, ExitByTabAndBackTabOncePerMove) {
  PressTab();
  EXPECT_EQ(QApplication::focusWidget(), form->Edit2);
  EXPECT_EQ(Exits(), 1);
  QTest::keyClick(form->Edit2, Qt::Key_Backtab);
  ProcessEvents();
  EXPECT_EQ(Exits(), 1);  // Edit2 has no handler; Edit1 got the focus
  PressTab();
  EXPECT_EQ(Exits(), 2);
}

TEST_F(ControlsTest, ExitByClickComesBeforeTheButtonsClick) {
  Click(form->Button1);
  EXPECT_EQ(form->Log, (std::vector<String>{"exit", "click"}));
}

TEST_F(ControlsTest, NoExitWhenTheProgramHidesOrDisablesTheBox) {
  form->Edit1->SetVisible(false);
  ProcessEvents();
  form->Edit1->SetVisible(true);
  form->Edit1->setFocus();
  form->Edit1->SetEnabled(false);
  ProcessEvents();
  EXPECT_EQ(Exits(), 0);
}

TEST_F(ControlsTest, NoExitWhenTheWindowIsDeactivated) {
  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form));
  ProcessEvents();
  EXPECT_EQ(Exits(), 0);
  EXPECT_EQ(QApplication::focusWidget(), form->Edit1);
}

TEST_F(ControlsTest, BoxFromExitDropsTheClickAndReturnsTheFocus) {
  form->OnExit = [] { ShowMessage("だめ"); };
  Click(form->Button1);
  EXPECT_EQ(form->Log, std::vector<String>{"exit"});
  EXPECT_FALSE(form->Button1->isDown());
  EXPECT_EQ(QApplication::focusWidget(), form->Edit1);
  form->OnExit = nullptr;
  Click(form->Button1);
  EXPECT_EQ(form->Log, (std::vector<String>{"exit", "exit", "click"}));
}

TEST_F(ControlsTest, UndoMessageUndoesTheLastEdit) {
  TypeInto(form->Edit2, "42");
  EXPECT_EQ(SendMessageA(form->Edit2->Handle(), EM_UNDO, 0, 0), 1);
  EXPECT_NE(form->Edit2->Text(), "42");
  form->Edit2->SetText("7");  // setting the text empties the undo buffer
  SendMessageA(form->Edit2->Handle(), EM_UNDO, 0, 0);
  EXPECT_EQ(form->Edit2->Text(), "7");
  EXPECT_EQ(SendMessageA(reinterpret_cast<HWND>(&script), EM_UNDO, 0, 0), 0);
}

}  // namespace
