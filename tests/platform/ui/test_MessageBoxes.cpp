// The system's message box: the buttons, default and escape each kind
// offers, answered alike by the scripted user, in Japanese.
#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "TestForm.h"

namespace {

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

}  // namespace
