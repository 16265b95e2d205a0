// The open dialog: its filter in Qt's form, and the scripted user's answers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <fstream>

#include "DialogScript.h"
#include "Dialogs.h"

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

}  // namespace
