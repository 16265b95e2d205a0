// Running the event loop in tests.
#pragma once

#include <QEventLoop>
#include <QTimer>

// Runs the event loop for about ms milliseconds.
inline void ProcessEventsFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}
