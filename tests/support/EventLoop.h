// Running the event loop in tests.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

// Runs the event loop for about ms milliseconds.
inline void ProcessEventsFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

// Delivers what the event loop has ready, without waiting for anything: the
// posted events, the timers that are due (a zero timer among them) and the
// deletions asked for, a few turns deep so that what one of them posts is
// delivered too. For a check that something did not happen once everything
// pending has run.
inline void DeliverPending() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}
