// Running the event loop in tests.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

// Runs the event loop for about ms milliseconds: for a check that something
// does not happen meanwhile. To wait for something, ProcessEventsUntil.
inline void ProcessEventsFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

// Runs the event loop until done() holds, or for ms milliseconds at most (a
// bound for a loaded machine, not a measure); says whether it holds.
template <typename Done>
bool ProcessEventsUntil(Done done, int ms) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > ms) return false;
    ProcessEventsFor(5);
  }
  return true;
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
