// Forms and the application object: creation, outer bounds, centring, the
// modal loop, ownership; message boxes, scripted and real; the program's own
// dialog frame.
#include <dlfcn.h>
#include <wayland-server.h>

#include <QAbstractButton>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>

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

// The frame a dialog gets where the program draws it (Wayland without a
// compositor that draws frames); any window can take it, so it is tried here
// on the offscreen platform. (The end-to-end test on Weston sees it from
// outside.)
QWidget* FrameStrip(QWidget* dialog) { return dialog->findChild<QWidget*>("DialogFrame"); }

std::vector<QAbstractButton*> StripButtons(QWidget* dialog) {
  std::vector<QAbstractButton*> shown;
  for (QAbstractButton* b : FrameStrip(dialog)->findChildren<QAbstractButton*>())
    if (b->isVisibleTo(dialog)) shown.push_back(b);
  return shown;
}

TEST(DialogFrameTest, FixedWindowGrowsAroundItsClient) {
  QWidget w(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint);
  w.setWindowTitle(QStringLiteral("About..."));
  w.setFixedSize(300, 200);
  auto* child = new QLabel(QStringLiteral("中身"), &w);
  child->setGeometry(8, 8, 60, 20);

  const QMargins m = FrameDialog(&w);
  EXPECT_EQ(m, QMargins(3, 30, 3, 3));
  EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_FALSE(w.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  EXPECT_EQ(w.minimumSize(), QSize(306, 233));
  EXPECT_EQ(w.maximumSize(), QSize(306, 233));
  EXPECT_EQ(child->geometry(), QRect(11, 38, 60, 20));

  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  QWidget* strip = FrameStrip(&w);
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(strip->geometry(), QRect(0, 0, 306, 30));
  std::vector<QAbstractButton*> buttons = StripButtons(&w);
  ASSERT_EQ(buttons.size(), 1u);
  EXPECT_EQ(buttons[0]->accessibleName().toStdString(), "閉じる");
  EXPECT_EQ(buttons[0]->geometry(), QRect(306 - 26, 6, 18, 18));
  EXPECT_EQ(buttons[0]->focusPolicy(), Qt::NoFocus);

  // The caption and the close cross are drawn; the border is the window's own colour.
  const QImage shot = w.grab().toImage();
  const QRgb back = shot.pixel(1, 100);
  auto inked = [&](QRect r) {
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x)
        if (shot.pixel(x, y) != back) return true;
    return false;
  };
  EXPECT_TRUE(inked(QRect(100, 6, 106, 18))) << "no caption";
  EXPECT_TRUE(inked(buttons[0]->geometry())) << "no close cross";
  EXPECT_FALSE(inked(QRect(0, 40, 3, 180))) << "the left border is not plain";

  buttons[0]->click();
  EXPECT_FALSE(w.isVisible());
}

TEST(DialogFrameTest, NoCloseButtonWithoutTheHint) {
  QWidget w(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  w.setFixedSize(100, 50);
  FrameDialog(&w);
  EXPECT_TRUE(StripButtons(&w).empty());
}

TEST(DialogFrameTest, MessageBoxLaysOutInsideAndClosesAsEscape) {
  QMessageBox box;
  box.setWindowTitle(QStringLiteral("終了"));
  box.setText(QStringLiteral("作業を終了しますか？"));
  box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
  FrameDialog(&box);
  bool checked = false;
  QTimer::singleShot(20, &box, [&] {
    QWidget* strip = FrameStrip(&box);
    ASSERT_NE(strip, nullptr);
    // The strip spans the box as the box sized itself; what the box lays out
    // keeps below it and inside the border.
    EXPECT_EQ(strip->geometry(), QRect(0, 0, box.width(), 30));
    for (QWidget* c : box.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (c == strip || !c->isVisible()) continue;
      const QRect r = c->geometry();
      EXPECT_GE(r.top(), 30) << c->metaObject()->className();
      EXPECT_GE(r.left(), 3);
      EXPECT_LE(r.right(), box.width() - 4);
      EXPECT_LE(r.bottom(), box.height() - 4);
    }
    std::vector<QAbstractButton*> buttons = StripButtons(&box);
    ASSERT_EQ(buttons.size(), 1u);
    checked = true;
    buttons[0]->click();
  });
  box.exec();
  EXPECT_TRUE(checked);
  // Closed as the window manager's close button does: the box's escape, No.
  EXPECT_EQ(box.clickedButton(), box.button(QMessageBox::No));
}

// A compositor of a few lines (libwayland-server, in a thread) that offers
// the globals named, on a socket in a folder of its own.
class TFakeCompositor {
 public:
  explicit TFakeCompositor(std::vector<const char*> globals) {
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", FDir.path().toLocal8Bit());
    FDisplay = wl_display_create();
    FSocket = wl_display_add_socket_auto(FDisplay);
    qputenv("XDG_RUNTIME_DIR", oldRuntime);
    for (const char* name : globals) {
      FInterfaces.push_back(wl_interface{name, 1, 0, nullptr, 0, nullptr});
    }
    for (const wl_interface& i : FInterfaces)
      wl_global_create(FDisplay, &i, 1, nullptr, [](wl_client*, void*, uint32_t, uint32_t) {});
    FThread = std::thread([this] {
      wl_event_loop* loop = wl_display_get_event_loop(FDisplay);
      while (!FStop) {
        wl_event_loop_dispatch(loop, 20);
        wl_display_flush_clients(FDisplay);
      }
    });
  }
  ~TFakeCompositor() {
    FStop = true;
    FThread.join();
    // A client whose hang-up the loop has not read yet is still there, and
    // wl_display_destroy leaves clients alone.
    wl_display_destroy_clients(FDisplay);
    wl_display_destroy(FDisplay);
  }
  TFakeCompositor(const TFakeCompositor&) = delete;
  TFakeCompositor& operator=(const TFakeCompositor&) = delete;
  // WAYLAND_DISPLAY for a client: the socket's whole path.
  QByteArray Name() const { return (FDir.path() + '/' + QString::fromLocal8Bit(FSocket)).toLocal8Bit(); }

 private:
  QTemporaryDir FDir;
  wl_display* FDisplay = nullptr;
  const char* FSocket = nullptr;
  std::vector<wl_interface> FInterfaces;
  std::atomic<bool> FStop{false};
  std::thread FThread;
};

TEST(DialogFrameTest, AsksTheCompositorWhetherItDrawsFrames) {
  // As Qt's Wayland plugin has it loaded before any window opens.
  void* client = dlopen("libwayland-client.so.0", RTLD_NOW);
  ASSERT_NE(client, nullptr) << dlerror();
  const QByteArray oldDisplay = qgetenv("WAYLAND_DISPLAY");
  struct TCase {
    std::vector<const char*> globals;
    bool draws;
  };
  for (const TCase& c : std::vector<TCase>{
           {{"wl_compositor", "xdg_wm_base", "zxdg_decoration_manager_v1"}, true},
           {{"wl_compositor", "xdg_wm_base", "zxdg_decoration_manager_v2", "org_kde_kwin_server_decoration_manager"},
            false},
           {{}, false},
       }) {
    TFakeCompositor compositor(c.globals);
    qputenv("WAYLAND_DISPLAY", compositor.Name());
    EXPECT_EQ(CompositorDrawsFrames(), c.draws) << c.globals.size() << " globals";
  }
  // No compositor at that name, and none named.
  qputenv("WAYLAND_DISPLAY", "/nonexistent/wayland-9");
  EXPECT_FALSE(CompositorDrawsFrames());
  qunsetenv("WAYLAND_DISPLAY");
  EXPECT_FALSE(CompositorDrawsFrames());
  if (oldDisplay.isNull())
    qunsetenv("WAYLAND_DISPLAY");
  else
    qputenv("WAYLAND_DISPLAY", oldDisplay);
  dlclose(client);
}

}  // namespace
