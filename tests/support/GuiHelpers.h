// Real input for GUI tests: clicks, typing and focus moves through QTest.
#pragma once

#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTabBar>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>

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

// Clicks into the box (taking the focus), replaces its text by typing (text
// beyond ASCII as an input method commits it).
inline void TypeInto(QLineEdit* edit, const QString& text) {
  Click(edit);
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(edit, Qt::Key_Delete);
  bool ascii = true;
  for (const QChar c : text) ascii = ascii && c.unicode() < 0x80;
  if (ascii) {
    QTest::keyClicks(edit, text);
  } else {
    // What an input method does with text it has composed: commits it.
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(edit, &commit);
  }
  ProcessEvents();
}

// Tab from whatever has the focus.
inline void PressTab() {
  QWidget* w = QApplication::focusWidget();
  if (w) QTest::keyClick(w, Qt::Key_Tab);
  ProcessEvents();
}

// What the desktop delivers to the window: a wheel turn, a drag of text
// that ends in a drop where it is accepted.
inline void WheelOver(QWidget* w, int steps) {
  QWidget* top = w->window();
  QPointF at = w->mapTo(top, w->rect().center());
  QWheelEvent wheel(at, top->mapToGlobal(at), QPoint(), QPoint(0, -120 * steps), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(top->windowHandle(), &wheel);
  ProcessEvents();
}

inline bool DropTextOn(QWidget* w, const QString& text) {
  QWidget* top = w->window();
  QPoint at = w->mapTo(top, w->rect().center());
  QMimeData data;
  data.setText(text);
  const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
  QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(top->windowHandle(), &enter);
  QDragMoveEvent move(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(top->windowHandle(), &move);
  bool accepted = enter.isAccepted() && move.isAccepted();
  if (accepted) {
    QDropEvent drop(QPointF(at), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(top->windowHandle(), &drop);
  } else {
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(top->windowHandle(), &leave);
  }
  ProcessEvents();
  return accepted;
}
