// Qt's file dialog as the open dialog shows it: a folder made with its
// new-folder command is named in place, a file type chosen while the
// folder's listing is still under way filters the rows at once, and back,
// forward and up move through Qt's history once the helper has listed the
// folder they lead to.
#include "FileDialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <fstream>
#include <functional>

#include "ByteNameRows.h"
#include "EventLoop.h"
#include "LookupHelper.h"

namespace {

// The look-up helper held: each one started from now on waits, before it
// runs the real helper, until Release().
class THeldHelper {
 public:
  explicit THeldHelper(const QString& dir)
      : FGate((dir + "/go").toStdString()), FScript((dir + "/held-helper").toStdString()), FReal(LookupHelperPath) {
    std::ofstream(FScript) << "#!/bin/sh\nwhile [ ! -e '" << FGate << "' ]; do sleep 0.01; done\nexec '" << FReal
                           << "' \"$@\"\n";
    ::chmod(FScript.c_str(), 0700);
    LookupHelperPath = FScript;
  }
  ~THeldHelper() {
    Release();
    LookupHelperPath = FReal;
  }
  THeldHelper(const THeldHelper&) = delete;
  THeldHelper& operator=(const THeldHelper&) = delete;
  void Release() const { std::ofstream(FGate) << ""; }

 private:
  String FGate, FScript, FReal;
};

// The view the dialog shows its folder in (the list or the details).
QAbstractItemView* ShownView(const QFileDialog& dialog) {
  for (QAbstractItemView* view : dialog.findChildren<QAbstractItemView*>())
    if (view->isVisible() && qobject_cast<QAbstractProxyModel*>(view->model())) return view;
  return nullptr;
}

QStringList Rows(const QAbstractItemView* view) {
  QStringList rows;
  for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r)
    rows << view->model()->index(r, 0, view->rootIndex()).data().toString();
  return rows;
}

QModelIndex Row(const QAbstractItemView* view, const QString& name) {
  for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r)
    if (view->model()->index(r, 0, view->rootIndex()).data().toString() == name)
      return view->model()->index(r, 0, view->rootIndex());
  return {};
}

// The rows of the dialog's own, for names that are not UTF-8, from the
// helper's listing (Qt's model may show such a name too, for a while).
QStringList OwnRows(const QAbstractItemView* view) {
  const auto* rows = dynamic_cast<const TByteNameRows*>(view->model());
  QStringList own;
  for (int r = 0; rows && r < rows->rowCount(view->rootIndex()); ++r)
    if (const TByteNameRows::Entry* e = rows->EntryAt(rows->index(r, 0, view->rootIndex()))) own << e->shown;
  return own;
}

// The editor open on a row of the view, if any.
QLineEdit* Editor(const QAbstractItemView* view) {
  auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  return edit && edit->parent() == view->viewport() ? edit : nullptr;
}

bool Exists(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

const char* const kSaves = "セーブデータ（KAV*.SAV） (kav*.sav)";

// The new-folder button, and the list's menu item, make "New Folder" in
// Qt's words (numbered when it exists), chosen and its name edited; the
// name typed renames it there and then, the row staying chosen under it.
// A name Qt's model would refuse (one that exists, one with a slash) is
// refused alike: the folder keeps its name, and no box is shown. Only that
// row is editable. Before the helper has listed the folder (it may not
// answer) the command makes nothing.
TEST(FileDialogTest, ANewFolderIsNamedInPlace) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkpath("existing"));
  std::ofstream((dir.path() + "/existing/inside").toStdString()) << "x";
  std::ofstream(dir.path().toStdString() + "/KAV\xff.SAV") << "x";
  const QString listed = QFile::decodeName("KAV\xff.SAV");
  const QString base = QFileDialog::tr("New Folder");
  auto held = std::make_unique<THeldHelper>(dir.path());
  TFileDialog dialog(nullptr, QStringLiteral("open"), dir.path());
  dialog.setNameFilters({QString::fromUtf8(kSaves)});
  dialog.show();
  QAbstractItemView* view = ShownView(dialog);
  ASSERT_NE(view, nullptr);
  QToolButton* button = nullptr;
  for (QToolButton* b : dialog.findChildren<QToolButton*>())
    if (b->toolTip() == QFileDialog::tr("Create New Folder")) button = b;
  QAction* menuItem = nullptr;
  for (QAction* a : dialog.findChildren<QAction*>())
    if (a->text() == QFileDialog::tr("&New Folder")) menuItem = a;
  ASSERT_NE(button, nullptr);
  ASSERT_NE(menuItem, nullptr);
  const auto* proxy = qobject_cast<QAbstractProxyModel*>(view->model());
  ASSERT_NE(proxy, nullptr);
  const auto* files = qobject_cast<QFileSystemModel*>(proxy->sourceModel());
  ASSERT_NE(files, nullptr);
  // Each time Qt's model has listed the folder (again, once its watch has
  // seen a change).
  int listings = 0;
  QObject::connect(files, &QFileSystemModel::directoryLoaded, [&](const QString& path) {
    if (path == dir.path()) ++listings;
  });

  QTest::mouseClick(button, Qt::LeftButton);
  DeliverPending();
  EXPECT_FALSE(Exists(dir.path() + "/" + base)) << "made before the folder was listed";
  EXPECT_EQ(Editor(view), nullptr);
  held->Release();
  ASSERT_TRUE(ProcessEventsUntil([&] { return OwnRows(view).contains(listed) && listings > 0; }, 20'000));
  held.reset();

  enum How { Button, MenuItem };
  struct Case {
    How how;
    QString made;   // the folder's first name
    QString typed;  // the name typed into its row
    bool renamed;
  };
  const Case cases[] = {
      {Button, base, QStringLiteral("セーブ置き場"), true},
      {MenuItem, base, QStringLiteral("existing"), false},
      {Button, base + "2", QStringLiteral("a/b"), false},
      {Button, base + "3", QStringLiteral("kept"), true},
  };
  int boxes = 0;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      ++boxes;
      box->reject();
    }
  });
  watch.start(20);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    const int before = listings;
    if (c.how == Button)
      QTest::mouseClick(button, Qt::LeftButton);
    else
      menuItem->trigger();  // as the menu does with the item chosen
    ASSERT_TRUE(Exists(dir.path() + "/" + c.made));
    // A user's typing outlasts Qt's listing of the folder with the new one
    // in it: waited for (a listing read before the folder was made would
    // take the new row away when it comes, in Qt's own dialog too).
    ASSERT_TRUE(ProcessEventsUntil([&] { return listings > before; }, 10'000));
    QLineEdit* editor = Editor(view);
    ASSERT_NE(editor, nullptr) << "the new folder's name is not edited";
    EXPECT_EQ(editor->text(), c.made);
    EXPECT_EQ(view->currentIndex().data().toString(), c.made);
    // Typed (QTest types ASCII only: the rest is put in as an input method would).
    if (c.typed.front().unicode() < 0x80) {
      QTest::keyClicks(editor, c.typed);
    } else {
      QInputMethodEvent commit;
      commit.setCommitString(c.typed);
      QApplication::sendEvent(editor, &commit);
    }
    QTest::keyClick(editor, Qt::Key_Return);
    DeliverPending();  // the view takes the name from the editor through its event queue
    const QString now = c.renamed ? c.typed : c.made;
    EXPECT_EQ(Exists(dir.path() + "/" + c.typed), c.renamed || c.typed == "existing");
    EXPECT_EQ(Exists(dir.path() + "/" + c.made), !c.renamed);
    // Qt's model lets the old name go once its watch sees the change.
    EXPECT_TRUE(ProcessEventsUntil(
        [&] { return Rows(view).count(now) == 1 && !Rows(view).contains(c.made) == c.renamed; }, 10'000))
        << Rows(view).join(u',').toStdString();
    EXPECT_EQ(view->currentIndex().data().toString(), now);
    EXPECT_TRUE(view->selectionModel()->isSelected(view->currentIndex()));
    EXPECT_EQ(Editor(view), nullptr);
  }
  EXPECT_TRUE(Exists(dir.path() + "/existing/inside")) << "the folder of that name is left alone";
  EXPECT_EQ(boxes, 0);

  // The last folder made can be named again; no other row is editable, and
  // Qt's model stays read-only.
  for (const QString& name : {QStringLiteral("kept"), QStringLiteral("existing"), QStringLiteral("セーブ置き場")}) {
    SCOPED_TRACE(name.toStdString());
    view->setFocus();
    view->setCurrentIndex(Row(view, name));
    QTest::keyClick(view, Qt::Key_F2);
    QLineEdit* editor = Editor(view);
    EXPECT_EQ(editor != nullptr, name == "kept");
    if (editor) QTest::keyClick(editor, Qt::Key_Escape);
  }
  EXPECT_TRUE(files->isReadOnly());
  // QTemporaryDir removes by text, which cannot reach this name.
  ::unlink((dir.path().toStdString() + "/KAV\xff.SAV").c_str());
}

// A file type chosen while the shown folder's listing is under way (the
// helper held) filters the rows of names that are not UTF-8 at once, and
// the listing's answer when it comes, whichever type was chosen when it
// was asked for.
TEST(FileDialogTest, AFileTypeChosenDuringAListingFiltersAtOnce) {
  QTemporaryDir dir;
  const QString saveName = QFile::decodeName("KAV\xff.SAV"), notesName = QFile::decodeName("notes\xff.txt"),
                laterName = QFile::decodeName("later\xfe.txt");
  for (const char* name : {"KAV\xff.SAV", "notes\xff.txt"}) std::ofstream(dir.path().toStdString() + "/" + name) << "x";
  TFileDialog dialog(nullptr, QStringLiteral("open"), dir.path());
  // As the open dialog has it: each type by its description alone.
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setNameFilters({QString::fromUtf8(kSaves), QStringLiteral("テキスト (*.txt)")});
  dialog.show();
  QAbstractItemView* view = ShownView(dialog);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(ProcessEventsUntil([&] { return OwnRows(view).contains(saveName); }, 20'000));
  EXPECT_EQ(OwnRows(view), QStringList{saveName});
  QComboBox* types = nullptr;
  for (QComboBox* combo : dialog.findChildren<QComboBox*>())
    if (combo->count() == 2 && combo->itemText(1) == QStringLiteral("テキスト")) types = combo;
  ASSERT_NE(types, nullptr);

  THeldHelper held(dir.path());
  dialog.Refresh();
  std::ofstream(dir.path().toStdString() + "/later\xfe.txt") << "x";
  // Chosen with the keys, as a user does.
  types->setFocus();
  QTest::keyClick(types, Qt::Key_Down);
  ASSERT_EQ(types->currentIndex(), 1);
  DeliverPending();
  EXPECT_EQ(OwnRows(view), QStringList{notesName});
  QTest::keyClick(types, Qt::Key_Up);
  DeliverPending();
  EXPECT_EQ(OwnRows(view), QStringList{saveName});
  QTest::keyClick(types, Qt::Key_Down);
  DeliverPending();
  EXPECT_EQ(OwnRows(view), QStringList{notesName});

  held.Release();
  EXPECT_TRUE(ProcessEventsUntil([&] { return OwnRows(view).contains(laterName); }, 20'000));
  EXPECT_EQ(OwnRows(view), (QStringList{laterName, notesName}));
  for (const char* name : {"KAV\xff.SAV", "notes\xff.txt", "later\xfe.txt"})
    ::unlink((dir.path().toStdString() + "/" + name).c_str());
}

// Each way of moving, by the keys of the list and the buttons, enters the
// folder only once the helper has listed it (never before the event loop
// has run), and Qt's history moves as its own moves would: Back then
// Forward return, the buttons enabled as Qt has them.
TEST(FileDialogTest, BackForwardAndUpEnterOnceListed) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkpath("a"));
  const QString top = QDir(dir.path()).absolutePath(), a = top + "/a";
  TFileDialog dialog(nullptr, QStringLiteral("open"), top);
  dialog.show();
  QAbstractItemView* view = ShownView(dialog);
  ASSERT_NE(view, nullptr);
  QToolButton *back = nullptr, *forward = nullptr, *up = nullptr;
  for (QToolButton* b : dialog.findChildren<QToolButton*>()) {
    if (b->toolTip() == QFileDialog::tr("Back")) back = b;
    if (b->toolTip() == QFileDialog::tr("Forward")) forward = b;
    if (b->toolTip() == QFileDialog::tr("Parent Directory")) up = b;
  }
  ASSERT_TRUE(back && forward && up);
  ASSERT_TRUE(ProcessEventsUntil([&] { return Row(view, "a").isValid(); }, 20'000));
  const auto shown = [&] { return dialog.directory().absolutePath(); };
  const auto move = [&](const std::function<void()>& act, const QString& to) {
    const QString from = shown();
    act();
    EXPECT_EQ(shown(), from) << "entered before the helper listed it";
    EXPECT_TRUE(ProcessEventsUntil([&] { return shown() == to; }, 20'000)) << shown().toStdString();
  };
  view->setFocus();
  move(
      [&] {
        view->setCurrentIndex(Row(view, "a"));
        QTest::keyClick(view, Qt::Key_Return);
      },
      a);
  EXPECT_TRUE(back->isEnabled());
  EXPECT_FALSE(forward->isEnabled());
  move([&] { QTest::keyClick(view, Qt::Key_Backspace); }, top);
  move([&] { QTest::keyClick(view, Qt::Key_Left, Qt::AltModifier); }, a);
  EXPECT_TRUE(forward->isEnabled());
  move([&] { QTest::mouseClick(forward, Qt::LeftButton); }, top);
  EXPECT_FALSE(forward->isEnabled());
  move([&] { QTest::mouseClick(back, Qt::LeftButton); }, a);
  move([&] { QTest::mouseClick(forward, Qt::LeftButton); }, top);
  move([&] { QTest::mouseClick(back, Qt::LeftButton); }, a);
  move([&] { QTest::mouseClick(up, Qt::LeftButton); }, top);
  // Up is a move of its own: the history after it is gone, as in Qt.
  EXPECT_FALSE(forward->isEnabled());
  EXPECT_TRUE(back->isEnabled());
}

}  // namespace
