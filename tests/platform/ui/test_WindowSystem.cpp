// The window system: the program's own dialog frame, on a plain window and
// on a message box, the question put to the compositor, and the one rule
// that keeps a window on its screen.
#include <dlfcn.h>
#include <wayland-server.h>

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <climits>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "WindowSystem.h"

namespace {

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

// Every window, dialog and restored placement is kept on its screen by the
// one rule: wholly on the area where it fits, moved no further than that;
// where it is larger, at the area's edge, or with its title bar's grip in
// reach when a grip is given.
TEST(FitOnScreenTest, WhollyOnTheAreaWhereItFitsAndInReachWhereLarger) {
  const QRect area(100, 50, 800, 600);  // right edge 900, bottom 650
  const QSize bar(TitleBarGrip, TitleBarHeight);
  const QSize whole(INT_MAX, INT_MAX);
  struct Case {
    const char* what;
    QRect window;
    QSize grip;
    QPoint at;
  };
  const Case cases[] = {
      {"inside stays", {300, 200, 200, 100}, whole, {300, 200}},
      {"across the top left", {50, 0, 200, 100}, whole, {100, 50}},
      {"across the bottom right", {850, 600, 200, 100}, whole, {700, 550}},
      {"far out", {1 << 24, -(1 << 24), 200, 100}, bar, {700, 50}},
      {"larger: at the left and top edges", {-300, 400, 1000, 700}, whole, {100, 50}},
      {"larger, gripped, where it is", {-300, 100, 1000, 700}, bar, {-300, 100}},
      {"larger, gripped, too far left", {-950, 100, 1000, 700}, bar, {100 + TitleBarGrip - 1000, 100}},
      {"larger, gripped, too far right", {880, 100, 1000, 700}, bar, {900 - TitleBarGrip, 100}},
      {"larger, gripped, above", {0, -20, 1000, 700}, bar, {0, 50}},
      {"larger, gripped, below", {0, 640, 1000, 700}, bar, {0, 650 - TitleBarHeight}},
      {"larger on one axis only", {850, -20, 200, 700}, bar, {700, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FitOnScreen(c.window, area, c.grip), c.at);
  }
  // On an area narrower still, a window narrower than the grip keeps its
  // whole width in reach: at the area's left edge.
  EXPECT_EQ(FitOnScreen({-100, 100, 40, 700}, QRect(0, 0, 30, 600), bar), QPoint(0, 100));
}

}  // namespace
