// The standard controls: the edit box's exit event and the undo message;
// leaving a box by every way a desktop offers, keys and drops.
#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QPointer>
#include <QTabBar>

#include <gtest/gtest.h>

#include "EventLoop.h"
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

// ------------------------------------------------ leaving a box, keys, drops
//
// Two checked boxes on a tab control and two buttons. A box's check shows a
// message when the box reads "bad".

const TLayout& LeaveLayout() {
  // clang-format off
  static const TLayout layout{
      .Name = "LeaveForm",
      .Caption = "離脱",
      .Left = 0,
      .Top = 0,
      .ClientWidth = 320,
      .ClientHeight = 180,
      .Controls =
          {
              {.Class = "TTabControl", .Name = "Tabs", .Left = 8, .Top = 8, .Width = 200, .Height = 160,
               .Text = "一\n二\n三", .TabOrder = 0, .Events = "OnChange=TabsChange"},
              {.Class = "TEdit", .Name = "Upper", .Parent = "Tabs", .Left = 20, .Top = 40, .Width = 60,
               .Height = 23, .Text = "ok", .TabOrder = 0, .Events = "OnExit=BoxExit"},
              {.Class = "TEdit", .Name = "Lower", .Parent = "Tabs", .Left = 20, .Top = 80, .Width = 60,
               .Height = 23, .Text = "ok", .TabOrder = 1, .Events = "OnExit=BoxExit"},
              {.Class = "TButton", .Name = "Act", .Left = 220, .Top = 10, .Width = 80, .Height = 25,
               .Text = "実行", .TabOrder = 1, .Events = "OnClick=ActClick"},
              {.Class = "TButton", .Name = "Other", .Left = 220, .Top = 50, .Width = 80, .Height = 25,
               .Text = "別", .TabOrder = 2, .Events = "OnClick=OtherClick"},
          },
  };
  // clang-format on
  return layout;
}

class TLeaveForm : public TForm {
 public:
  explicit TLeaveForm(TComponent* owner) : TForm(owner, LeaveLayout()) {
    BindEvents({{"BoxExit",
                 [this](TObject* s) {
                   auto* box = static_cast<TEdit*>(s);
                   Log.push_back("exit " + box->Name());
                   if (box->Text() == "bad") ShowMessage("bad " + box->Name());
                 }},
                {"TabsChange", [this](TObject*) { Log.push_back("change " + IntToStr(Tabs->TabIndex())); }},
                {"ActClick", [this](TObject*) { Log.push_back("click Act"); }},
                {"OtherClick", [this](TObject*) { Log.push_back("click Other"); }}});
  }
  TTabControl* Tabs = Find<TTabControl>("Tabs");
  TEdit* Upper = Find<TEdit>("Upper");
  TEdit* Lower = Find<TEdit>("Lower");
  TButton* Act = Find<TButton>("Act");
  TButton* Other = Find<TButton>("Other");
  std::vector<String> Log;
};

// An assistive technology's action on a control (AT-SPI "Press"), which
// does not move the focus by itself.
void AccessiblePress(QWidget* w, int child = -1) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
  ASSERT_NE(iface, nullptr);
  if (child >= 0) iface = iface->child(child);
  ASSERT_NE(iface, nullptr);
  ASSERT_NE(iface->actionInterface(), nullptr);
  iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  // A button's press shows (held down) for a moment before it clicks.
  if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    ASSERT_TRUE(QTest::qWaitFor([button] { return !button->isDown(); }, 10'000));
  }
  ProcessEvents();
}

class LeaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form.reset(TForm::Create<TLeaveForm>(nullptr));
    form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->Upper->setFocus();
    ProcessEvents();
    form->Log.clear();
  }
  void Settle() { DeliverPending(); }

  TDialogScript script;
  std::unique_ptr<TLeaveForm> form;
};

// Every way of leaving Upper, with Upper fine, Upper bad, and both bad
// (Lower's check would fail too if it ran): the check runs once and first; a
// message keeps the focus in Upper, stops the action and is the only one.
TEST_F(LeaveTest, EveryWayOutRunsTheCheckOnceAndFirst) {
  struct Case {
    const char* what;
    std::function<void(TLeaveForm*)> act;
    std::vector<String> log;         // with Upper fine
    QWidget* (*focus)(TLeaveForm*);  // with Upper fine; Upper keeps it otherwise
    int tab;                         // with Upper fine
  };
  auto lower = [](TLeaveForm* f) -> QWidget* { return f->Lower; };
  auto tabs = [](TLeaveForm* f) -> QWidget* { return f->Tabs->TabBar(); };
  auto act = [](TLeaveForm* f) -> QWidget* { return f->Act; };
  const std::vector<Case> cases = {
      {"Tab", [](TLeaveForm*) { PressTab(); }, {"exit Upper"}, lower, 0},
      {"Backtab", [](TLeaveForm* f) { QTest::keyClick(f->Upper, Qt::Key_Backtab); }, {"exit Upper"}, tabs, 0},
      {"click the other box", [](TLeaveForm* f) { Click(f->Lower); }, {"exit Upper"}, lower, 0},
      {"click a button", [](TLeaveForm* f) { Click(f->Act); }, {"exit Upper", "click Act"}, act, 0},
      {"click a tab", [](TLeaveForm* f) { ClickTab(f->Tabs->TabBar(), 2); }, {"exit Upper", "change 2"}, tabs, 2},
      {"press a button by its accessible action",
       [](TLeaveForm* f) { AccessiblePress(f->Act); },
       {"exit Upper", "click Act"},
       act,
       0},
      {"select a tab by its accessible action",
       [](TLeaveForm* f) { AccessiblePress(f->Tabs->TabBar(), 1); },
       {"exit Upper", "change 1"},
       tabs,
       1},
      {"select a tab by the program's tab bar",
       [](TLeaveForm* f) { f->Tabs->TabBar()->setCurrentIndex(2); },
       {"exit Upper", "change 2"},
       tabs,
       2},
      // The keys of the tab control, taken from anywhere in the window; the
      // previous tab from the first is the last.
      {"Ctrl+Tab",
       [](TLeaveForm* f) { QTest::keyClick(f->Upper, Qt::Key_Tab, Qt::ControlModifier); },
       {"exit Upper", "change 1"},
       tabs,
       1},
      {"Ctrl+PageDown",
       [](TLeaveForm* f) { QTest::keyClick(f->Upper, Qt::Key_PageDown, Qt::ControlModifier); },
       {"exit Upper", "change 1"},
       tabs,
       1},
      {"Ctrl+Shift+Tab",
       [](TLeaveForm* f) { QTest::keyClick(f->Upper, Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier); },
       {"exit Upper", "change 2"},
       tabs,
       2},
      {"Ctrl+Shift+Backtab (X11's Ctrl+Shift+Tab)",
       [](TLeaveForm* f) { QTest::keyClick(f->Upper, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier); },
       {"exit Upper", "change 2"},
       tabs,
       2},
      {"Ctrl+PageUp",
       [](TLeaveForm* f) { QTest::keyClick(f->Upper, Qt::Key_PageUp, Qt::ControlModifier); },
       {"exit Upper", "change 2"},
       tabs,
       2},
  };
  for (const Case& c : cases) {
    for (const char* state : {"fine", "bad", "both bad"}) {
      const bool bad = String(state) != "fine";
      for (int round = 0; round < (bad ? 5 : 1); ++round) {
        SCOPED_TRACE(String(c.what) + ", " + state + ", round " + IntToStr(round));
        form->Tabs->SetTabIndex(0);
        form->Upper->SetText(bad ? "bad" : "ok");
        form->Lower->SetText(String(state) == "both bad" ? "bad" : "ok");
        form->Upper->setFocus();
        Settle();
        form->Log.clear();
        script.Shown.clear();
        c.act(form.get());
        Settle();
        if (!bad) {
          EXPECT_EQ(form->Log, c.log);
          EXPECT_TRUE(script.Shown.empty());
          EXPECT_EQ(QApplication::focusWidget(), c.focus(form.get()));
          EXPECT_EQ(form->Tabs->TabIndex(), c.tab);
        } else {
          EXPECT_EQ(form->Log, std::vector<String>{"exit Upper"});
          ASSERT_EQ(script.Shown.size(), 1u);
          EXPECT_EQ(script.Shown[0].Text, "bad Upper");
          EXPECT_EQ(QApplication::focusWidget(), form->Upper);
          EXPECT_EQ(form->Tabs->TabIndex(), 0);
          EXPECT_FALSE(form->Act->isDown());
        }
      }
    }
  }
}

// The tab keys from outside any box (a button holds the focus): the tab
// changes, nothing is checked, the focus stays; hidden, the tab control
// takes no keys.
TEST_F(LeaveTest, TabKeysFromAButtonAndNotWhileHidden) {
  form->Act->setFocus();
  Settle();
  form->Log.clear();
  QTest::keyClick(form->Act, Qt::Key_Tab, Qt::ControlModifier);
  QTest::keyClick(form->Act, Qt::Key_PageDown, Qt::ControlModifier);
  QTest::keyClick(form->Act, Qt::Key_PageDown, Qt::ControlModifier);
  Settle();
  EXPECT_EQ(form->Log, (std::vector<String>{"change 1", "change 2", "change 0"}));
  EXPECT_EQ(QApplication::focusWidget(), form->Act);
  form->Tabs->SetVisible(false);
  form->Log.clear();
  QTest::keyClick(form->Act, Qt::Key_Tab, Qt::ControlModifier);
  Settle();
  EXPECT_TRUE(form->Log.empty());
  EXPECT_EQ(form->Tabs->TabIndex(), 0);
}

// The wheel over the tabs, a drop onto the other box and Return in the box
// do not leave it: no check, no change.
TEST_F(LeaveTest, WheelDropAndReturnLeaveNothing) {
  for (const char* upper : {"ok", "bad"}) {
    SCOPED_TRACE(upper);
    form->Upper->SetText(upper);
    form->Log.clear();
    WheelOver(form->Tabs->TabBar(), 1);
    WheelOver(form->Tabs->TabBar(), -1);
    WheelOver(form->Tabs->TabBar(), 2);
    EXPECT_EQ(form->Tabs->TabIndex(), 0);
    EXPECT_FALSE(DropTextOn(form->Lower, "300"));
    EXPECT_FALSE(DropTextOn(form->Upper, "300"));
    EXPECT_EQ(form->Lower->Text(), "ok");
    EXPECT_EQ(form->Upper->Text(), upper);
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) QTest::keyClick(form->Upper, key);
    Settle();
    EXPECT_TRUE(form->Log.empty());
    EXPECT_TRUE(script.Shown.empty());
    EXPECT_EQ(QApplication::focusWidget(), form->Upper);
  }
  // The tabs themselves still move by the arrow keys once they have the focus.
  form->Upper->SetText("ok");
  QTest::keyClick(form->Upper, Qt::Key_Backtab);
  QTest::keyClick(form->Tabs->TabBar(), Qt::Key_Right);
  ProcessEvents();
  EXPECT_EQ(form->Log, (std::vector<String>{"exit Upper", "change 1"}));
}

// The focused button is the default one: Return (and Enter) press it, as
// Space does; the other button is not pressed.
TEST_F(LeaveTest, ReturnAndSpacePressTheFocusedButton) {
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
    SCOPED_TRACE(key);
    form->Act->setFocus();
    ProcessEvents();
    form->Log.clear();
    QTest::keyClick(form->Act, key);
    ProcessEvents();
    EXPECT_EQ(form->Log, std::vector<String>{"click Act"});
  }
  // Tab moves the default along with the focus.
  PressTab();
  ASSERT_EQ(QApplication::focusWidget(), form->Other);
  form->Log.clear();
  QTest::keyClick(form->Other, Qt::Key_Return);
  ProcessEvents();
  EXPECT_EQ(form->Log, std::vector<String>{"click Other"});
}

}  // namespace

// A status bar docks at the bottom of its parent and spans its width at any
// size, whatever place or width it was given; the other controls stay where
// they were put. Not docked (alNone), it stays where it is put.
TEST(StatusBar, DocksAtTheBottomAtAnySize) {
  QWidget parent;
  parent.resize(411, 365);
  auto* bar = new TStatusBar(&parent);
  bar->AddPanel(500);
  bar->setGeometry(0, 346, 411, 19);
  auto* button = new TButton(&parent);
  button->setGeometry(264, 216, 129, 25);
  EXPECT_EQ(bar->Align(), alBottom);
  // (A hidden widget gets its resize events when it is shown.)
  parent.show();
  ProcessEvents();
  struct Case {
    int Width, Height;
  };
  for (const Case c : {Case{411, 365}, Case{800, 600}, Case{200, 100}, Case{1, 19}, Case{640, 480}}) {
    SCOPED_TRACE(::testing::Message() << c.Width << " x " << c.Height);
    parent.resize(c.Width, c.Height);
    EXPECT_EQ(bar->geometry(), QRect(0, c.Height - 19, c.Width, 19));
    EXPECT_EQ(button->geometry(), QRect(264, 216, 129, 25));
  }
  // A place or width given to the bar itself does not undock it.
  bar->setGeometry(10, 20, 50, 19);
  EXPECT_EQ(bar->geometry(), QRect(0, 480 - 19, 640, 19));
  bar->SetAlign(alNone);
  bar->setGeometry(10, 20, 50, 19);
  parent.resize(700, 500);
  EXPECT_EQ(bar->geometry(), QRect(10, 20, 50, 19));
  bar->SetAlign(alBottom);
  EXPECT_EQ(bar->geometry(), QRect(0, 500 - 19, 700, 19));
}

// A text longer than the panel loses its middle, so that both ends (a
// save's folder and its own name) stay in view; the whole text is what the
// panel says, as its text, its tooltip and its name on the accessibility
// bus, at any width; one that fits is shown whole.
TEST(StatusBar, ALongTextLosesItsMiddleAndStaysWholeForTheBus) {
  QWidget parent;
  parent.resize(411, 365);
  auto* bar = new TStatusBar(&parent);
  bar->AddPanel(500);
  parent.show();
  ProcessEvents();
  const String path =
      "/home/player/.local/share/Steam/steamapps/compatdata/1234567/pfx/drive_c/users/steamuser/"
      "Documents/KAVRO/SaveData/KAV01.SAV";
  bar->Panels[0].SetText(path);
  QLabel* label = bar->Panels[0].Label();
  for (int width : {411, 250, 700, 411}) {
    SCOPED_TRACE(width);
    parent.resize(width, 365);
    ProcessEvents();
    const QString shown = label->text();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("KAV01.SAV"))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("/home"))) << shown.toStdString();
    EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());
    EXPECT_EQ(bar->Panels[0].Text(), path);
    EXPECT_EQ(label->toolTip().toStdString(), path);
    QAccessibleInterface* acc = QAccessible::queryAccessibleInterface(label);
    ASSERT_NE(acc, nullptr);
    EXPECT_EQ(acc->text(QAccessible::Name).toStdString(), path);
  }
  bar->Panels[0].SetText("/home/KAV01.SAV");
  EXPECT_EQ(label->text(), QStringLiteral("/home/KAV01.SAV"));
  EXPECT_EQ(bar->Panels[0].Text(), "/home/KAV01.SAV");
}
