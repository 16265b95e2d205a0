// The help file format, the shipped help file, and the viewer's messages.
#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include "DialogScript.h"
#include "GuiHelpers.h"
#include "Help.h"

namespace {

TEST(HelpTest, FormatAndTheShippedFile) {
  // The blank line that ends topic 1 is not part of its text, so the expected text is the one line
  // alone.
  auto t = ParseHelp("KAVRO-HELP 1\n# note\n@topic 1 使い方\n一行目\n\n@topic 7 other\nx\n");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->at(1).Title, "使い方");
  EXPECT_EQ(t->at(1).Text, "一行目");
  EXPECT_EQ(t->at(7).Text, "x");
  // A missing first line or a topic number that is not a number fails the whole parse.
  EXPECT_FALSE(ParseHelp("not help\n"));
  EXPECT_FALSE(ParseHelp("KAVRO-HELP 1\n@topic x y\n"));

  QFile f(KAVRO_SOURCE_DIR "/resources/kavro.HLP");
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  auto shipped = ParseHelp(f.readAll().toStdString());
  ASSERT_TRUE(shipped);
  ASSERT_TRUE(shipped->count(1));
  EXPECT_NE(shipped->at(1).Text.find("ファイル読み込み"), String::npos);

  TDialogScript script;
  EXPECT_TRUE(ShowHelpTopic(KAVRO_SOURCE_DIR "/resources/kavro.HLP", 1));
  EXPECT_FALSE(ShowHelpTopic(KAVRO_SOURCE_DIR "/resources/kavro.HLP", 99));
  // Exactly one message means that opening topic 1 showed none, so the one checked next comes from
  // topic 99.
  ASSERT_EQ(script.Shown.size(), 1u);
  EXPECT_NE(script.Shown[0].Text.find("トピック 99"), String::npos);
}

TEST(HelpViewerTest, EscapeClosesIt) {
  ASSERT_TRUE(ShowHelpTopic(KAVRO_SOURCE_DIR "/resources/kavro.HLP", 1));
  QPointer<QWidget> viewer;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle().endsWith(QStringLiteral(" - ヘルプ"))) viewer = w;
  ASSERT_TRUE(viewer);
  viewer->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(viewer));
  QWidget* focus = QApplication::focusWidget();
  ASSERT_NE(focus, nullptr);
  // The key goes to whichever widget holds the focus, so Escape has to work from there and not
  // just on the window itself.
  QTest::keyClick(focus, Qt::Key_Escape);
  // Processing events does not by itself carry out deferred deletions, so they are sent
  // explicitly; the viewer may end up deleted or merely hidden.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ProcessEvents();
  EXPECT_TRUE(viewer.isNull() || !viewer->isVisible());
}

}  // namespace
