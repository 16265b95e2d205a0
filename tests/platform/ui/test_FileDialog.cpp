// Qt's file dialog as the open dialog shows it: a file type chosen while the
// folder's listing is still under way filters the rows at once.
#include "FileDialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>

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

// The rows of the dialog's own, for names that are not UTF-8, from the
// helper's listing (Qt's model may show such a name too, for a while).
QStringList OwnRows(const QAbstractItemView* view) {
  const auto* rows = dynamic_cast<const TByteNameRows*>(view->model());
  QStringList own;
  for (int r = 0; rows && r < rows->rowCount(view->rootIndex()); ++r)
    if (const TByteNameRows::Entry* e = rows->EntryAt(rows->index(r, 0, view->rootIndex()))) own << e->shown;
  return own;
}

const char* const kSaves = "セーブデータ（KAV*.SAV） (kav*.sav)";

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

}  // namespace
