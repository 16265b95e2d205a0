// The modal guard: the windows behind a modal box, as a screen reader
// reaches them, and the names and roles it reads.
#include <QAccessible>
#include <QMessageBox>
#include <QTimer>
#include <vector>

#include <gtest/gtest.h>

#include "EventLoop.h"
#include "TestForm.h"

namespace {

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

}  // namespace
