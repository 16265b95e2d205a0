// The open dialog: its filter in Qt's form, and the scripted user's answers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "DialogScript.h"
#include "Dialogs.h"
#include "EventLoop.h"
#include "Identity.h"
#include "LookupHelper.h"
#include "TempHome.h"

namespace {

TEST(OpenDialogTest, FilterAndScript) {
  EXPECT_EQ(TOpenDialog::QtFilters("セーブデータ（KAV*.SAV）|kav*.sav"),
            QStringList{QStringLiteral("セーブデータ（KAV*.SAV） (kav*.sav)")});
  EXPECT_EQ(TOpenDialog::QtFilters("A|*.a;*.b|B|*.c"),
            (QStringList{QStringLiteral("A (*.a *.b)"), QStringLiteral("B (*.c)")}));
  TDialogScript script;
  TOpenDialog dlg(nullptr);
  dlg.FileName = "old";
  script.CancelDialog();
  script.ChooseFile("/x/KAV01.SAV");
  EXPECT_FALSE(dlg.Execute());
  EXPECT_EQ(dlg.FileName, "old");
  EXPECT_TRUE(dlg.Execute());
  EXPECT_EQ(dlg.FileName, "/x/KAV01.SAV");
}

// Qt's own dialog shows a name that is not UTF-8 decoded (U+FFFD for each
// such byte); choosing it gives the file system's bytes back, in a folder of
// such a name too. A shown name that two entries share names neither.
TEST(OpenDialogTest, AChosenNameIsTheFileSystemsBytes) {
  QTemporaryDir dir;
  const std::string base = dir.path().toStdString();
  ASSERT_EQ(::mkdir((base + "/d\xff").c_str(), 0755), 0);
  struct Case {
    std::string file;  // made, as bytes
    std::string twin;  // another file shown the same ("" = none)
    bool found;
  };
  const Case cases[] = {
      {"/KAV\xff.SAV", "", true},     {"/\x83\x5a\x81\x5b\x83\x75.SAV", "", true}, {"/セーブ.SAV", "", true},
      {"/d\xff/KAV01.SAV", "", true}, {"/A\xfe.SAV", "/A\xfd.SAV", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QFile::decodeName(QByteArray::fromStdString(c.file)).toStdString());
    std::ofstream(base + c.file) << "x";
    if (!c.twin.empty()) std::ofstream(base + c.twin) << "y";
    const QString shown = QFile::decodeName(QByteArray::fromStdString(base + c.file));
    TOpenDialog open(nullptr);
    QTimer::singleShot(0, [&] {
      QPointer<QFileDialog> dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_FALSE(dialog.isNull());
      auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
      ASSERT_NE(name, nullptr);
      name->setText(shown);
      // A name found by neither its text nor its bytes is left to Qt, which
      // says so and keeps the dialog open: then the test gives up on it.
      QTimer::singleShot(300, [dialog] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->reject();
        QTimer::singleShot(0, [dialog] {
          if (dialog) dialog->reject();
        });
      });
      QMetaObject::invokeMethod(dialog, "accept");
    });
    EXPECT_EQ(open.Execute(), c.found);
    if (c.found) {
      EXPECT_EQ(open.FileName, base + c.file);
    }
    // QTemporaryDir removes by text, which cannot reach these names.
    ::unlink((base + c.file).c_str());
    if (!c.twin.empty()) ::unlink((base + c.twin).c_str());
  }
  ::rmdir((base + "/d\xff").c_str());
}

// The real dialog lists every save of its folder whatever bytes its name
// holds: KAVセーブ01.SAV in Shift-JIS shows as "KAV\uFFFDZ\uFFFD[\uFFFDu01.SAV", beside
// a file whose name holds those very characters, one row each; a row chosen
// (clicked, double-clicked or Return) opens exactly its file. That text
// typed names both, so it opens neither and says so, the dialog staying up.
TEST(OpenDialogTest, EveryNameIsListedAndARowOpensExactlyItsFile) {
  QTemporaryDir dir;
  const std::string base = dir.path().toStdString();
  const std::string sjis = base +
                           "/KAV\x83\x5a\x81\x5b\x83\x75"
                           "01.SAV";
  const std::string twin = base + "/KAV\xef\xbf\xbdZ\xef\xbf\xbd[\xef\xbf\xbdu01.SAV";
  const std::string other = base +
                            "/KAV\xff"
                            "02.SAV";
  for (const std::string& f : {sjis, twin, other, base + "/KAV01.SAV", base + "/notes\xff.txt"}) std::ofstream(f) << f;
  const QString shown = QFile::decodeName(QByteArray::fromStdString(sjis)).mid(dir.path().size() + 1);
  const TOpenDialogFunction saved = OpenDialogFunction;
  OpenDialogFunction = nullptr;
  // The dialog's rows showing text, once they are all listed.
  auto rows = [](QFileDialog* dlg, const QString& text) {
    QList<QModelIndex> found;
    auto* view = dlg->findChild<QAbstractItemView*>("listView");
    const QModelIndex root = view->rootIndex();
    for (int r = 0; r < view->model()->rowCount(root); ++r)
      if (view->model()->index(r, 0, root).data().toString() == text) found << view->model()->index(r, 0, root);
    return found;
  };
  enum How { Click, DoubleClick, Return, Typed };
  struct Case {
    How how;
    int row;             // which of the two rows showing the text
    std::string expect;  // "" for none: the dialog is cancelled
  };
  const Case cases[] = {{Click, 0, ""}, {Click, 1, ""}, {DoubleClick, 0, ""}, {Return, 1, ""}, {Typed, 0, ""}};
  std::set<std::string> opened;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how * 10 + c.row);
    TOpenDialog open(nullptr);
    open.Filter = "セーブデータ（KAV*.SAV）|kav*.sav";
    open.InitialDir = base;
    int listed = -1, boxes = 0;
    QString boxText;
    QTimer::singleShot(0, [&] {
      QPointer<QFileDialog> dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_FALSE(dlg.isNull());
      auto* view = dlg->findChild<QAbstractItemView*>("listView");
      const QString kav02Shown = QFile::decodeName(
          "KAV\xff"
          "02.SAV");
      // Listed in turns, the rows of names that are not UTF-8 last: a bound
      // for a loaded machine, past which the counts below tell what is missing.
      (void)QTest::qWaitFor(
          [&] {
            return dlg && rows(dlg, shown).size() >= 2 && !rows(dlg, "KAV01.SAV").isEmpty() &&
                   !rows(dlg, kav02Shown).isEmpty();
          },
          20'000);
      ASSERT_FALSE(dlg.isNull());
      DeliverPending();
      listed = static_cast<int>(rows(dlg, shown).size());
      const int kav02 = static_cast<int>(rows(dlg, kav02Shown).size());
      const int notes = static_cast<int>(rows(dlg, QFile::decodeName("notes\xff.txt")).size());
      if (listed != 2 || kav02 != 1 || notes != 0) {
        listed = listed * 100 + kav02 * 10 + notes;
        dlg->reject();
        return;
      }
      const QModelIndex row = rows(dlg, shown)[c.row];
      const QPoint at = view->visualRect(row).center();
      auto* edit = dlg->findChild<QLineEdit*>("fileNameEdit");
      switch (c.how) {
        case Click:
          QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
          dlg->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Open)->click();
          break;
        case DoubleClick:
          QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
          QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
          break;
        case Return:
          QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
          QTest::keyClick(view, Qt::Key_Return);
          break;
        case Typed:
          edit->setFocus();
          edit->clear();
          // Typed (QTest types ASCII only: the rest is put in as an input method would).
          QTest::keyClicks(edit, "KAV");
          edit->insert(shown.mid(3));
          {
            // The helper's answer comes through the event loop, the box with
            // it, which runs a loop of its own: looked for from a timer.
            QTimer answer;
            QObject::connect(&answer, &QTimer::timeout, [&] {
              if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); box && !boxes) {
                ++boxes;
                boxText = box->text();
                box->accept();
              }
            });
            answer.start(20);
            QTest::keyClick(edit, Qt::Key_Return);
            (void)QTest::qWaitFor([&] { return boxes > 0 || !dlg || !dlg->isVisible(); }, 20'000);
          }
          DeliverPending();
          if (dlg && dlg->isVisible()) dlg->reject();
          break;
      }
    });
    const bool chosen = open.Execute();
    ASSERT_EQ(listed, 2) << "rows showing the text *100, KAV\\xff02 *10, notes";
    if (c.how == Typed) {
      EXPECT_FALSE(chosen);
      EXPECT_EQ(boxes, 1);
      EXPECT_EQ(boxText,
                QString("ﾌｧｲﾙ名 ") + shown + " に当たるﾌｧｲﾙが複数あるため開けません。一覧から選んでください。");
      continue;
    }
    ASSERT_TRUE(chosen);
    EXPECT_TRUE(open.FileName == sjis || open.FileName == twin) << open.FileName;
    std::ifstream in(open.FileName);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), open.FileName);
    opened.insert(open.FileName);
  }
  EXPECT_EQ(opened, (std::set<std::string>{sjis, twin})) << "each row opens its own file";
  for (const std::string& f : {sjis, twin, other, base + "/notes\xff.txt"}) ::unlink(f.c_str());
  OpenDialogFunction = saved;
}

// Behind a message box over the real dialog, a screen reader's choice of a
// file, by the list or by a cell, leaves the row chosen and the name box as
// they were; after the box it chooses, and the file it chose is what opens.
TEST(OpenDialogTest, BehindItsMessageAReadersChoiceOfARowWaits) {
  QTemporaryDir dir;
  const std::string base = dir.path().toStdString();
  for (const char* f : {"/KAV01.SAV", "/KAV02.SAV"}) std::ofstream(base + f) << f;
  const TOpenDialogFunction saved = OpenDialogFunction;
  OpenDialogFunction = nullptr;
  TOpenDialog open(nullptr);
  open.Filter = "セーブデータ（KAV*.SAV）|kav*.sav";
  open.InitialDir = base;
  bool reached = false;
  QTimer::singleShot(0, [&] {
    QPointer<QFileDialog> dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_FALSE(dlg.isNull());
    QAbstractItemView* view = nullptr;
    for (auto* v : dlg->findChildren<QAbstractItemView*>())
      if ((v->objectName() == "listView" || v->objectName() == "treeView") && v->isVisible()) view = v;
    ASSERT_NE(view, nullptr);
    auto row = [view](const char* text) {
      const QModelIndex root = view->rootIndex();
      for (int r = 0; r < view->model()->rowCount(root); ++r)
        if (view->model()->index(r, 0, root).data().toString() == QLatin1String(text)) return r;
      return -1;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return row("KAV01.SAV") >= 0 && row("KAV02.SAV") >= 0; }, 20'000));
    auto* name = dlg->findChild<QLineEdit*>("fileNameEdit");
    QAccessibleTableInterface* table = QAccessible::queryAccessibleInterface(view)->tableInterface();
    ASSERT_NE(table, nullptr);
    view->setFocus();  // the reader is on the list, as Qt then copies the row
    ASSERT_TRUE(table->selectRow(row("KAV01.SAV")));
    DeliverPending();
    ASSERT_EQ(name->text().toStdString(), "KAV01.SAV");
    QTimer::singleShot(50, [&] {
      EXPECT_FALSE(table->selectRow(row("KAV02.SAV")));
      table->cellAt(row("KAV02.SAV"), 0)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
      DeliverPending();
      EXPECT_TRUE(view->selectionModel()->isRowSelected(row("KAV01.SAV"), view->rootIndex()));
      EXPECT_FALSE(view->selectionModel()->isRowSelected(row("KAV02.SAV"), view->rootIndex()));
      EXPECT_EQ(name->text().toStdString(), "KAV01.SAV");
      reached = true;
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->done(0);
    });
    QMessageBox::information(dlg, QStringLiteral("箱"), QStringLiteral("中"));
    DeliverPending();
    table->cellAt(row("KAV02.SAV"), 0)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    DeliverPending();
    EXPECT_EQ(name->text().toStdString(), "KAV02.SAV");
    dlg->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Open)->click();
    QTimer::singleShot(2'000, [dlg] {
      if (dlg && dlg->isVisible()) dlg->reject();
    });
  });
  const bool chosen = open.Execute();
  OpenDialogFunction = saved;
  EXPECT_TRUE(reached);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(open.FileName, base + "/KAV02.SAV");
}

}  // namespace

namespace {

using OpenDialogPlaces = TTempHomeTest;

// The shown open dialog, once its side panel lists `places` rows and its
// details list `rows` rows, with its two views.
struct TShownDialog {
  QFileDialog* dialog = nullptr;
  QListView* panel = nullptr;
  QTreeView* details = nullptr;
};
TShownDialog ShownDialog(int places, int rows) {
  TShownDialog shown;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) shown.dialog = d;
  if (!shown.dialog) return {};
  shown.details = shown.dialog->findChild<QTreeView*>("treeView");
  for (auto* view : shown.dialog->findChildren<QListView*>())
    if (view->model() && view->model()->rowCount() == shown.dialog->sidebarUrls().size() &&
        view->model()->index(0, 0).data(Qt::UserRole + 1).toUrl() == shown.dialog->sidebarUrls().value(0))
      shown.panel = view;
  if (!shown.panel || !shown.details || shown.panel->model()->rowCount() < places ||
      shown.details->model()->rowCount(shown.details->rootIndex()) < rows)
    return {};
  return shown;
}

// What a player cannot read whole: each side panel text that does not fit
// its row (icon, margins and text), a horizontal scroll bar, and each type
// or date text wider than its column.
QStringList CutShort(const TShownDialog& shown) {
  QStringList cut;
  const QListView* panel = shown.panel;
  const int margin = panel->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, panel) + 1;
  for (int r = 0; r < panel->model()->rowCount(); ++r) {
    const QString text = panel->model()->index(r, 0).data().toString();
    const int needed = panel->fontMetrics().horizontalAdvance(text) + panel->iconSize().width() + 4 * margin;
    if (needed > panel->viewport()->width())
      cut << QStringLiteral("place %1: %2 > %3").arg(text).arg(needed).arg(panel->viewport()->width());
  }
  if (panel->horizontalScrollBar()->isVisible()) cut << QStringLiteral("the side panel scrolls");
  const QTreeView* details = shown.details;
  const QAbstractItemModel* model = details->model();
  for (int r = 0; r < model->rowCount(details->rootIndex()); ++r)
    for (int c : {2, 3}) {
      const QString text = model->index(r, c, details->rootIndex()).data().toString();
      const int needed = details->fontMetrics().horizontalAdvance(text) + 2 * margin;
      if (needed > details->header()->sectionSize(c))
        cut << QStringLiteral("column %1: %2 > %3").arg(text).arg(needed).arg(details->header()->sectionSize(c));
    }
  return cut;
}

// A new player's first dialog (no memory, no prefixes; a home folder of a
// long name) reads whole, at its first size and at the smallest a screen of
// 1280×800 at scale 2 leaves it: every place's name, the program's type and
// the Japanese date.
TEST_F(OpenDialogPlaces, ANewPlayersDialogReadsWhole) {
  MakeDir("KAVRO/sub");
  MakeFile("KAVRO/KAV01.SAV", QByteArray(1400, '\0'));
  MakeFile("KAVRO/KAV02.SAV", QByteArray(1400, '\0'));
  const TOpenDialogFunction saved = OpenDialogFunction;
  OpenDialogFunction = nullptr;
  std::vector<QStringList> found;
  QStringList placesShown;
  auto* poll = new QTimer(qApp);
  poll->setInterval(20);
  QObject::connect(poll, &QTimer::timeout, [&] {
    const TShownDialog shown = ShownDialog(2, 3);
    if (!shown.dialog) return;
    poll->stop();
    for (int r = 0; r < shown.panel->model()->rowCount(); ++r)
      placesShown << shown.panel->model()->index(r, 0).data().toString();
    // The rows' types and dates come from Qt's file-information thread, and
    // the header fits its columns to them on a later pass: waited for, so
    // that only texts that never fit are cut.
    auto settledCut = [&] {
      (void)QTest::qWaitFor([&] { return CutShort(shown).isEmpty(); }, 10'000);
      return CutShort(shown);
    };
    found.push_back(settledCut());
    shown.dialog->resize(626, 380);
    found.push_back(settledCut());
    shown.dialog->reject();
  });
  poll->start();
  TOpenDialog dialog(nullptr);
  dialog.Filter = "セーブデータ（KAV*.SAV）|kav*.sav";
  dialog.InitialDir = Home() + "/KAVRO";
  EXPECT_FALSE(dialog.Execute());
  delete poll;
  OpenDialogFunction = saved;
  ASSERT_EQ(found.size(), 2u);
  EXPECT_TRUE(placesShown.contains(QDir(home.path()).dirName())) << placesShown.join(u',').toStdString();
  for (const QStringList& cut : found) EXPECT_TRUE(cut.isEmpty()) << cut.join(u'\n').toStdString();
}

// A place that answers once the dialog shows is named as the program names
// it and read whole: the panel is measured again for it. The helper here
// answers at once, but the Wine prefixes only once the test has seen the
// dialog up.
TEST_F(OpenDialogPlaces, APlaceAnsweredWhileTheDialogShowsIsReadWhole) {
  MakeDir("KAVRO");
  MakeFile("KAVRO/KAV01.SAV", QByteArray(1400, '\0'));
  MakeDir(".wine/drive_c");
  const QString name = QStringLiteral("ながいなまえのぷれふぃっくす（Wine）");
  const String helper = Home() + "/late-helper";
  {
    std::ofstream script(helper);
    script << R"(#!/usr/bin/python3
import os, struct, sys, time
def send(request, texts):
    body = struct.pack("=III", request, 1, len(texts)) + b"".join(struct.pack("=I", len(t)) + t for t in texts)
    os.write(1, struct.pack("=I", len(body)) + body)
args, late = sys.stdin.buffer.read().split(b"\0")[:-1], None
for i in range(0, len(args) - 1, 2):
    kind, text = args[i], args[i + 1]
    if kind == b"places":
        late = (i // 2, text)
    else:
        send(i // 2, [text] if kind == b"folder" and os.path.isdir(text) else [])
if late:
    while not os.path.exists(os.path.join(late[1], b"go")):
        time.sleep(0.005)
    send(late[0], [os.path.join(late[1], b".wine/drive_c"), ")"
           << name.toStdString() << R"(".encode()])
)";
  }
  ::chmod(helper.c_str(), 0700);
  const String real = LookupHelperPath;
  LookupHelperPath = helper;
  const TOpenDialogFunction saved = OpenDialogFunction;
  OpenDialogFunction = nullptr;
  QStringList placesShown, cut{QStringLiteral("never shown")};
  auto* poll = new QTimer(qApp);
  poll->setInterval(20);
  bool told = false;
  QObject::connect(poll, &QTimer::timeout, [&] {
    const TShownDialog shown = ShownDialog(1, 1);
    if (!shown.dialog) return;
    if (!told) MakeFile("go");
    told = true;
    if (shown.dialog->sidebarUrls().contains(QUrl::fromLocalFile(home.path() + "/.wine/drive_c"))) {
      poll->stop();
      (void)QTest::qWaitFor([&] { return CutShort(shown).isEmpty(); }, 10'000);
      cut = CutShort(shown);
      for (int r = 0; r < shown.panel->model()->rowCount(); ++r)
        placesShown << shown.panel->model()->index(r, 0).data().toString();
      shown.dialog->reject();
    }
  });
  poll->start();
  TOpenDialog dialog(nullptr);
  dialog.Filter = "セーブデータ（KAV*.SAV）|kav*.sav";
  dialog.InitialDir = Home() + "/KAVRO";
  EXPECT_FALSE(dialog.Execute());
  delete poll;
  OpenDialogFunction = saved;
  LookupHelperPath = real;
  EXPECT_TRUE(told) << "the dialog never showed";
  EXPECT_TRUE(placesShown.contains(name)) << placesShown.join(u',').toStdString();
  EXPECT_TRUE(cut.isEmpty()) << cut.join(u'\n').toStdString();
}

// The saves' history is a place of the side panel, after the usual places
// and before the Wine prefixes, while the history would keep versions in its
// folder: not while it is missing, nor while it is a link to a folder of
// versions, which the history refuses. A version picked there, in a save's
// folder, is the file the dialog gives.
TEST_F(OpenDialogPlaces, AVersionIsPickedFromTheHistoryPlace) {
  QTemporaryDir data;
  ASSERT_TRUE(data.isValid());
  setenv("XDG_DATA_HOME", data.path().toLocal8Bit().constData(), 1);
  const QString history = data.path() + "/kavro/history";
  const QString version = history + "/KAV01.SAV 1a2b3c4d/2027-01-01 18.30.12.SAV";
  MakeDir(".wine/drive_c");
  const TOpenDialogFunction saved = OpenDialogFunction;
  OpenDialogFunction = nullptr;
  const QUrl historyUrl = QUrl::fromLocalFile(history);
  // A history's folders, private as the history makes them, holding a
  // version, at folder.
  auto makeHistory = [&](const QString& folder) {
    ASSERT_TRUE(QDir().mkpath(folder + "/KAV01.SAV 1a2b3c4d"));
    for (const QString& made : {folder, folder + "/KAV01.SAV 1a2b3c4d"})
      ASSERT_EQ(::chmod(made.toLocal8Bit().constData(), 0700), 0);
    QFile f(folder + "/KAV01.SAV 1a2b3c4d/2027-01-01 18.30.12.SAV");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(1400, '\1'));
  };
  enum State { kMissing, kLink, kFolder };
  for (const State state : {kMissing, kLink, kFolder}) {
    SCOPED_TRACE(state == kMissing ? "without one" : state == kLink ? "with a link to one" : "with a history");
    const bool exists = state == kFolder;
    if (state == kLink) {
      makeHistory(data.path() + "/elsewhere");
      ASSERT_TRUE(QDir().mkpath(data.path() + "/kavro"));
      ASSERT_EQ(::symlink((data.path() + "/elsewhere").toLocal8Bit().constData(), history.toLocal8Bit().constData()),
                0);
    } else if (state == kFolder) {
      ASSERT_EQ(::unlink(history.toLocal8Bit().constData()), 0);
      makeHistory(history);
    }
    QList<QUrl> side;
    QStringList names;
    int step = 0;
    auto* poll = new QTimer(qApp);
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [&] {
      const TShownDialog shown = ShownDialog(exists ? 4 : 3, 0);
      if (!shown.dialog) return;
      QAbstractItemModel* list = shown.details->model();
      auto row = [&](const QString& name) {
        for (int r = 0; r < list->rowCount(shown.details->rootIndex()); ++r)
          if (list->index(r, 0, shown.details->rootIndex()).data().toString() == name)
            return list->index(r, 0, shown.details->rootIndex());
        return QModelIndex();
      };
      if (step == 0) {
        side = shown.dialog->sidebarUrls();
        names.clear();
        for (int r = 0; r < shown.panel->model()->rowCount(); ++r)
          names << shown.panel->model()->index(r, 0).data().toString();
        if (!exists) return shown.dialog->reject();
        // Clicked as a player would: the place, the save's folder, the version.
        const QModelIndex place = shown.panel->model()->index(static_cast<int>(side.indexOf(historyUrl)), 0);
        QTest::mouseClick(shown.panel->viewport(), Qt::LeftButton, {}, shown.panel->visualRect(place).center());
        step = 1;
      } else if (step == 1 && shown.dialog->directory().absolutePath() == history) {
        const QModelIndex folder = row("KAV01.SAV 1a2b3c4d");
        if (!folder.isValid()) return;
        const QPoint at = shown.details->visualRect(folder).center();
        QTest::mouseClick(shown.details->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(shown.details->viewport(), Qt::LeftButton, {}, at);
        step = 2;
      } else if (step == 2) {
        const QModelIndex file = row("2027-01-01 18.30.12.SAV");
        if (!file.isValid()) return;
        QTest::mouseClick(shown.details->viewport(), Qt::LeftButton, {}, shown.details->visualRect(file).center());
        QMetaObject::invokeMethod(shown.dialog, "accept");
        step = 3;
      }
    });
    poll->start();
    TOpenDialog dialog(nullptr);
    dialog.Filter = "セーブデータ（KAV*.SAV）|kav*.sav";
    dialog.InitialDir = Home();
    const bool chosen = dialog.Execute();
    delete poll;
    const qsizetype at = side.indexOf(historyUrl);
    EXPECT_EQ(names.contains(QStringLiteral("セーブの履歴")), exists) << names.join(u',').toStdString();
    if (!exists) {
      EXPECT_FALSE(chosen);
      EXPECT_EQ(at, -1);
      continue;
    }
    ASSERT_TRUE(chosen);
    EXPECT_EQ(dialog.FileName, version.toStdString());
    EXPECT_EQ(names.value(at), QStringLiteral("セーブの履歴"));
    EXPECT_TRUE(side.indexOf(QUrl::fromLocalFile(home.path())) < at) << "after the usual places";
    EXPECT_LT(at, side.indexOf(QUrl::fromLocalFile(home.path() + "/.wine/drive_c"))) << "before the prefixes";
  }
  OpenDialogFunction = saved;
}

// The real dialog: started with no memory in the current folder; a file
// chosen in ~/KAVRO makes the next dialog (another dialog object, as in a
// later run) start there; the side panel lists the prefix's drive_c.
TEST_F(OpenDialogPlaces, TheRealDialogStartsInTheFolderChosenLast) {
  MakeDir("KAVRO");
  MakeFile("KAVRO/KAV01.SAV", QByteArray(1400, '\0'));
  MakeDir(".wine/drive_c");
  const TOpenDialogFunction saved = OpenDialogFunction;
  OpenDialogFunction = nullptr;
  QString startedIn;
  QList<QUrl> side;
  // Answers the dialog while it is up: notes where it started, then chooses
  // the file (or cancels) on every tick until the dialog has closed, so that
  // an answer given before the dialog has listed its folder is given again.
  auto answer = [&](const QString& file) {
    auto* poll = new QTimer(qApp);
    poll->setInterval(20);
    startedIn.clear();
    QObject::connect(poll, &QTimer::timeout, [&, file] {
      QFileDialog* dlg = nullptr;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) dlg = d;
      if (!dlg) return;
      if (startedIn.isEmpty()) {
        startedIn = dlg->directory().absolutePath();
        side = dlg->sidebarUrls();
      }
      if (file.isEmpty()) {
        dlg->reject();
      } else {
        // Typed as a user would: selectFile leaves a focused name box alone.
        if (auto* name = dlg->findChild<QLineEdit*>("fileNameEdit")) name->setText(file);
        QMetaObject::invokeMethod(dlg, "accept");
      }
    });
    poll->start();
    return std::unique_ptr<QTimer>(poll);
  };
  // With no memory yet it starts in the current folder.
  const QString qtStart = QDir::currentPath();
  TOpenDialog first(nullptr);
  first.Filter = "セーブデータ（KAV*.SAV）|kav*.sav";
  auto poll = answer(home.path() + "/KAVRO/KAV01.SAV");
  EXPECT_TRUE(first.Execute());
  poll.reset();
  EXPECT_EQ(startedIn, qtStart);
  EXPECT_TRUE(side.contains(QUrl::fromLocalFile(home.path() + "/.wine/drive_c")));
  EXPECT_EQ(first.FileName, Home() + "/KAVRO/KAV01.SAV");
  TOpenDialog later(nullptr);
  poll = answer({});
  EXPECT_FALSE(later.Execute());
  poll.reset();
  EXPECT_EQ(startedIn, home.path() + "/KAVRO");
  // A helper slow to answer (a busy machine) is waited for: the dialog
  // opens in the current folder, never in the root for being late.
  ASSERT_TRUE(ProgramIdentity().DialogMemoryFile);
  QFile::remove(QString::fromStdString(ProgramIdentity().DialogMemoryFile()));
  const String real = LookupHelperPath;
  const String slow = Home() + "/slow-helper";
  {
    std::ofstream script(slow);
    script << "#!/bin/sh\nsleep 0.4\nexec '" << real << "' \"$@\"\n";
  }
  ::chmod(slow.c_str(), 0700);
  LookupHelperPath = slow;
  TOpenDialog late(nullptr);
  poll = answer({});
  EXPECT_FALSE(late.Execute());
  poll.reset();
  LookupHelperPath = real;
  EXPECT_EQ(startedIn, qtStart) << "a late answer is no dead folder";
  OpenDialogFunction = saved;
}

// The real dialog's own words: Qt's Japanese texts, the file type box with
// the description alone, folders and saves named in the type column in the
// program's words whatever the desktop's file types say (another program's
// "*.sav" among them), dates in the Japanese form.
TEST_F(OpenDialogPlaces, TheRealDialogDescribesItsListInJapanese) {
  MakeDir("KAVRO/sub");
  MakeFile("KAVRO/KAV01.SAV", QByteArray(1400, '\0'));
  MakeFile("KAVRO/kav02.sav", QByteArray(1400, '\0'));
  const QDateTime when(QDate(2026, 12, 20), QTime(6, 13, 54));
  for (const char* name : {"KAVRO/KAV01.SAV", "KAVRO/kav02.sav"}) {
    QFile f(home.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
  }
  const TOpenDialogFunction saved = OpenDialogFunction;
  OpenDialogFunction = nullptr;
  QString filterShown, lookIn, typeLabel;
  QStringList headers;
  std::map<QString, std::pair<QString, QString>> rows;  // name: type, date
  auto* poll = new QTimer(qApp);
  poll->setInterval(20);
  QObject::connect(poll, &QTimer::timeout, [&] {
    QFileDialog* dlg = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) dlg = d;
    auto* view = dlg ? dlg->findChild<QTreeView*>("treeView") : nullptr;
    if (!view || !view->model()) return;
    const QAbstractItemModel* model = view->model();
    rows.clear();
    for (int r = 0; r < model->rowCount(view->rootIndex()); ++r) {
      auto cell = [&](int c) { return model->index(r, c, view->rootIndex()).data().toString(); };
      rows[cell(0)] = {cell(2), cell(3)};
    }
    if (rows.size() < 3) return;
    headers.clear();
    for (int c = 0; c < 4; ++c) headers << model->headerData(c, Qt::Horizontal).toString();
    if (auto* combo = dlg->findChild<QComboBox*>("fileTypeCombo")) filterShown = combo->currentText();
    if (auto* label = dlg->findChild<QLabel*>("lookInLabel")) lookIn = label->text();
    if (auto* label = dlg->findChild<QLabel*>("fileTypeLabel")) typeLabel = label->text();
    dlg->reject();
  });
  poll->start();
  TOpenDialog dialog(nullptr);
  dialog.Filter = "セーブデータ（KAV*.SAV）|kav*.sav";
  dialog.InitialDir = Home() + "/KAVRO";
  EXPECT_FALSE(dialog.Execute());
  delete poll;
  OpenDialogFunction = saved;

  EXPECT_EQ(filterShown, QStringLiteral("セーブデータ（KAV*.SAV）"));
  EXPECT_EQ(lookIn, QStringLiteral("アドレス:"));
  EXPECT_EQ(typeLabel, QStringLiteral("ファイルの種類:"));
  EXPECT_EQ(headers, (QStringList{QStringLiteral("名前"), QStringLiteral("サイズ"), QStringLiteral("タイプ"),
                                  QStringLiteral("更新日")}));
  ASSERT_EQ(rows.size(), 3u) << rows.size();
  EXPECT_EQ(rows["sub"].first, QStringLiteral("フォルダ"));
  const QString date = QLocale(QLocale::Japanese, QLocale::Japan).toString(when, QLocale::ShortFormat);
  EXPECT_TRUE(date.startsWith(QStringLiteral("2026/12/20"))) << date.toStdString();
  for (const char* name : {"KAV01.SAV", "kav02.sav"}) {
    EXPECT_EQ(rows[name].first, QStringLiteral("KAVRO のセーブデータ")) << name;
    EXPECT_EQ(rows[name].second, date) << name;
  }
}

}  // namespace
