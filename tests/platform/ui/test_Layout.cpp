// Windows built from layout tables: geometry, texts, buddies, tab order, and
// images, multi-line text boxes and timers.
#include <memory>

#include <gtest/gtest.h>

#include "TestForm.h"
#include "Timer.h"

namespace {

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

// Images, multi-line text boxes and timers from a layout table.
const TLayout& PictureLayout() {
  // clang-format off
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
  // clang-format on
  return layout;
}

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
  EXPECT_EQ(f->Memo1->Lines[0], "a");
  EXPECT_EQ(f->Memo1->Lines[1], "");
  EXPECT_EQ(f->Memo1->Lines[2], "b");
  EXPECT_EQ(f->Memo1->Lines[3], "");
  EXPECT_THROW(f->Memo1->Lines[-1], Exception);
  f->Memo1->Lines.SetText("");
  EXPECT_EQ(f->Memo1->Lines.Count(), 0);

  // The timer: owned by the form, disabled at design, its event bound.
  EXPECT_EQ(f->Timer1->Owner(), f.get());
  EXPECT_FALSE(f->Timer1->Enabled());
  EXPECT_EQ(f->Timer1->Interval(), 10u);
  f->Timer1->SetEnabled(true);
  QTest::qWait(80);
  ASSERT_FALSE(f->Senders.empty());
  EXPECT_EQ(f->Senders[0], f->Timer1);
}

}  // namespace
