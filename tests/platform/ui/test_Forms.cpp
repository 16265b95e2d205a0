// Forms and the application object: creation, outer bounds, centring, the
// modal loop, ownership; message boxes, scripted and real.
#include <QAbstractButton>
#include <QAccessible>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "EventLoop.h"
#include "TestForm.h"

namespace {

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
  EXPECT_NEAR(f->Left() + f->Width() / 2, screen.center().x(), 1);
  EXPECT_NEAR(f->Top() + f->Height() / 2, screen.center().y(), 1);
  delete f;
}

TEST(FormLifeTest, ShowModalReturnsWhenClosed) {
  TTestForm* f = TForm::Create<TTestForm>(nullptr);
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
  QPointer<TTestForm> owned = TForm::Create<TTestForm>(owner);
  delete owner;
  EXPECT_TRUE(owned.isNull());
}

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
  EXPECT_EQ(Application->Title, "kavro");
}

TEST(MessageBoxTest, RealBoxSpeaksJapanese) {
  QStringList texts;
  QString title;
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

// A window behind a modal box, as a screen reader reaches it: every
// control of it reads not enabled and refuses what the reader does to it,
// nothing about it changes, and after the box it is exactly as before.
const TLayout& GuardedLayout() {
  // clang-format off
  static const TLayout layout{
      .Name = "GuardedForm",
      .Caption = "後ろ",
      .Left = 30,
      .Top = 40,
      .ClientWidth = 320,
      .ClientHeight = 240,
      .Position = poDesigned,
      .Controls =
          {
              {.Class = "TTabControl", .Name = "TabControl1", .Left = 8, .Top = 8, .Width = 150, .Height = 120,
               .Text = "甲\n乙", .TabOrder = 0},
              {.Class = "TEdit", .Name = "Edit1", .Parent = "TabControl1", .Left = 20, .Top = 40, .Width = 60,
               .Height = 23, .Text = "1", .TabOrder = 0},
              {.Class = "TButton", .Name = "Button1", .Left = 200, .Top = 8, .Width = 80, .Height = 25,
               .Text = "押す", .TabOrder = 1, .Events = "OnClick=Button1Click"},
              {.Class = "TButton", .Name = "Button2", .Left = 200, .Top = 48, .Width = 80, .Height = 25,
               .Text = "書く", .TabOrder = 2, .Events = "OnClick=Button1Click", .Enabled = false},
              {.Class = "TPanel", .Name = "Panel1", .Left = 8, .Top = 140, .Width = 150, .Height = 33,
               .TabOrder = 3},
              {.Class = "TLabel", .Name = "Label1", .Parent = "Panel1", .Left = 8, .Top = 8, .Width = 17,
               .Height = 15, .Text = "技", .FocusControl = "Edit2"},
              {.Class = "TEdit", .Name = "Edit2", .Parent = "Panel1", .Left = 60, .Top = 5, .Width = 49,
               .Height = 23, .Text = "0", .TabOrder = 0},
              {.Class = "TStatusBar", .Name = "StatusBar1", .Left = 0, .Top = 221, .Width = 320, .Height = 19,
               .Value = 300},
          },
  };
  // clang-format on
  return layout;
}

const TLayout& BoxLayout() {
  static const TLayout layout{.Name = "BoxForm",
                              .Caption = "箱",
                              .Left = 0,
                              .Top = 0,
                              .ClientWidth = 200,
                              .ClientHeight = 100,
                              .Position = poScreenCenter,
                              .BorderStyle = bsDialog,
                              .Controls = {{.Class = "TButton",
                                            .Name = "Button1",
                                            .Left = 60,
                                            .Top = 60,
                                            .Width = 80,
                                            .Height = 25,
                                            .Text = "OK",
                                            .TabOrder = 0}}};
  return layout;
}

class TGuardedForm : public TForm {
 public:
  explicit TGuardedForm(TComponent* owner) : TForm(owner, GuardedLayout()) {
    BindEvents({{"Button1Click", [this](TObject*) { ++Clicks; }}});
  }
  TTabControl* Tabs = Find<TTabControl>("TabControl1");
  TEdit* Edit1 = Find<TEdit>("Edit1");
  TEdit* Edit2 = Find<TEdit>("Edit2");
  TButton* Button1 = Find<TButton>("Button1");
  TButton* Button2 = Find<TButton>("Button2");
  TPanel* Panel1 = Find<TPanel>("Panel1");
  TStatusBar* StatusBar1 = Find<TStatusBar>("StatusBar1");
  int Clicks = 0;
};

class TBoxForm : public TForm {
 public:
  explicit TBoxForm(TComponent* owner) : TForm(owner, BoxLayout()) {}
};

QAccessibleInterface* Acc(QObject* o) { return QAccessible::queryAccessibleInterface(o); }
bool Disabled(QObject* o) { return Acc(o)->state().disabled; }

// What a screen reader would do to each control of the window; afterwards
// the window must read as it did.
void TryEverything(TGuardedForm* f) {
  Acc(f->Button1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  Acc(f->Button1)->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
  Acc(f->Edit2)->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
  Acc(f->Edit1)->editableTextInterface()->replaceText(0, 1, QStringLiteral("55"));
  Acc(f->Edit1)->editableTextInterface()->insertText(0, QStringLiteral("9"));
  Acc(f->Edit1)->editableTextInterface()->deleteText(0, 1);
  Acc(f->Edit1)->setText(QAccessible::Value, QStringLiteral("77"));
  Acc(f->Edit1)->textInterface()->setSelection(0, 0, 1);
  QAccessibleInterface* tab = Acc(f->Tabs->TabBar())->child(1);
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(tab->role(), QAccessible::PageTab);
  if (tab->actionInterface()) tab->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  // A press that got through would click once the button has shown it held down.
  EXPECT_TRUE(QTest::qWaitFor([f] { return !f->Button1->isDown(); }, 10'000));
  DeliverPending();
}

TEST(ModalGuardTest, WindowsBehindAModalBoxAreDisabledForEveryWayIn) {
  TDialogScript none;  // no scripted boxes: real ones
  auto* f = TForm::Create<TGuardedForm>(nullptr);
  f->Show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(f));
  f->Edit1->setFocus();
  ProcessEvents();
  const std::vector<QObject*> controls = {f,        f->Tabs,    f->Tabs->TabBar(), f->Edit1,
                                          f->Edit2, f->Button1, f->Panel1,         f->StatusBar1};
  for (QObject* o : controls) EXPECT_EQ(Disabled(o), o == f->Button2) << o->objectName().toStdString();
  EXPECT_TRUE(Disabled(f->Button2)) << "disabled by design";
  // Drawn as before: no widget is disabled, which is what Qt greys.
  auto enabledness = [f] {
    std::vector<bool> e{f->isEnabled()};
    for (const QWidget* w : f->findChildren<QWidget*>()) e.push_back(w->isEnabled());
    return e;
  };
  const std::vector<bool> enabledBefore = enabledness();

  // A message box, and over a modal form, Qt's own box.
  bool checkedBox = false, checkedNested = false;
  auto* box = TForm::Create<TBoxForm>(f);
  QTimer::singleShot(50, [&] {
    for (QObject* o : controls) EXPECT_TRUE(Disabled(o)) << o->objectName().toStdString();
    EXPECT_FALSE(Disabled(box->Find<TButton>("Button1"))) << "the box itself is not";
    EXPECT_TRUE(Acc(f->Button1)->actionInterface()->actionNames().isEmpty());
    TryEverything(f);
    EXPECT_EQ(f->Clicks, 0);
    EXPECT_EQ(f->Edit1->text().toStdString(), "1");
    EXPECT_EQ(f->Tabs->TabIndex(), 0);
    EXPECT_EQ(f->focusWidget(), f->Edit1);
    EXPECT_EQ(enabledness(), enabledBefore) << "drawn greyed";
    QTimer::singleShot(50, [&] {
      auto* inner = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(inner, nullptr);
      EXPECT_TRUE(Disabled(box->Find<TButton>("Button1"))) << "the form under Qt's box";
      EXPECT_TRUE(Disabled(f->Button1));
      EXPECT_FALSE(Disabled(inner));
      Acc(box->Find<TButton>("Button1"))->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
      checkedNested = true;
      // Its own button works through the same interfaces.
      QAccessibleInterface* ok = Acc(inner->button(QMessageBox::Ok));
      ok->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    });
    QMessageBox::information(box, QStringLiteral("箱"), QStringLiteral("中"));
    EXPECT_FALSE(Disabled(box->Find<TButton>("Button1")));
    EXPECT_TRUE(Disabled(f->Button1));
    checkedBox = true;
    box->Close();
  });
  box->ShowModal();
  EXPECT_TRUE(checkedBox);
  EXPECT_TRUE(checkedNested);
  delete box;
  ProcessEvents();

  // After it, every control as enabled as before, and working again.
  for (QObject* o : controls) EXPECT_FALSE(Disabled(o)) << o->objectName().toStdString();
  EXPECT_TRUE(Disabled(f->Button2));
  EXPECT_EQ(f->focusWidget(), f->Edit1);
  TryEverything(f);
  EXPECT_EQ(f->Clicks, 1);
  EXPECT_EQ(f->Tabs->TabIndex(), 1);
  EXPECT_EQ(f->Edit1->text().toStdString(), "77");
  delete f;
}

// Roles and names a screen reader announces: a dialog as a dialog, the
// other forms as windows, the containers without a caption by what they
// hold; what is drawn does not change.
TEST(ModalGuardTest, DialogsAndContainersAnnounceThemselves) {
  auto* f = TForm::Create<TGuardedForm>(nullptr);
  auto* box = TForm::Create<TBoxForm>(f);
  f->StatusBar1->Panels[0].SetText("KAV01.SAV");
  EXPECT_EQ(Acc(f)->role(), QAccessible::Window);
  EXPECT_EQ(Acc(box)->role(), QAccessible::Dialog);
  EXPECT_EQ(Acc(box)->text(QAccessible::Name).toStdString(), "箱");
  EXPECT_EQ(Acc(f->Tabs)->text(QAccessible::Name).toStdString(), "甲");
  f->Tabs->SetTabIndex(1);
  EXPECT_EQ(Acc(f->Tabs)->text(QAccessible::Name).toStdString(), "乙");
  EXPECT_EQ(Acc(f->Tabs)->role(), QAccessible::Pane);
  EXPECT_EQ(Acc(f->Panel1)->text(QAccessible::Name).toStdString(), "技");
  EXPECT_EQ(Acc(f->StatusBar1)->text(QAccessible::Name).toStdString(), "KAV01.SAV");
  EXPECT_EQ(Acc(f->Button1)->text(QAccessible::Name).toStdString(), "押す") << "Qt's own names stay";
  EXPECT_EQ(Acc(f->Edit2)->text(QAccessible::Name).toStdString(), "技");
  delete f;
}

// Every kind of box, with each default button asked for: the box shown
// offers the buttons of the table, answers Enter with its default and Escape
// with its escape, and the scripted user answers the same.
TEST(MessageBoxTest, ShownAndScriptedBoxesAnswerAlike) {
  const std::map<QMessageBox::StandardButton, int> ids = {
      {QMessageBox::Ok, IDOK},       {QMessageBox::Cancel, IDCANCEL}, {QMessageBox::Abort, IDABORT},
      {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}, {QMessageBox::Yes, IDYES},
      {QMessageBox::No, IDNO}};
  for (int type : {MB_OK, MB_OKCANCEL, MB_ABORTRETRYIGNORE, MB_YESNOCANCEL, MB_YESNO, MB_RETRYCANCEL, 0x0F}) {
    for (int def : {MB_DEFBUTTON1, MB_DEFBUTTON2, MB_DEFBUTTON3}) {
      const int flags = type | def;
      SCOPED_TRACE(flags);
      const TMessageBoxButtons kind = MessageBoxButtons(flags);
      std::set<int> offered;
      for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        offered.clear();
        QTimer::singleShot(0, [&] {
          auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
          ASSERT_NE(box, nullptr);
          for (QAbstractButton* b : box->buttons()) offered.insert(ids.at(box->standardButton(b)));
          QTest::keyClick(box, key);
        });
        EXPECT_EQ(Application->MessageBox("a", "b", flags), key == Qt::Key_Return ? kind.Default : kind.Escape);
      }
      EXPECT_EQ(offered, std::set<int>(kind.Ids, kind.Ids + kind.Count));
      TDialogScript script;
      EXPECT_EQ(Application->MessageBox("a", "b", flags), kind.Default);
      script.PressEscape();
      EXPECT_EQ(Application->MessageBox("a", "b", flags), kind.Escape);
    }
  }
  EXPECT_EQ(MessageBoxButtons(MB_YESNO | MB_DEFBUTTON2).Default, IDNO);
  EXPECT_EQ(MessageBoxButtons(MB_YESNO | MB_DEFBUTTON3).Default, IDYES);
  EXPECT_EQ(MessageBoxButtons(MB_YESNO).Escape, IDNO);
  EXPECT_EQ(MessageBoxButtons(MB_ABORTRETRYIGNORE).Escape, IDABORT);
}

// A dialog laid out larger than the screen, or given a size beyond it, or
// placed across its edge, is shown no larger than the screen's free area
// and wholly on it (the offscreen screen has no frames). Its owner is the
// main window, or none.
TEST(DialogFitTest, EveryDialogFitsTheScreenAndLiesOnIt) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  struct Case {
    const char* what;
    QSize minimum, size;
    QPoint at;
  };
  const Case cases[] = {
      {"laid out larger", {area.width() + 200, area.height() + 100}, {}, {}},
      {"sized larger", {}, {area.width() * 2, area.height() * 2}, {}},
      {"across the right bottom corner", {}, {300, 200}, {area.right() - 100, area.bottom() - 50}},
      {"fits where it is", {}, {300, 200}, {10, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* inside = new QLabel(QStringLiteral("中身"));
    if (!c.minimum.isEmpty()) inside->setMinimumSize(c.minimum);
    layout->addWidget(inside);
    if (!c.size.isEmpty()) dialog.resize(c.size);
    if (!c.at.isNull()) dialog.move(c.at);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Fitted again once its frame is known (the offscreen one: 2 pixels).
    (void)QTest::qWaitFor([&] { return area.contains(dialog.frameGeometry()); }, 2000);
    const QRect shown = dialog.frameGeometry();
    EXPECT_TRUE(area.contains(shown)) << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
    if (c.minimum.isEmpty() && c.size.width() <= area.width()) {
      EXPECT_EQ(dialog.size(), c.size);
    }
    if (QString(c.what) == "fits where it is") {
      EXPECT_EQ(shown.topLeft(), c.at);
    }
  }
}

}  // namespace
