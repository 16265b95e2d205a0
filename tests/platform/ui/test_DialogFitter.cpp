// Every dialog kept on its screen.
#include <QDialog>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "TestForm.h"

namespace {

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

}  // namespace
