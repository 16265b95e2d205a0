// Forms and the application object: creation, outer bounds, centring, the
// modal loop, ownership; the application's message boxes, scripted.
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include "TestForm.h"

namespace {

// Forms are made through TForm::Create and judged by their Log, geometry or ModalResult, with a
// timer standing in for the user inside the modal loop. The message box test lets a TDialogScript
// answer and record the boxes instead.
TEST(FormLifeTest, CreateBeforeShowCloseOnClose) {
  TTestForm* f = TForm::Create<TTestForm>(nullptr);
  EXPECT_EQ(f->Log, std::vector<String>{"create"});
  // Without a window manager frame, outer bounds equal the client.
  f->SetLeft(10);
  f->SetTop(20);
  f->SetWidth(350);
  f->SetHeight(250);
  EXPECT_EQ(f->Width(), 350);
  EXPECT_EQ(f->ClientWidth(), 350);
  EXPECT_EQ(f->Left(), 10);
  f->Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(f));
  EXPECT_EQ(f->Top(), 20);
  EXPECT_EQ(f->Height(), 250);
  f->Close();
  EXPECT_EQ(f->Log, (std::vector<String>{"create", "close"}));
  // Centred when shown with poScreenCenter.
  f->SetPosition(poScreenCenter);
  // Close only hid the form, so the same object can be shown again, this time placed by its new
  // position.
  f->Show();
  QRect screen = f->screen()->availableGeometry();
  // Integer halving allows one pixel: on a 1920-wide screen starting at 0, center() is 959, while
  // 785 + 350 / 2 is 960.
  EXPECT_NEAR(f->Left() + f->Width() / 2, screen.center().x(), 1);
  EXPECT_NEAR(f->Top() + f->Height() / 2, screen.center().y(), 1);
  delete f;
}

TEST(FormLifeTest, ShowModalReturnsWhenClosed) {
  TTestForm* f = TForm::Create<TTestForm>(nullptr);
  // Queued before ShowModal, which blocks until the form closes.
  QTimer::singleShot(10, f, [f] {
    EXPECT_TRUE(f->isModal());
    f->ModalResult = IDOK;
    f->Close();
  });
  EXPECT_EQ(f->ShowModal(), IDOK);
  EXPECT_FALSE(f->isVisible());
  delete f;
}

TEST(FormLifeTest, OwnerDestroysOwnedForms) {
  TTestForm* owner = TForm::Create<TTestForm>(nullptr);
  // QPointer goes null when its object is destroyed, so the check touches no freed memory.
  QPointer<TTestForm> owned = TForm::Create<TTestForm>(owner);
  delete owner;
  EXPECT_TRUE(owned.isNull());
}

TEST(MessageBoxTest, ScriptedAnswersAndDefaults) {
  TDialogScript script;
  EXPECT_EQ(Application->MessageBox("a", "b", MB_YESNO), IDYES);
  // With no answer queued, the box's default button replies, here the second of Yes and No.
  EXPECT_EQ(Application->MessageBox("a", "b", MB_YESNO | MB_DEFBUTTON2), IDNO);
  EXPECT_EQ(Application->MessageBox("a", "b", MB_OK), IDOK);
  script.Answer(IDNO);
  EXPECT_EQ(Application->MessageBox("a", "b", MB_YESNO | MB_ICONQUESTION), IDNO);
  ShowMessage("こんにちは");
  // Four MessageBox calls and one ShowMessage, whose entry is index 4.
  ASSERT_EQ(script.Shown.size(), 5u);
  EXPECT_EQ(script.Shown[4].Caption, Application->Title);
  EXPECT_EQ(Application->Title, "kavro");
}

}  // namespace
