// Real input for GUI tests: clicks, typing and focus moves through QTest.
#pragma once

#include <QApplication>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>

inline void ProcessEvents() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

inline void Click(QWidget* w) {
  QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
  ProcessEvents();
}

inline void ClickTab(QTabBar* bar, int index) {
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
  ProcessEvents();
}

// Clicks into the box (taking the focus), replaces its text by typing.
inline void TypeInto(QLineEdit* edit, const QString& text) {
  Click(edit);
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, text);
  ProcessEvents();
}

// Tab from whatever has the focus.
inline void PressTab() {
  QWidget* w = QApplication::focusWidget();
  if (w) QTest::keyClick(w, Qt::Key_Tab);
  ProcessEvents();
}
