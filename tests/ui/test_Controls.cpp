// The window layer: forms from layout tables, the edit box's exit event, the
// dispatcher, message boxes (scripted and real), the open dialog's filter and
// the help file format.
#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QMessageBox>
#include <QPointer>
#include <QTabBar>
#include <QTimer>
#include <memory>

#include "Controls.h"
#include "DialogScript.h"
#include "Dialogs.h"
#include "GuiHelpers.h"
#include "GuiTestMain.h"
#include "Help.h"
#include "Timer.h"

namespace {

// The table is a function-local static, so it is built once and the reference handed to TForm
// stays valid for every form made from it. Each Events entry pairs an event with a handler name,
// as in OnExit=Edit1Exit, and TTestForm has to bind that same name.
const TLayout& TestLayout() {
  static const TLayout layout{
      .Name = "TestForm",
      .Caption = "試験",
      .Left = 30,
      .Top = 40,
      .ClientWidth = 300,
      .ClientHeight = 200,
      .Position = poDesigned,
      .Controls =
          {
              {.Class = "TLabel", .Name = "Label1", .Left = 8, .Top = 8, .Width = 40, .Height = 15, .Text = "値",
               .FocusControl = "Edit1"},
              {.Class = "TEdit", .Name = "Edit1", .Left = 50, .Top = 8, .Width = 60, .Height = 23, .Text = "1",
               .TabOrder = 0, .Events = "OnExit=Edit1Exit"},
              {.Class = "TEdit", .Name = "Edit2", .Left = 50, .Top = 40, .Width = 60, .Height = 23, .TabOrder = 1},
              {.Class = "TButton", .Name = "Button1", .Left = 150, .Top = 8, .Width = 80, .Height = 25,
               .Text = "押す", .TabOrder = 2, .Events = "OnClick=Button1Click"},
          },
  };
  return layout;
}

// A form that records what happens to it in Log, in order. Each handler writes its entry before it
// calls the test's hook, so the entry is there even when the hook opens a message box or throws.
class TTestForm : public TForm {
 public:
  explicit TTestForm(TComponent* owner) : TForm(owner, TestLayout()) {
    // The names must match the right-hand sides of the Events entries in TestLayout. The hooks are
    // tested before the call because calling an empty std::function throws.
    BindEvents({{"Edit1Exit", [this](TObject*) { Log.push_back("exit"); if (OnExit) OnExit(); }},
                {"Button1Click", [this](TObject*) { Log.push_back("click"); if (OnClick) OnClick(); }}});
  }
  // This appends to Log, so it can only run once the whole object is constructed. Forms are
  // therefore made through TForm::Create, after which the tests find "create" in the log, and the
  // suffix would reveal a form that was already visible by then.
  void FormCreate() override { Log.push_back(isVisible() ? "create(shown)" : "create"); }
  void FormClose() override { Log.push_back("close"); }
  // These initialisers run after the TForm base has been constructed from the table and before the
  // constructor body, so the lookups need the controls to exist by then. The names must match the
  // table, and the pointers are good only as long as the form lives.
  TEdit* Edit1 = Find<TEdit>("Edit1");
  TEdit* Edit2 = Find<TEdit>("Edit2");
  TButton* Button1 = Find<TButton>("Button1");
  std::vector<String> Log;
  std::function<void()> OnExit, OnClick;
};

class ControlsTest : public ::testing::Test {
 protected:
  // The keyboard focus only takes effect in an active window, so the wait comes before setFocus.
  // The log is cleared last, which drops "create" and leaves each test to start with Edit1 focused
  // and an empty log. A failed ASSERT here makes the test body be skipped, but TearDown still
  // runs.
  void SetUp() override {
    form = TForm::Create<TTestForm>(nullptr);
    form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    form->Edit1->setFocus();
    ProcessEvents();
    form->Log.clear();
  }
  // TearDown runs before the fixture's members are destroyed, so the script is still there to
  // answer a box that might open while the form goes away. Deleting is harmless if SetUp never got
  // as far as creating the form.
  void TearDown() override { delete form; }
  int Exits() { return static_cast<int>(std::count(form->Log.begin(), form->Log.end(), "exit")); }

  TDialogScript script;
  TTestForm* form = nullptr;
};

// Label1 names Edit1 as its FocusControl although Edit1 comes later in the table, so that link has
// to be resolved after the later control exists. The last check follows the tab order: Edit1 has 0
// and Edit2 has 1.
TEST_F(ControlsTest, FormFromTheLayoutTable) {
  EXPECT_EQ(form->Caption(), "試験");
  EXPECT_EQ(form->ClientWidth(), 300);
  EXPECT_EQ(form->ClientHeight(), 200);
  EXPECT_EQ(form->Edit1->geometry(), QRect(50, 8, 60, 23));
  EXPECT_EQ(form->Edit1->Text(), "1");
  EXPECT_EQ(form->Button1->Caption(), "押す");
  EXPECT_EQ(form->Find<TLabel>("Label1")->buddy(), form->Edit1);
  EXPECT_EQ(form->Edit1->nextInFocusChain(), form->Edit2);
}

// The bounds are set while the form is still hidden and must survive Show. Close hides the form
// without destroying it, which is why the same object can be shown again afterwards and is deleted
// by hand at the end.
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
  f->Show();
  QRect screen = f->screen()->availableGeometry();
  // The tolerance of 1 absorbs integer rounding: half the width is an integer division, and
  // QRect::center rounds too, so an area 1920 wide starting at 0 has its centre at 959, not 960.
  EXPECT_NEAR(f->Left() + f->Width() / 2, screen.center().x(), 1);
  EXPECT_NEAR(f->Top() + f->Height() / 2, screen.center().y(), 1);
  delete f;
}

TEST(FormLifeTest, ShowModalReturnsWhenClosed) {
  TTestForm* f = TForm::Create<TTestForm>(nullptr);
  // The timer must be armed before ShowModal, which does not return until the form is closed.
  // ModalResult is set before Close because it is the value ShowModal hands back. Passing f as the
  // context drops the call if the form is gone first.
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
  // A QPointer turns null when its object is destroyed, so the check after the owner's deletion
  // never touches freed memory.
  QPointer<TTestForm> owned = TForm::Create<TTestForm>(owner);
  delete owner;
  EXPECT_TRUE(owned.isNull());
}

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

// Qt takes the focus away from a widget that is hidden or disabled, much as it does when the user
// moves on, and the exit event must tell the two apart. The box is shown and focused again in
// between so that disabling also starts from a focused box.
TEST_F(ControlsTest, NoExitWhenTheProgramHidesOrDisablesTheBox) {
  form->Edit1->SetVisible(false);
  ProcessEvents();
  form->Edit1->SetVisible(true);
  form->Edit1->setFocus();
  form->Edit1->SetEnabled(false);
  ProcessEvents();
  EXPECT_EQ(Exits(), 0);
}

// Activating another window also sends the box a focus-out event. That must not count as leaving,
// and the box must have the focus again when its own window comes back.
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

// A message shown during the exit event cancels the click that caused it: the button must not stay
// pressed and the focus goes back to the box. The log is not cleared between the clicks, so the
// second one, with the hook removed, adds "exit" and "click" to the first "exit".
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

// Both the program's own exception type and a plain std::exception thrown by a handler must end as
// a message box instead of leaving the event loop. The script records the boxes, and the count is
// asserted before the entries are indexed.
TEST_F(ControlsTest, DispatcherShowsErrorsAndGoesOn) {
  form->OnClick = [] { throw EConvertError("q"); };
  Click(form->Button1);
  form->OnClick = [] { throw std::runtime_error("boom"); };
  Click(form->Button1);
  ASSERT_EQ(script.Shown.size(), 2u);
  EXPECT_EQ(script.Shown[0].Text, "'q' は整数ではありません");
  EXPECT_EQ(script.Shown[0].Flags, MB_ICONSTOP);
  EXPECT_EQ(script.Shown[1].Text, "boom");
  form->OnClick = nullptr;
  Click(form->Button1);
  EXPECT_EQ(form->Log.back(), "click");
}

TEST_F(ControlsTest, UndoMessageUndoesTheLastEdit) {
  TypeInto(form->Edit2, "42");
  EXPECT_EQ(SendMessageA(form->Edit2->Handle(), EM_UNDO, 0, 0), 1);
  // Only a change is required here, since the test does not fix how much of the typing one undo
  // takes back.
  EXPECT_NE(form->Edit2->Text(), "42");
  form->Edit2->SetText("7");  // setting the text empties the undo buffer
  SendMessageA(form->Edit2->Handle(), EM_UNDO, 0, 0);
  EXPECT_EQ(form->Edit2->Text(), "7");
  // The address of the script stands for a handle that belongs to no edit box, and the answer must
  // be 0 where a real box gave 1.
  EXPECT_EQ(SendMessageA(reinterpret_cast<HWND>(&script), EM_UNDO, 0, 0), 0);
}

// Without a queued answer the script picks the box's default button: Yes for MB_YESNO, No once
// MB_DEFBUTTON2 is added, OK for MB_OK. A queued answer overrides that. Four boxes and one
// ShowMessage make five entries, so the ShowMessage is at index 4.
TEST(MessageBoxTest, ScriptedAnswersAndDefaults) {
  TDialogScript script;
  EXPECT_EQ(Application->MessageBox("a", "b", MB_YESNO), IDYES);
  EXPECT_EQ(Application->MessageBox("a", "b", MB_YESNO | MB_DEFBUTTON2), IDNO);
  EXPECT_EQ(Application->MessageBox("a", "b", MB_OK), IDOK);
  script.Answer(IDNO);
  EXPECT_EQ(Application->MessageBox("a", "b", MB_YESNO | MB_ICONQUESTION), IDNO);
  ShowMessage("こんにちは");
  ASSERT_EQ(script.Shown.size(), 5u);
  EXPECT_EQ(script.Shown[4].Caption, Application->Title);
  EXPECT_EQ(Application->Title, "test_Controls");
}

TEST(MessageBoxTest, RealBoxSpeaksJapanese) {
  QStringList texts;
  QString title;
  // No script exists in this test, so MessageBox opens a real modal box and blocks. The timer,
  // armed beforehand, fires inside the box's own event loop, reads the texts and clicks No to let
  // the call return. Ampersands are removed because Qt uses them in labels to mark the shortcut
  // letter.
  QTimer::singleShot(20, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    title = box->windowTitle();
    for (QAbstractButton* b : box->buttons()) texts << b->text().remove('&');
    box->button(QMessageBox::No)->click();
  });
  EXPECT_EQ(Application->MessageBox("終了しますか", "終了", MB_YESNO | MB_ICONQUESTION), IDNO);
  EXPECT_EQ(title.toStdString(), "終了");
  EXPECT_TRUE(texts.join(' ').contains(QStringLiteral("はい"))) << texts.join(' ').toStdString();
  EXPECT_TRUE(texts.join(' ').contains(QStringLiteral("いいえ")));
}

// The filter string alternates description and pattern, separated by bars. Each pair becomes one
// Qt filter, with the semicolons between patterns turned into spaces, so two pairs give a list of
// two.
TEST(OpenDialogTest, FilterAndScript) {
  EXPECT_EQ(TOpenDialog::QtFilters("セーブデータ（KAV*.SAV）|kav*.sav"),
            QStringList{QStringLiteral("セーブデータ（KAV*.SAV） (kav*.sav)")});
  EXPECT_EQ(TOpenDialog::QtFilters("A|*.a;*.b|B|*.c"),
            (QStringList{QStringLiteral("A (*.a *.b)"), QStringLiteral("B (*.c)")}));
  TDialogScript script;
  TOpenDialog dlg(nullptr);
  dlg.FileName = "old";
  // Scripted dialog results are used up in the order they were queued: the first Execute is the
  // cancelled one and must leave FileName at "old", the second delivers the path.
  script.CancelDialog();
  script.ChooseFile("/x/KAV01.SAV");
  EXPECT_FALSE(dlg.Execute());
  EXPECT_EQ(dlg.FileName, "old");
  EXPECT_TRUE(dlg.Execute());
  EXPECT_EQ(dlg.FileName, "/x/KAV01.SAV");
}

// The header line is mandatory, and a topic whose number is not numeric rejects the whole text
// instead of being skipped. Comment lines are left out, and the blank line before the next topic
// does not become part of the text.
TEST(HelpTest, FormatAndTheShippedFile) {
  auto t = ParseHelp("KAVRO-HELP 1\n# note\n@topic 1 使い方\n一行目\n\n@topic 7 other\nx\n");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->at(1).Title, "使い方");
  EXPECT_EQ(t->at(1).Text, "一行目");
  EXPECT_EQ(t->at(7).Text, "x");
  EXPECT_FALSE(ParseHelp("not help\n"));
  EXPECT_FALSE(ParseHelp("KAVRO-HELP 1\n@topic x y\n"));

  QFile f(KAVRO_SOURCE_DIR "/resources/kavro.HLP");
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  auto shipped = ParseHelp(f.readAll().toStdString());
  ASSERT_TRUE(shipped);
  ASSERT_TRUE(shipped->count(1));
  EXPECT_NE(shipped->at(1).Text.find("ファイル読み込み"), String::npos);

  TDialogScript script;
  // Only the missing topic may open a box. The single entry in Shown covers both calls, so it also
  // proves that topic 1 was displayed without a message.
  EXPECT_TRUE(ShowHelpTopic(KAVRO_SOURCE_DIR "/resources/kavro.HLP", 1));
  EXPECT_FALSE(ShowHelpTopic(KAVRO_SOURCE_DIR "/resources/kavro.HLP", 99));
  ASSERT_EQ(script.Shown.size(), 1u);
  EXPECT_NE(script.Shown[0].Text.find("トピック 99"), String::npos);
}

// Images, multi-line text boxes and timers from a layout table.
const TLayout& PictureLayout() {
  // Logo is given 10 by 10 on purpose, so that AutoSize has something to override. Blank names no
  // picture. The timer needs no position, and its Value is the interval in milliseconds.
  static const TLayout layout{
      .Name = "PictureForm",
      .Caption = "絵",
      .Left = 0,
      .Top = 0,
      .ClientWidth = 200,
      .ClientHeight = 120,
      .Controls =
          {
              {.Class = "TImage", .Name = "Logo", .Left = 4, .Top = 4, .Width = 10, .Height = 10,
               .Picture = ":/aboutlogo.bmp", .AutoSize = true},
              {.Class = "TImage", .Name = "Blank", .Left = 50, .Top = 4, .Width = 40, .Height = 30},
              {.Class = "TMemo", .Name = "Memo1", .Left = 4, .Top = 50, .Width = 100, .Height = 40,
               .Text = "a\n\nb\n"},
              {.Class = "TTimer", .Name = "Timer1", .Events = "OnTimer=Tick", .Value = 10, .Enabled = false},
          },
  };
  return layout;
}

// The handler stores the sender, not just a count, so the test can check that the event names the
// timer that fired.
class TPictureForm : public TForm {
 public:
  explicit TPictureForm(TComponent* owner) : TForm(owner, PictureLayout()) {
    BindEvents({{"Tick", [this](TObject* s) { Senders.push_back(s); }}});
  }
  TImage* Logo = Find<TImage>("Logo");
  TImage* Blank = Find<TImage>("Blank");
  TMemo* Memo1 = Find<TMemo>("Memo1");
  TTimer* Timer1 = Find<TTimer>("Timer1");
  std::vector<TObject*> Senders;
};

TEST(LayoutControls, ImagesMemosAndTimers) {
  std::unique_ptr<TPictureForm> f(TForm::Create<TPictureForm>(nullptr));
  // AutoSize: the picture's size wins over the table's.
  EXPECT_EQ(f->Logo->geometry(), QRect(4, 4, 32, 32));
  // No picture: the canvas is a blank one of the control's size.
  EXPECT_TRUE(f->Blank->Picture()->Empty());
  EXPECT_EQ(f->Blank->Canvas()->Width(), 40);
  EXPECT_EQ(f->Blank->Canvas()->Height(), 30);
  EXPECT_EQ(f->Blank->Canvas()->Pixel(0, 0), clWhite);
  EXPECT_THROW(f->Blank->Picture()->LoadFromFile(":/no-such-picture.bmp"), EFOpenError);

  // n separators are n + 1 lines, empty ones included.
  ASSERT_EQ(f->Memo1->Lines.Count(), 4);
  // The text "a\n\nb\n" has three separators and so four lines; the last one is empty because the
  // text ends with a separator.
  EXPECT_EQ(f->Memo1->Lines[0], "a");
  EXPECT_EQ(f->Memo1->Lines[1], "");
  EXPECT_EQ(f->Memo1->Lines[2], "b");
  EXPECT_EQ(f->Memo1->Lines[3], "");
  EXPECT_THROW(f->Memo1->Lines[-1], Exception);
  // Empty text is the exception to the n + 1 rule: it has no separators, yet it counts as no
  // lines, not as one empty line.
  f->Memo1->Lines.SetText("");
  EXPECT_EQ(f->Memo1->Lines.Count(), 0);

  // The timer: owned by the form, disabled at design, its event bound.
  EXPECT_EQ(f->Timer1->Owner(), f.get());
  EXPECT_FALSE(f->Timer1->Enabled());
  EXPECT_EQ(f->Timer1->Interval(), 10u);
  f->Timer1->SetEnabled(true);
  // A wait of 80 ms leaves room for several ticks of 10 ms, but only one is required, so a slow
  // machine does not fail the test.
  QTest::qWait(80);
  ASSERT_FALSE(f->Senders.empty());
  EXPECT_EQ(f->Senders[0], f->Timer1);
}

// ------------------------------------------------ leaving a box, keys, drops
//
// Two checked boxes on a tab control and two buttons. A box's check shows a
// message when the box reads "bad".

const TLayout& LeaveLayout() {
  // Tab orders count within each parent: Upper and Lower have 0 and 1 inside Tabs, while Tabs, Act
  // and Other have 0, 1 and 2 on the form. The lines of the tab control's Text are its tabs, with
  // indexes 0 to 2.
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
  return layout;
}

class TLeaveForm : public TForm {
 public:
  explicit TLeaveForm(TComponent* owner) : TForm(owner, LeaveLayout()) {
    BindEvents({{"BoxExit",
                 [this](TObject* s) {
                   // Both boxes share this handler, so the sender tells which one was left. The
                   // cast holds as long as only TEdit controls name BoxExit in the table.
                   auto* box = static_cast<TEdit*>(s);
                   Log.push_back("exit " + box->Name());
                   // The message itself is what refuses the move. The handler returns nothing, and
                   // the window layer has to keep the focus and drop the pending action because a
                   // box was shown during the exit.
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
  // An ASSERT returns only from this helper, not from the calling test. The pointer is checked
  // again after the child lookup because an index without a child gives null.
  ASSERT_NE(iface, nullptr);
  if (child >= 0) iface = iface->child(child);
  ASSERT_NE(iface, nullptr);
  ASSERT_NE(iface->actionInterface(), nullptr);
  iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  QTest::qWait(150);  // a button's press shows for 100 ms before it clicks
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
  // Waiting a little before draining the queue lets delayed work run too, so a late second check
  // or message would still be counted.
  void Settle() {
    QTest::qWait(5);
    ProcessEvents();
  }

  // Members are destroyed in reverse order, so the form goes first and the script outlives it.
  // Keep the two in this order.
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
    std::vector<String> log;  // with Upper fine
    QWidget* (*focus)(TLeaveForm*);  // with Upper fine; Upper keeps it otherwise
    int tab;                      // with Upper fine
  };
  // The return type is spelled out because the lambdas would otherwise return TEdit* or TButton*
  // and not convert to the function pointer in Case. For the tabs, the widget that takes the focus
  // is the inner tab bar, not the tab control.
  auto lower = [](TLeaveForm* f) -> QWidget* { return f->Lower; };
  auto tabs = [](TLeaveForm* f) -> QWidget* { return f->Tabs->TabBar(); };
  auto act = [](TLeaveForm* f) -> QWidget* { return f->Act; };
  const std::vector<Case> cases = {
      {"Tab", [](TLeaveForm*) { PressTab(); }, {"exit Upper"}, lower, 0},
      {"Backtab", [](TLeaveForm* f) { QTest::keyClick(f->Upper, Qt::Key_Backtab); }, {"exit Upper"},
       tabs, 0},
      {"click the other box", [](TLeaveForm* f) { Click(f->Lower); }, {"exit Upper"}, lower,
       0},
      {"click a button", [](TLeaveForm* f) { Click(f->Act); }, {"exit Upper", "click Act"},
       act, 0},
      {"click a tab", [](TLeaveForm* f) { ClickTab(f->Tabs->TabBar(), 2); }, {"exit Upper", "change 2"},
       tabs, 2},
      {"press a button by its accessible action", [](TLeaveForm* f) { AccessiblePress(f->Act); },
       {"exit Upper", "click Act"}, act, 0},
      {"select a tab by its accessible action", [](TLeaveForm* f) { AccessiblePress(f->Tabs->TabBar(), 1); },
       {"exit Upper", "change 1"}, tabs, 1},
      {"select a tab by the program's tab bar", [](TLeaveForm* f) { f->Tabs->TabBar()->setCurrentIndex(2); },
       {"exit Upper", "change 2"}, tabs, 2},
  };
  for (const Case& c : cases) {
    for (const char* state : {"fine", "bad", "both bad"}) {
      const bool bad = String(state) != "fine";
      // The refused moves are repeated five times, since state left over from one refusal would
      // only show in the next attempt. Eight ways out with 1 + 5 + 5 rounds make 88 runs.
      for (int round = 0; round < (bad ? 5 : 1); ++round) {
        SCOPED_TRACE(String(c.what) + ", " + state + ", round " + IntToStr(round));
        // Everything is put back first and the records are cleared only after Settle, because the
        // reset itself can move the focus or change the tab and leave entries in the log.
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
          // The expectations for a bad box are the same whichever way out was tried. When both are
          // bad, an "exit Lower" entry would show that the focus had reached Lower and been sent
          // back.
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

// The wheel over the tabs, a drop onto the other box and Return in the box
// do not leave it: no check, no change.
TEST_F(LeaveTest, WheelDropAndReturnLeaveNothing) {
  for (const char* upper : {"ok", "bad"}) {
    SCOPED_TRACE(upper);
    form->Upper->SetText(upper);
    form->Log.clear();
    // The wheel turns both ways because tab 0 is at the end of the row and one direction could not
    // move it anyway. A bar that did react could still end at 0 again, so the empty log below is
    // what proves that no tab changed on the way.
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
    // In the first pass the focus comes from Upper, whose exit is logged, so the log is cleared
    // after the move and before the key.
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

TEST(HelpViewerTest, EscapeClosesIt) {
  ASSERT_TRUE(ShowHelpTopic(KAVRO_SOURCE_DIR "/resources/kavro.HLP", 1));
  // ShowHelpTopic returns only success or failure, so the viewer is looked up among the top-level
  // windows by the end of its title. The QPointer lets the last check cope with a viewer that
  // Escape has deleted.
  QPointer<QWidget> viewer;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle().endsWith(QStringLiteral(" - ヘルプ"))) viewer = w;
  ASSERT_TRUE(viewer);
  viewer->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(viewer));
  QWidget* focus = QApplication::focusWidget();
  ASSERT_NE(focus, nullptr);
  QTest::keyClick(focus, Qt::Key_Escape);
  // Qt does not carry out deleteLater from an ordinary processEvents call at this level, so the
  // pending deletions are sent explicitly. A viewer that is merely hidden is accepted as well.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ProcessEvents();
  EXPECT_TRUE(viewer.isNull() || !viewer->isVisible());
}

}  // namespace
