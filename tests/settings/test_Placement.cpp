// The editor window's placement: restored in FormCreate, saved in FormClose,
// with the fallback to the centred design size.
#include <sys/inotify.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "Aboutman.h"

#include "DialogScript.h"
#include "GuiHelpers.h"
#include "Placement.h"
#include "ReadFile.h"
#include "Registry.h"
#include "Unit1.h"

namespace {

constexpr const char* kUnit1 = "SOFTWARE\\VAQ\\KAVRO_E\\UNIT1";
constexpr const char* kAbout = "SOFTWARE\\VAQ\\KAVRO_E\\Aboutman";
constexpr int kDesignWidth = 411, kDesignHeight = 365;  // the layout's client area

struct Bounds {
  int Left, Top, Width, Height;
  bool operator==(const Bounds&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Bounds& b) {
  return os << "{" << b.Left << ", " << b.Top << ", " << b.Width << " x " << b.Height << "}";
}
Bounds Of(const TForm* f) { return {f->Left(), f->Top(), f->Width(), f->Height()}; }

QRect Desktop() {
  QRect all;
  for (QScreen* s : QGuiApplication::screens()) all = all.united(s->geometry());
  return all;
}

// Where a window of that outer size is centred (one larger than the area at
// its top left, its title bar on the screen).
Bounds Centred(int width, int height) {
  QRect a = QGuiApplication::primaryScreen()->availableGeometry();
  return {a.x() + std::max(0, (a.width() - width) / 2), a.y() + std::max(0, (a.height() - height) / 2), width, height};
}
// The shown window is centred at its design size: the layout's client area
// inside the frame (the offscreen platform draws one of 2 pixels).
void ExpectCentredAtDesignSize(const TForm* f) {
  EXPECT_EQ(f->ClientWidth(), kDesignWidth);
  EXPECT_EQ(f->ClientHeight(), kDesignHeight);
  EXPECT_EQ(Of(f), Centred(f->Width(), f->Height()));
}

class Placement : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(config.isValid());
    setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
  }
  void TearDown() override {
    delete Form1;
    Form1 = nullptr;
  }

  // Stores the values of a key as the test sets them up.
  void Store(const char* key, const std::function<void(TRegistry&)>& fill) {
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(reg.OpenKey(key, true));
    fill(reg);
  }
  void StoreBounds(const char* key, const Bounds& b) {
    Store(key, [&](TRegistry& r) {
      r.WriteInteger("Top", b.Top);
      r.WriteInteger("Left", b.Left);
      r.WriteInteger("Width", b.Width);
      r.WriteInteger("Height", b.Height);
    });
  }
  // The key's four values read back as integers (REG_DWORD, or the read raises).
  Bounds Stored(const char* key) {
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    EXPECT_TRUE(reg.OpenKey(key, false));
    return {reg.ReadInteger("Left"), reg.ReadInteger("Top"), reg.ReadInteger("Width"), reg.ReadInteger("Height")};
  }
  bool StoreExists() { return QFile::exists(QString::fromStdString(RegistryFileName(HKEY_LOCAL_MACHINE))); }

  // Creates the editor window (its FormCreate restores) without showing it.
  TForm1* Create() {
    Form1 = TForm::Create<TForm1>(nullptr);
    return Form1;
  }
  void ShowIt() {
    Form1->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1));
    ProcessEvents();
  }
  void CloseIt() {
    Form1->Close();
    ProcessEvents();
    EXPECT_FALSE(Form1->isVisible());
  }

  QTemporaryDir config;
};

TEST_F(Placement, FirstStartIsCentredAndTheCloseStoresTheLastBounds) {
  Create();
  EXPECT_EQ(Form1->Position(), poScreenCenter);
  EXPECT_FALSE(StoreExists()) << "restoring wrote to the store";
  ShowIt();
  ExpectCentredAtDesignSize(Form1);
  EXPECT_FALSE(StoreExists());

  // The user moves and sizes the window, then closes it.
  Form1->move(37, 41);
  Form1->resize(450, 380);
  ProcessEvents();
  const Bounds last = Of(Form1);
  ASSERT_EQ(last.Left, 37);
  ASSERT_EQ(last.Top, 41);
  ASSERT_GE(last.Width, 450);
  CloseIt();
  EXPECT_EQ(Stored(kUnit1), last);
  QFile file(QString::fromStdString(RegistryFileName(HKEY_LOCAL_MACHINE)));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  for (const char* name : {"Top", "Left", "Width", "Height"})
    EXPECT_TRUE(text.contains(QByteArray("\"") + name + "\"=dword:")) << name << " in\n" << text.constData();

  // The next start comes back there and is no longer centred.
  delete Form1;
  Create();
  EXPECT_EQ(Form1->Position(), poDesigned);
  EXPECT_EQ(Of(Form1), last);
  ShowIt();
  EXPECT_EQ(Of(Form1), last);
  CloseIt();
  EXPECT_EQ(Stored(kUnit1), last);
}

// Stored values that cannot all be used: the values read before the failing
// one stay applied, the window is centred.
struct Partial {
  const char* Name;
  std::function<void(TRegistry&)> Fill;
  std::optional<int> Top, Left;      // applied before the window is shown
  std::optional<int> Width, Height;  // shown at this outer size (else the design size), centred
};

TEST_F(Placement, IncompleteOrUnusableValuesCentreTheWindow) {
  const std::vector<Partial> cases = {
      {"no key", [](TRegistry&) {}, {}, {}, {}, {}},
      {"only Top and Left",
       [](TRegistry& r) {
         r.WriteInteger("Top", 12);
         r.WriteInteger("Left", 34);
       },
       12,
       34,
       {},
       {}},
      {"Width stored as a string",
       [](TRegistry& r) {
         r.WriteInteger("Top", 12);
         r.WriteInteger("Left", 34);
         r.WriteString("Width", "500");
         r.WriteInteger("Height", 300);
       },
       12,
       34,
       {},
       {}},
      {"Height stored as a string",
       [](TRegistry& r) {
         r.WriteInteger("Top", 12);
         r.WriteInteger("Left", 34);
         r.WriteInteger("Width", 500);
         r.WriteString("Height", "300");
       },
       12,
       34,
       500,
       {}},
      {"no Top",
       [](TRegistry& r) {
         r.WriteInteger("Left", 34);
         r.WriteInteger("Width", 500);
         r.WriteInteger("Height", 300);
       },
       {},
       {},
       {},
       {}},
      {"wholly right of the screen",
       [](TRegistry& r) {
         r.WriteInteger("Top", 100);
         r.WriteInteger("Left", 5000);
         r.WriteInteger("Width", 500);
         r.WriteInteger("Height", 300);
       },
       100, 5000, 500, 300},
      {"wholly above and left of the screen",
       [](TRegistry& r) {
         r.WriteInteger("Top", -400);
         r.WriteInteger("Left", -600);
         r.WriteInteger("Width", 500);
         r.WriteInteger("Height", 300);
       },
       -400, -600, 500, 300},
      {"wholly off the screen and larger than it: at most the screen's size",
       [](TRegistry& r) {
         r.WriteInteger("Top", 100);
         r.WriteInteger("Left", 5000);
         r.WriteInteger("Width", 5000);
         r.WriteInteger("Height", 4000);
       },
       100, 5000, Desktop().width(), Desktop().height()},
  };
  for (const Partial& c : cases) {
    SCOPED_TRACE(c.Name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    setenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit().constData(), 1);
    Store(kUnit1, c.Fill);
    Create();
    EXPECT_EQ(Form1->Position(), poScreenCenter);
    if (c.Top) {
      EXPECT_EQ(Form1->Top(), *c.Top);
    }
    if (c.Left) {
      EXPECT_EQ(Form1->Left(), *c.Left);
    }
    ShowIt();
    EXPECT_EQ(c.Width ? Form1->Width() : Form1->ClientWidth(), c.Width.value_or(kDesignWidth));
    EXPECT_EQ(c.Height ? Form1->Height() : Form1->ClientHeight(), c.Height.value_or(kDesignHeight));
    EXPECT_EQ(Of(Form1), Centred(Form1->Width(), Form1->Height()));
    delete Form1;
    Form1 = nullptr;
  }
}

// The stored bounds and where the window opens (outer bounds, before it is
// shown; once shown where the offscreen platform leaves it, on the screen).
struct Restored {
  const char* Name;
  Bounds Stored;
  Bounds Opens;
};

// Restores each case in a home of its own and checks where the window opens
// and that the close stores that.
class RestoredPlacement : public Placement {
 protected:
  void Check(const std::vector<Restored>& cases) {
    for (const Restored& c : cases) {
      SCOPED_TRACE(c.Name);
      QTemporaryDir dir;
      ASSERT_TRUE(dir.isValid());
      setenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit().constData(), 1);
      StoreBounds(kUnit1, c.Stored);
      Create();
      EXPECT_EQ(Form1->Position(), poDesigned);
      EXPECT_EQ(Of(Form1), c.Opens);
      ShowIt();
      // (The offscreen platform pushes a window at a negative place inside
      // the screen by itself.)
      if (c.Opens.Left >= 0 && c.Opens.Top >= 0) {
        EXPECT_EQ(Of(Form1), c.Opens);
      }
      CloseIt();
      EXPECT_EQ(Stored(kUnit1), Of(Form1));
      delete Form1;
      Form1 = nullptr;
    }
  }
};

// A window that fits the available area opens wholly on it, at any scale
// the store was written at: moved as little as that takes, its size kept.
// Among the stored places what Wayland used to store (the decoration's
// offset, -3 and -30) and what a screen that has since shrunk leaves.
TEST_F(RestoredPlacement, AWindowThatFitsOpensWhollyOnTheArea) {
  const QRect a = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_GE(a.width(), 800);
  ASSERT_GE(a.height(), 600);
  const int right = a.left() + a.width(), bottom = a.top() + a.height();
  Check({
      {"left -3, top -30", {a.left() - 3, a.top() - 30, 417, 398}, {a.left(), a.top(), 417, 398}},
      {"overhanging the right and bottom edges",
       {right - 100, bottom - 100, 500, 300},
       {right - 500, bottom - 300, 500, 300}},
      {"title bar below the bottom", {100, bottom - 10, 417, 398}, {100, bottom - 398, 417, 398}},
      {"only a sliver beyond the right edge", {right - 10, 50, 417, 398}, {right - 417, 50, 417, 398}},
      {"only a sliver beyond the left edge", {a.left() + 10 - 417, 50, 417, 398}, {a.left(), 50, 417, 398}},
      {"stored at scale 1 on a larger screen, now mostly off it",
       {right - 150, bottom - 200, 600, 500},
       {right - 600, bottom - 500, 600, 500}},
      // Within the area: kept as stored.
      {"at the top left corner", {a.left(), a.top(), 417, 398}, {a.left(), a.top(), 417, 398}},
      {"at the bottom right corner", {right - 417, bottom - 398, 417, 398}, {right - 417, bottom - 398, 417, 398}},
      {"exactly the area", {a.left(), a.top(), a.width(), a.height()}, {a.left(), a.top(), a.width(), a.height()}},
  });
}

// Any numbers the store may hold (INT32 extremes, zero and negative sizes,
// sums that overflow 32 bits): the window opens at least MinWidth x MinHeight,
// at most the screen's size, wholly on the area. (The sanitized build runs
// this under UndefinedBehaviorSanitizer: no overflow on the way.)
TEST_F(RestoredPlacement, HostileNumbersGiveAWindowWhollyOnTheScreen) {
  const QRect a = QGuiApplication::primaryScreen()->availableGeometry();
  const int right = a.left() + a.width(), bottom = a.top() + a.height();
  const int maxW = std::min(a.width(), Desktop().width()), maxH = std::min(a.height(), Desktop().height());
  constexpr int kMin = INT32_MIN, kMax = INT32_MAX;
  Check({
      {"left 100 with width INT32_MAX", {100, 100, kMax, 300}, {a.left(), 100, maxW, 300}},
      {"top 100 with height INT32_MAX", {100, 100, 300, kMax}, {100, a.top(), 300, maxH}},
      {"width and height INT32_MAX at 0, 0", {0, 0, kMax, kMax}, {a.left(), a.top(), maxW, maxH}},
      {"width and height INT32_MIN", {100, 100, kMin, kMin}, {100, 100, MinWidth, MinHeight}},
      {"zero size", {100, 100, 0, 0}, {100, 100, MinWidth, MinHeight}},
      {"negative size", {100, 100, -417, -398}, {100, 100, MinWidth, MinHeight}},
      {"narrower than the grip, one pixel in", {right - 1, 50, 40, 300}, {right - MinWidth, 50, MinWidth, 300}},
      {"just inside the bottom right, one pixel by one",
       {right - 1, bottom - 1, 1, 1},
       {right - MinWidth, bottom - MinHeight, MinWidth, MinHeight}},
  });
  // Wholly off the screen, however far: centred at the design size.
  for (const Bounds& b : std::vector<Bounds>{{kMax, kMax, kMax, kMax},
                                             {kMin, kMin, 100, 100},
                                             {kMax - 10, 100, kMax, 300},
                                             {kMin, kMin, kMin, kMin},
                                             {100, kMax, 300, 300},
                                             {kMin, 100, kMax, 300},
                                             {100, kMin, 300, kMax},
                                             {right + 50, 100, -500, 300}}) {
    SCOPED_TRACE(::testing::Message() << "stored " << b);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    setenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit().constData(), 1);
    StoreBounds(kUnit1, b);
    Create();
    EXPECT_EQ(Form1->Position(), poScreenCenter);
    ShowIt();
    EXPECT_EQ(Of(Form1), Centred(Form1->Width(), Form1->Height()));
    EXPECT_GE(Form1->Width(), MinWidth);
    EXPECT_LE(Form1->Width(), Desktop().width());
    delete Form1;
    Form1 = nullptr;
  }
}

// With two screens side by side (the second discovery of these tests gives
// the offscreen platform a left one of 800 x 600 and a right one of
// 640 x 480 beside it): a window wider than the screen it lies mostly on
// keeps its size and only its title bar is brought within reach; one that
// fits lies wholly on the screen it lies mostly on.
TEST_F(RestoredPlacement, AWindowLargerThanItsScreenKeepsItsTitleBarInReach) {
  const QList<QScreen*> screens = QGuiApplication::screens();
  if (screens.size() != 2) GTEST_SKIP() << "needs the two-screen configuration";
  const QRect l = screens[0]->availableGeometry(), r = screens[1]->availableGeometry();
  ASSERT_EQ(l, QRect(0, 0, 800, 600));
  ASSERT_EQ(r, QRect(800, 0, 640, 480));
  Check({
      {"across both, mostly on the left: kept", {100, 50, 1000, 400}, {100, 50, 1000, 400}},
      {"across both, its title bar above the left one", {100, -50, 1000, 400}, {100, 0, 1000, 400}},
      {"mostly on the right, too tall for it: its title bar inside",
       {900, 470, 300, 500},
       {900, 480 - TitleBarHeight, 300, 500}},
      {"mostly on the right and fits: wholly on it", {1300, 400, 300, 200}, {1440 - 300, 480 - 200, 300, 200}},
      {"on the right below its bottom but beside the left: onto the left", {700, 500, 300, 200}, {500, 400, 300, 200}},
      {"wider than the left one, all but a sliver beyond its left edge",
       {10 - 900, 50, 900, 400},
       {TitleBarGrip - 900, 50, 900, 400}},
  });
}

TEST_F(Placement, EachWindowHasItsOwnKey) {
  // The About box's placement does not move the editor window...
  StoreBounds(kAbout, {20, 30, 200, 100});
  Create();
  EXPECT_EQ(Form1->Position(), poScreenCenter);
  ShowIt();
  ExpectCentredAtDesignSize(Form1);
  const Bounds editor = Of(Form1);
  // ...nor does closing the editor window change it.
  CloseIt();
  EXPECT_EQ(Stored(kAbout), (Bounds{20, 30, 200, 100}));
  EXPECT_EQ(Stored(kUnit1), editor);

  // The same two steps serve any window under its key.
  auto other = std::unique_ptr<TForm1>(TForm::Create<TForm1>(nullptr));
  RestorePlacement(other.get(), kAbout);
  EXPECT_EQ(other->Position(), poDesigned);
  EXPECT_EQ(Of(other.get()), (Bounds{20, 30, 200, 100}));
  other->move(60, 70);
  SavePlacement(other.get(), kAbout);
  EXPECT_EQ(Stored(kAbout), (Bounds{60, 70, 200, 100}));
}

// What is done to the store file while alive, as the file system reports it:
// reads of its content and replacements (a file renamed onto its name).
// Every event of the directory is watched, because the kernel merges an event
// into the one before it when they are the same: calls to read() in a row
// count as one read, and no two replacements are alike.
class StoreWatch {
 public:
  explicit StoreWatch(const String& file) : FName(file.substr(file.rfind('/') + 1)) {
    FFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(FFd, 0);
    EXPECT_GE(inotify_add_watch(FFd, file.substr(0, file.rfind('/')).c_str(), IN_ALL_EVENTS), 0);
  }
  ~StoreWatch() { ::close(FFd); }
  StoreWatch(const StoreWatch&) = delete;
  StoreWatch& operator=(const StoreWatch&) = delete;

  int Reads = 0, Replaces = 0;
  void Collect() {
    alignas(inotify_event) char buf[1 << 16];
    for (ssize_t n; (n = ::read(FFd, buf, sizeof buf)) > 0;)
      for (char* p = buf; p < buf + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        if (e->len && FName == e->name) {
          if (e->mask & IN_ACCESS) ++Reads;
          if (e->mask & IN_MOVED_TO) ++Replaces;
        }
        p += sizeof(inotify_event) + e->len;
      }
  }

 private:
  String FName;
  int FFd = -1;
};

// Every fsync(2) of this program on its way to the C library: the test
// program is linked with --wrap=fsync (tests/CMakeLists.txt).
std::atomic<int> fsyncs{0};
extern "C" int __real_fsync(int fd);
extern "C" int __wrap_fsync(int fd) {
  ++fsyncs;
  return __real_fsync(fd);
}

// Closing a window reads the store once and replaces it at most once,
// durably (the new file and its folder flushed: two fsyncs); a close after
// which the store would hold what it holds already replaces nothing. A hand
// edit made while the window was open is read and kept.
TEST_F(Placement, ClosingAWindowReadsTheStoreOnceAndWritesItOnceOrNotAtAll) {
  struct Case {
    const char* what;
    std::function<TForm*()> create;
    const char* key;
    bool stored, moved, edited;
    int replaces;
  };
  std::unique_ptr<TfrmAboutMan> about;
  auto editor = [&] { return Create(); };
  auto aboutBox = [&] {
    about.reset(TForm::Create<TfrmAboutMan>(nullptr));
    return about.get();
  };
  const Case cases[] = {
      {"editor", editor, kUnit1, true, true, false, 1},
      {"editor, first close", editor, kUnit1, false, true, false, 1},
      {"editor, nothing moved", editor, kUnit1, true, false, false, 0},
      {"editor, edited by hand", editor, kUnit1, true, true, true, 1},
      {"About box", aboutBox, kAbout, true, true, false, 1},
      {"About box, first close", aboutBox, kAbout, false, true, false, 1},
      {"About box, nothing moved", aboutBox, kAbout, true, false, false, 0},
      {"About box, edited by hand", aboutBox, kAbout, true, true, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const String file = RegistryFileName(HKEY_LOCAL_MACHINE);
    QFile::remove(QString::fromStdString(file));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(file.substr(0, file.rfind('/')))));
    if (c.stored) {
      // A store that holds other keys too, as it will after some use.
      StoreBounds(kUnit1, {20, 30, 500, 400});
      StoreBounds(kAbout, {40, 50, 200, 100});
    }
    TForm* form = c.create();
    form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    ProcessEvents();
    if (c.moved) {
      form->move(61, 71);
      ProcessEvents();
    } else {
      // As a close leaves it: the store holds where the window is now.
      StoreBounds(c.key, Of(form));
    }
    if (c.edited) std::ofstream(file, std::ios::app) << "[Hand]\n\"Edit\"=dword:00000001\n\n";
    const Bounds last = Of(form);
    StoreWatch watch(file);
    fsyncs = 0;
    form->Close();
    ProcessEvents();
    watch.Collect();
    EXPECT_EQ(watch.Reads, c.stored ? 1 : 0);
    EXPECT_EQ(watch.Replaces, c.replaces);
    EXPECT_EQ(fsyncs, 2 * c.replaces);
    EXPECT_EQ(Stored(c.key), last);
    if (c.edited) {
      EXPECT_NE(ReadAll(file).find("[Hand]\n\"Edit\"=dword:00000001\n"), String::npos);
    }
    about.reset();
    delete Form1;
    Form1 = nullptr;
  }
}

// Closing the editor changes its own four values and nothing else of the
// store: other keys, and lines it cannot read, stay as they were.
TEST_F(Placement, ClosingKeepsEverythingElseTheStoreHolds) {
  const String file = RegistryFileName(HKEY_LOCAL_MACHINE);
  const String others =
      "[SOFTWARE\\Other\\Tool]\n\"Name\"=\"kept\"\n\"Bad\"=dword:xyz\nnot a value line\n\n"
      "[SOFTWARE\\VAQ\\KAVRO_E\\Aboutman]\n\"Top\"=dword:00000001\n\"Left\"=dword:00000002\n\n";
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(file.substr(0, file.rfind('/')))));
  {
    QFile f(QString::fromStdString(file));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const String text = "REGEDIT4\n\n" + others + "[SOFTWARE\\VAQ\\KAVRO_E\\UNIT1]\n\"T\\op\"=dword:1\n";
    f.write(text.data(), static_cast<qint64>(text.size()));
  }
  Create();
  ShowIt();
  const Bounds last = Of(Form1);
  CloseIt();
  EXPECT_EQ(Stored(kUnit1), last);
  QFile f(QString::fromStdString(file));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray text = f.readAll();
  EXPECT_TRUE(text.startsWith(QByteArray("REGEDIT4\n\n") + others.c_str())) << text.constData();
  EXPECT_TRUE(text.contains("[SOFTWARE\\VAQ\\KAVRO_E\\UNIT1]\n\"T\\op\"=dword:1\n\"Top\"=dword:")) << text.constData();
}

TEST_F(Placement, AFailedWriteIsShownAndTheWindowClosesAnyway) {
  TDialogScript script;
  Create();
  ShowIt();
  // The store's directory is taken by a regular file: nothing can be written.
  {
    QFile blocker(config.filePath("kavro"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  }
  CloseIt();
  ASSERT_EQ(script.Shown.size(), 1u);
  EXPECT_EQ(script.Shown[0].Text, "'Top' の設定に失敗しました");
  EXPECT_EQ(script.Shown[0].Caption, Application->Title);
  EXPECT_EQ(script.Shown[0].Flags & 0xF0, MB_ICONSTOP);
  EXPECT_FALSE(Form1->isVisible());
}

}  // namespace
