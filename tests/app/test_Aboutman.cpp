// The About box: its layout, the scrolling credits frame by frame (ticks
// driven directly, pixels read from the view's surface), and the About
// command of the editor window showing it modally.
#include <QAccessible>
#include <QFile>
#include <QPaintEvent>
#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <map>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "Aboutman.h"
#include "DialogScript.h"
#include "EventLoop.h"
#include "GuiHelpers.h"
#include "Registry.h"
#include "Unit1.h"

namespace {

constexpr int kPitch = 19;

struct TBox {
  int Left = INT_MAX, Top = INT_MAX, Right = -1, Bottom = -1;  // inclusive
  bool Empty() const { return Right < 0; }
  void Add(int x, int y) {
    Left = std::min(Left, x), Top = std::min(Top, y);
    Right = std::max(Right, x), Bottom = std::max(Bottom, y);
  }
};

// Pixels of the frame within rows [top, bottom) matching pred.
template <class Pred>
TBox Find(const QImage& image, int top, int bottom, Pred pred) {
  TBox box;
  for (int y = std::max(top, 0); y < std::min(bottom, image.height()); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (pred(image.pixelColor(x, y))) box.Add(x, y);
  return box;
}
bool Dark(const QColor& c) { return std::max({c.red(), c.green(), c.blue()}) < 64; }
bool ShadowGray(const QColor& c) { return c.red() == 128 && c.green() == 128 && c.blue() == 128; }

class AboutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    box.reset(TForm::Create<TfrmAboutMan>(nullptr));
    // Frames are driven by hand from here on.
    ASSERT_TRUE(box->Timer1->Enabled());
    box->Timer1->SetEnabled(false);
  }
  QImage Tick() {
    box->Timer1Timer(box->Timer1);
    return box->pbxView->Canvas()->Image();
  }
  QImage Background() const { return box->imgBack->Canvas()->Image(); }

  std::unique_ptr<TfrmAboutMan> box;
};

TEST_F(AboutTest, LaidOutAsDesigned) {
  TfrmAboutMan& f = *box;
  EXPECT_EQ(f.Caption(), "About...");
  EXPECT_EQ(f.ClientWidth(), 344);
  EXPECT_EQ(f.ClientHeight(), 302);
  EXPECT_EQ(f.Position(), poScreenCenter);
  EXPECT_EQ(f.minimumSize(), f.maximumSize()) << "a dialog border does not resize";
  EXPECT_TRUE(f.windowFlags() & Qt::Dialog);
  EXPECT_FALSE(f.windowIcon().isNull()) << "MAINICON";
  EXPECT_EQ(f.Panel1->BevelInner(), bvRaised);
  EXPECT_EQ(f.Panel1->BevelOuter(), bvLowered);
  EXPECT_EQ(f.Panel1->geometry(), QRect(12, 4, 317, 257));

  EXPECT_FALSE(f.imgBack->Visible());
  EXPECT_TRUE(f.imgBack->AutoSize());
  EXPECT_EQ(f.imgBack->geometry(), QRect(8, 52, 300, 200));
  EXPECT_EQ(f.imgBack->Picture()->Width(), 300);
  EXPECT_EQ(f.imgBack->Picture()->Height(), 200);
  EXPECT_EQ(f.Image2->geometry(), QRect(12, 12, 32, 32));
  EXPECT_FALSE(f.Image2->Picture()->Empty());
  EXPECT_EQ(f.pbxView->geometry(), QRect(8, 52, 300, 200));
  EXPECT_EQ(f.pbxView->Canvas()->Width(), 300);
  EXPECT_EQ(f.pbxView->Canvas()->Height(), 200);
  EXPECT_EQ(f.Label1->Caption(), "Ａｂｏｕｔ 情報");
  EXPECT_EQ(f.Label1->Font().Height, -15);
  EXPECT_EQ(f.Label1->Font().Style, (TFontStyles{fsBold, fsItalic}));
  EXPECT_EQ(f.Button1->Caption(), "OK");
  EXPECT_EQ(f.Button1->geometry(), QRect(120, 268, 101, 25));

  EXPECT_FALSE(f.Memo1->Visible());
  EXPECT_EQ(f.Memo1->Font().Name, "ＭＳ ゴシック");
  EXPECT_EQ(f.Memo1->Font().Height, -15);
  EXPECT_EQ(f.Memo1->Font().Style, TFontStyles{fsItalic});
  ASSERT_EQ(f.Memo1->Lines.Count(), 21);
  for (int i : {0, 10, 12, 14, 16, 19, 20}) EXPECT_EQ(f.Memo1->Lines[i], "") << i;
  EXPECT_EQ(f.Memo1->Lines[11], String(14, ' ') + "カヴロ");
  EXPECT_EQ(f.Memo1->Lines[13], String(11, ' ') + "改造プログラム");
  EXPECT_EQ(f.Memo1->Lines[15], String(12, ' ') + "Version 1.00");
  EXPECT_EQ(f.Memo1->Lines[17].find_first_not_of(' '), 2u);
  EXPECT_EQ(f.Memo1->Lines[18].find_first_not_of(' '), 9u);
  EXPECT_THROW(f.Memo1->Lines[21], Exception);

  // FormCreate's work: the view's font, a clear brush, the 100 ms timer.
  EXPECT_EQ(f.Timer1->Interval(), 100u);
  const TCanvas* c = f.pbxView->Canvas();
  EXPECT_EQ(c->Font->Name, "ＭＳ ゴシック");
  EXPECT_EQ(c->Font->Height, -15);
  EXPECT_TRUE(c->Font->Style.Contains(fsItalic));
  EXPECT_EQ(c->Brush->Style, bsClear);
  EXPECT_EQ(f.ScrollY(), 0);
}

// The credits, drawn only as pixels, are the box's description for a screen
// reader, and the box says it is a dialog.
TEST_F(AboutTest, ScreenReadersReadTheCredits) {
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(box.get());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::Dialog);
  EXPECT_EQ(a->text(QAccessible::Name).toStdString(), "About...");
  const QStringList lines = a->text(QAccessible::Description).split('\n');
  ASSERT_EQ(lines.size(), 5) << a->text(QAccessible::Description).toStdString();
  EXPECT_EQ(lines[0].toStdString(), "カヴロ");
  EXPECT_EQ(lines[1].toStdString(), "改造プログラム");
  EXPECT_EQ(lines[2].toStdString(), "Version 1.00");
  EXPECT_EQ(lines[3].toStdString(), Trim(box->Memo1->Lines[17]));
  EXPECT_EQ(lines[4].toStdString(), Trim(box->Memo1->Lines[18]));
}

TEST_F(AboutTest, FirstTickShowsOnlyTheBackground) {
  EXPECT_EQ(Tick(), Background()) << "line 12 lies at y = 209, below the view";
  EXPECT_EQ(box->ScrollY(), -1);
}

TEST_F(AboutTest, Tick81DrawsTheTitleAt129WithItsShadowAt132) {
  for (int i = 0; i < 80; ++i) Tick();
  ASSERT_EQ(box->ScrollY(), -80);
  const QImage frame = Tick();
  const int top = 11 * kPitch - 80;  // 129
  ASSERT_EQ(top, 129);
  const int indent = box->pbxView->Canvas()->TextWidth(String(14, ' '));
  const int title = box->pbxView->Canvas()->TextWidth(box->Memo1->Lines[11]);

  // Nothing above the title; the title in its own band, after 14 cells.
  EXPECT_TRUE(Find(frame, 0, top, Dark).Empty());
  EXPECT_TRUE(Find(frame, 0, top + 3, ShadowGray).Empty());
  TBox text = Find(frame, top, top + kPitch, Dark);
  TBox shadow = Find(frame, top + 3, top + 3 + kPitch, ShadowGray);
  ASSERT_FALSE(text.Empty());
  ASSERT_FALSE(shadow.Empty());
  EXPECT_GE(text.Top, top);
  EXPECT_NEAR(text.Left, 20 + indent, 4);
  EXPECT_LT(text.Right, 20 + title + 4);
  // The shadow's far edges are not covered by the text: exactly 3 further.
  EXPECT_NEAR(shadow.Right, text.Right + 3, 1);
  EXPECT_NEAR(shadow.Bottom, text.Bottom + 3, 1);

  // The whole frame: the background, then each line's shadow and text.
  TCanvas expected(Background());
  expected.Font->Assign(*box->pbxView->Canvas()->Font);
  expected.Brush->Style = bsClear;
  SetBkMode(expected.Handle, TRANSPARENT);
  for (int i = 0; i < box->Memo1->Lines.Count(); ++i) {
    expected.Font->Color = clGray;
    expected.TextOut(23, kPitch * i - 80 + 3, box->Memo1->Lines[i]);
    expected.Font->Color = clBlack;
    expected.TextOut(20, kPitch * i - 80, box->Memo1->Lines[i]);
  }
  EXPECT_EQ(frame, expected.Image());

  // What is drawn is what the control shows.
  box->Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
  EXPECT_EQ(box->pbxView->grab().toImage().convertToFormat(frame.format()), frame);
}

// The whole frame at every tick of a cycle and into the next: the background,
// then each line's shadow and the line, as drawing them all again would
// give, whatever the view kept from the frame before.
TEST_F(AboutTest, EveryFrameIsTheBackgroundWithEachLineAndItsShadow) {
  TCanvas expected(Background());
  expected.Font->Assign(*box->pbxView->Canvas()->Font);
  expected.Brush->Style = bsClear;
  SetBkMode(expected.Handle, TRANSPARENT);
  const TRect view = Rect(0, 0, 300, 200);
  for (int tick = 1; tick <= 420; ++tick) {
    const int offset = box->ScrollY();
    const QImage frame = Tick();
    expected.CopyRect(view, box->imgBack->Canvas(), view);
    for (int i = 0; i < box->Memo1->Lines.Count(); ++i) {
      expected.Font->Color = clGray;
      expected.TextOut(23, kPitch * i + offset + 3, box->Memo1->Lines[i]);
      expected.Font->Color = clBlack;
      expected.TextOut(20, kPitch * i + offset, box->Memo1->Lines[i]);
    }
    ASSERT_EQ(frame, expected.Image()) << "tick " << tick;
  }
}

// Shown, a frame repaints the view alone (it hides what is behind it), only
// where the credits are or were, and the screen shows the frame.
TEST_F(AboutTest, AFrameRepaintsOnlyTheViewWhereTheCreditsMove) {
  box->Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
  for (int i = 0; i < 170; ++i) Tick();
  ProcessEvents();
  struct TPaints : QObject {
    std::map<QObject*, QRegion> Painted;
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::Paint) Painted[o] += static_cast<QPaintEvent*>(e)->region();
      return false;
    }
  } paints;
  std::vector<QWidget*> watched{box.get(), box->Panel1, box->Image2, box->Label1, box->pbxView};
  for (QWidget* w : watched) w->installEventFilter(&paints);
  for (int i = 0; i < 20; ++i) {
    Tick();
    ProcessEvents();
  }
  for (QWidget* w : watched) w->removeEventFilter(&paints);
  EXPECT_EQ(paints.Painted.count(box.get()), 0u);
  EXPECT_EQ(paints.Painted.count(box->Panel1), 0u);
  EXPECT_EQ(paints.Painted.count(box->Image2), 0u);
  EXPECT_EQ(paints.Painted.count(box->Label1), 0u);
  ASSERT_EQ(paints.Painted.count(box->pbxView), 1u);
  // The bands of the five lines and their shadows, not the whole view.
  long area = 0;
  for (const QRect& r : paints.Painted[box->pbxView]) area += long(r.width()) * r.height();
  EXPECT_GT(area, 0);
  EXPECT_LT(area, 300 * 200 / 2);
  EXPECT_EQ(box->pbxView->grab().toImage().convertToFormat(QImage::Format_RGB32),
            box->pbxView->Canvas()->Image().convertToFormat(QImage::Format_RGB32));
}

// The box's pictures are read by their extension, with the formats Qt has
// built in: no image plugin is loaded for them.
TEST_F(AboutTest, ItsPicturesLoadNoImagePlugin) {
  EXPECT_FALSE(box->imgBack->Picture()->Empty());
  EXPECT_FALSE(box->Image2->Picture()->Empty());
  QFile maps(QStringLiteral("/proc/self/maps"));
  ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
  EXPECT_FALSE(maps.readAll().contains("/imageformats/"));
}

TEST_F(AboutTest, OneCycleIs400TicksThenTheCreditsStartAgain) {
  const QImage first = Tick();
  for (int i = 1; i < 399; ++i) Tick();
  EXPECT_EQ(box->ScrollY(), -399);
  Tick();
  EXPECT_EQ(box->ScrollY(), 0);
  EXPECT_EQ(Tick(), first);
  EXPECT_EQ(box->ScrollY(), -1);
}

TEST_F(AboutTest, ReopeningStartsAgainAtZero) {
  for (int i = 0; i < 120; ++i) Tick();
  box.reset(TForm::Create<TfrmAboutMan>(nullptr));
  box->Timer1->SetEnabled(false);
  EXPECT_EQ(box->ScrollY(), 0);
  EXPECT_EQ(Tick(), Background());
}

// The running timer scrolls the credits a line a tick, a tick each 100 ms;
// waits for three ticks, however long a loaded machine makes them take.
TEST_F(AboutTest, TheTimerScrollsWhileTheBoxIsOpen) {
  box->Show();
  box->Timer1->SetEnabled(true);
  EXPECT_EQ(box->Timer1->Interval(), 100u);
  EXPECT_TRUE(QTest::qWaitFor([&] { return box->ScrollY() <= -3; }, 30'000)) << box->ScrollY();
}

// The box keeps its own place and size, under its own key: centred the first
// time, where it was closed afterwards, and never where the editor was.
TEST(AboutPlacement, RoundTripUnderItsOwnKey) {
  QFile::remove(QString::fromStdString(RegistryFileName(HKEY_LOCAL_MACHINE)));
  auto box = std::unique_ptr<TfrmAboutMan>(TForm::Create<TfrmAboutMan>(nullptr));
  EXPECT_EQ(box->Position(), poScreenCenter);
  box->Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
  box->SetLeft(31);
  box->SetTop(42);
  box->Close();
  const int width = box->Width(), height = box->Height();
  box.reset();

  TRegistry reg;
  reg.RootKey = HKEY_LOCAL_MACHINE;
  ASSERT_TRUE(reg.OpenKey(TfrmAboutMan::PlacementKey, false));
  EXPECT_EQ(reg.ReadInteger("Left"), 31);
  EXPECT_EQ(reg.ReadInteger("Top"), 42);
  EXPECT_EQ(reg.ReadInteger("Width"), width);
  EXPECT_EQ(reg.ReadInteger("Height"), height);
  reg.CloseKey();
  EXPECT_FALSE(reg.OpenKey("SOFTWARE\\VAQ\\KAVRO_E\\UNIT1", false));

  box.reset(TForm::Create<TfrmAboutMan>(nullptr));
  EXPECT_EQ(box->Position(), poDesigned);
  box->Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
  EXPECT_EQ(box->Left(), 31);
  EXPECT_EQ(box->Top(), 42);
  EXPECT_EQ(box->Width(), width);
  EXPECT_EQ(box->Height(), height);
  box->Close();
}

// The About command: create owned by the editor, show modally, destroy.
TEST(AboutCommand, OpensTheBoxModallyAndDestroysItAfterOK) {
  TDialogScript script;
  Form1 = TForm::Create<TForm1>(nullptr);
  Form1->Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1));
  const int owned = Form1->ComponentCount();

  struct TSeen {
    bool Modal = false, OwnedByEditor = false, TimerRunning = false, EditorBlocked = false;
    int Ticks = 0;
  } seen;
  QPointer<TfrmAboutMan> shown;
  bool done = false;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (done || !frmAboutMan || !frmAboutMan->isVisible()) return;
    done = true;
    shown = frmAboutMan;
    seen.Modal = QApplication::activeModalWidget() == frmAboutMan;
    seen.OwnedByEditor = frmAboutMan->Owner() == Form1;
    seen.TimerRunning = frmAboutMan->Timer1->Enabled() && frmAboutMan->Timer1->Interval() == 100;
    seen.EditorBlocked = QApplication::activeModalWidget() != Form1;
    // A tick, however late a loaded machine makes it.
    (void)QTest::qWaitFor([] { return !frmAboutMan || frmAboutMan->ScrollY() <= -1; }, 5000);
    if (!frmAboutMan) return;
    seen.Ticks = -frmAboutMan->ScrollY();
    Click(frmAboutMan->Button1);
  });
  poll.start();
  // Never hangs: whatever happens, the box goes after 10 s.
  QTimer::singleShot(10000, [] {
    if (frmAboutMan) frmAboutMan->Close();
  });
  Click(Form1->Button5);
  poll.stop();

  EXPECT_TRUE(done) << "the box was shown";
  EXPECT_TRUE(seen.Modal);
  EXPECT_TRUE(seen.OwnedByEditor);
  EXPECT_TRUE(seen.TimerRunning);
  EXPECT_TRUE(seen.EditorBlocked);
  EXPECT_GE(seen.Ticks, 1) << "the credits scroll while the box is open";
  EXPECT_TRUE(shown.isNull()) << "destroyed after the modal loop";
  EXPECT_EQ(frmAboutMan, nullptr);
  EXPECT_EQ(Form1->ComponentCount(), owned);
  EXPECT_TRUE(script.Shown.empty());
  delete Form1;
  Form1 = nullptr;
}

// Real keys in the shown box: its OK button has the focus and is the
// default, so Return closes the box; Escape does not (OK is no cancel button).
TEST(AboutKeys, ReturnPressesOKEscapeDoesNothing) {
  TDialogScript script;
  std::unique_ptr<TfrmAboutMan> about(TForm::Create<TfrmAboutMan>(nullptr));
  struct TSeen {
    bool Active = false, FocusOnOK = false, OpenAfterEscape = false, TimedOut = false;
  } seen;
  QTimer::singleShot(0, [&] {
    seen.Active = QTest::qWaitForWindowActive(about.get());
    seen.FocusOnOK = QApplication::focusWidget() == about->Button1;
    if (QWidget* f = QApplication::focusWidget()) QTest::keyClick(f, Qt::Key_Escape);
    DeliverPending();
    seen.OpenAfterEscape = about->isVisible();
    if (QWidget* f = QApplication::focusWidget()) QTest::keyClick(f, Qt::Key_Return);
  });
  // Never hangs: whatever happens, the box goes after 10 s.
  QTimer::singleShot(10000, about.get(), [&] {
    seen.TimedOut = true;
    about->Close();
  });
  about->ShowModal();
  EXPECT_FALSE(seen.TimedOut) << "Return closed the box";
  EXPECT_TRUE(seen.Active);
  EXPECT_TRUE(seen.FocusOnOK);
  EXPECT_TRUE(seen.OpenAfterEscape);
  EXPECT_FALSE(about->isVisible());
}

}  // namespace
