// Windows built from layout tables: geometry, texts, buddies, tab order,
// fonts given before texts, and images, multi-line text boxes and timers.
#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QTabBar>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Exceptions.h"
#include "Fonts.h"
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

// Every kind of control with a text, some with a font of their own, inside
// containers with one.
const TLayoutFont Bold15{"ＭＳ Ｐゴシック", -15, true};
const TLayout& FontLayout() {
  // clang-format off
  static const TLayout layout{
      .Name = "FontForm",
      .Caption = "字",
      .Left = 0,
      .Top = 0,
      .ClientWidth = 300,
      .ClientHeight = 200,
      .Controls =
          {
              {.Class = "TTabControl", .Name = "Tabs", .Left = 4, .Top = 4, .Width = 150, .Height = 120,
               .Text = "ソヨネ\nミフリ", .Font = &Bold15, .TabOrder = 0},
              {.Class = "TLabel", .Name = "Inner", .Parent = "Tabs", .Left = 8, .Top = 40, .Width = 40, .Height = 15,
               .Text = "乳房"},
              {.Class = "TEdit", .Name = "Edit1", .Parent = "Tabs", .Left = 60, .Top = 36, .Width = 49, .Height = 23,
               .Text = "0", .TabOrder = 0},
              {.Class = "TButton", .Name = "Button1", .Left = 160, .Top = 4, .Width = 129, .Height = 25,
               .Text = "ファイル読み込み", .Font = &Bold15, .TabOrder = 1},
              {.Class = "TLabel", .Name = "Outer", .Left = 160, .Top = 40, .Width = 40, .Height = 15, .Text = "技",
               .Font = &Bold15},
              {.Class = "TEdit", .Name = "Edit2", .Left = 160, .Top = 60, .Width = 49, .Height = 23, .Text = "15",
               .Font = &Bold15, .TabOrder = 2},
              {.Class = "TStatusBar", .Name = "Status", .Left = 0, .Top = 181, .Width = 300, .Height = 19,
               .Text = "KAV01.SAV", .Font = &Bold15, .Value = 300},
          },
  };
  // clang-format on
  return layout;
}

// Reports every font change a widget gets once it has a text: a text laid
// out in one font and then again in another.
class TLateFontWatch : public QObject {
 public:
  std::vector<std::string> Late;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::FontChange) return false;
    QString text;
    if (auto* l = qobject_cast<QLabel*>(o))
      text = l->text();
    else if (auto* edit = qobject_cast<QLineEdit*>(o))
      text = edit->text();
    else if (auto* b = qobject_cast<QAbstractButton*>(o))
      text = b->text();
    else if (auto* bar = qobject_cast<QTabBar*>(o); bar && bar->count() > 0)
      text = bar->tabText(0);
    if (!text.isEmpty()) Late.push_back(o->objectName().toStdString() + " [" + text.toStdString() + "]");
    return false;
  }
};

TEST(LayoutControls, ControlsTakeTheirFontBeforeTheirText) {
  TLateFontWatch watch;
  qApp->installEventFilter(&watch);
  std::unique_ptr<TForm> f(new TForm(nullptr, FontLayout()));
  qApp->removeEventFilter(&watch);
  EXPECT_TRUE(watch.Late.empty()) << watch.Late.front();
  // And the fonts are the table's, inherited where it gives none.
  const QFont bold = MakeFont("ＭＳ Ｐゴシック", -15, true);
  for (const char* name : {"Tabs", "Inner", "Edit1", "Button1", "Outer", "Edit2", "Status"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(f->Find<QWidget>(name)->font(), bold);
  }
  EXPECT_EQ(f->Find<TTabControl>("Tabs")->TabBar()->font(), bold);
  EXPECT_EQ(f->Find<TEdit>("Edit1")->Text(), "0");
  EXPECT_EQ(f->Find<TStatusBar>("Status")->Panels[0].Text(), "KAV01.SAV");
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
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f->Senders.empty(); }, 10'000));
  EXPECT_EQ(f->Senders[0], f->Timer1);
}

// The extension names a picture file's format, as it chooses the graphic
// class on the original platform; the content is not sniffed.
TEST(LayoutControls, APicturesFormatIsItsExtension) {
  QFile icon(QStringLiteral(":/icons/kavro-16.png"));
  ASSERT_TRUE(icon.open(QIODevice::ReadOnly));
  const QByteArray png = icon.readAll();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const auto write = [&](const QString& name) {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(png) == png.size());
    return dir.filePath(name).toStdString();
  };
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("a.png")));
  std::unique_ptr<TPictureForm> f(TForm::Create<TPictureForm>(nullptr));
  TPicture* picture = f->Blank->Picture();
  struct {
    QString Name;
    bool Loads;
  } cases[] = {{QStringLiteral("icon.png"), true},
               {QStringLiteral("ICON.PNG"), true},
               {QStringLiteral("icon.bmp"), false},
               {QStringLiteral("icon"), false},
               {QStringLiteral("a.png/icon"), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name.toStdString());
    const String path = write(c.Name);
    if (c.Loads) {
      picture->LoadFromFile(path);
      EXPECT_EQ(picture->Width(), 16);
    } else {
      EXPECT_THROW(picture->LoadFromFile(path), EFOpenError);
    }
  }
}

}  // namespace
