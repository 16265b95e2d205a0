// The test window of the window layer's tests: two boxes (the first with an
// exit check), a button and a label from a layout table, shown and focused on
// the first box by the fixture.
#pragma once

#include <QTest>
#include <algorithm>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "Controls.h"
#include "DialogScript.h"
#include "Forms.h"
#include "GuiHelpers.h"

namespace {

// The static is built on the first call and shared by later forms. Its control names and the
// handler names in Events are matched as text, so a rename here must be repeated in TTestForm.
const TLayout& TestLayout() {
  // clang-format off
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
  // clang-format on
  return layout;
}

class TTestForm : public TForm {
 public:
  // The Find initializers below run after TForm's constructor and before this body, so the
  // controls must exist once the base is built.
  explicit TTestForm(TComponent* owner) : TForm(owner, TestLayout()) {
    BindEvents({{"Edit1Exit",
                 [this](TObject*) {
                   Log.push_back("exit");
                   // The entry is logged before the hook runs, so it stays even if the hook shows
                   // a message. An empty std::function would throw when called, hence the test.
                   if (OnExit) OnExit();
                 }},
                {"Button1Click", [this](TObject*) {
                   Log.push_back("click");
                   if (OnClick) OnClick();
                 }}});
  }
  // A virtual call from TForm's constructor would not reach this override, so the entry needs a
  // call made after construction.
  void FormCreate() override { Log.push_back(isVisible() ? "create(shown)" : "create"); }
  void FormClose() override { Log.push_back("close"); }
  TEdit* Edit1 = Find<TEdit>("Edit1");
  TEdit* Edit2 = Find<TEdit>("Edit2");
  TButton* Button1 = Find<TButton>("Button1");
  std::vector<String> Log;
  std::function<void()> OnExit, OnClick;
};

class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = TForm::Create<TTestForm>(nullptr);
    form->Show();
    // A failed ASSERT leaves SetUp and skips the test body, but TearDown still runs.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    form->Edit1->setFocus();
    ProcessEvents();
    // Drops what creation and the first focus logged, so Exits starts from 0 in each test.
    form->Log.clear();
  }
  void TearDown() override { delete form; }
  int Exits() { return static_cast<int>(std::count(form->Log.begin(), form->Log.end(), "exit")); }

  // Outlives the form, which TearDown deletes before the fixture's members are destroyed.
  TDialogScript script;
  TTestForm* form = nullptr;
};

}  // namespace
