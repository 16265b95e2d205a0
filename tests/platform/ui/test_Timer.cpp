/*
 * Checks TTimer by running the Qt event loop for real time and counting calls of OnTimer. Handlers
 * run only while ProcessEventsFor or ProcessEventsUntil pumps events, so the tests read their
 * counters between pumps without locking. Checks that something happens wait up to 10 seconds and
 * end early; checks that nothing happens pump for a fixed 100 ms, several times the interval in
 * use.
 */
#include "Timer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <memory>

#include <gtest/gtest.h>

#include "DialogScript.h"
#include "EventLoop.h"
#include "Exceptions.h"

TEST(TTimer, FiresOnTheUserInterfaceThreadWhileEnabled) {
  TTimer timer(nullptr);
  EXPECT_TRUE(timer.Enabled());
  EXPECT_EQ(timer.Interval(), 1000u);
  timer.SetEnabled(false);
  int ticks = 0;
  bool onUiThread = true;
  timer.OnTimer = [&](TObject*) {
    ++ticks;
    // Once false it stays false, so a single call on another thread fails the test.
    onUiThread = onUiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
  };
  timer.SetInterval(20);
  ProcessEventsFor(100);
  EXPECT_EQ(ticks, 0) << "disabled";

  timer.SetEnabled(true);
  EXPECT_TRUE(ProcessEventsUntil([&] { return ticks >= 3; }, 10'000)) << ticks;
  EXPECT_TRUE(onUiThread);

  timer.SetEnabled(false);
  // Read after disabling, because the wait above may end with more than three ticks.
  const int stopped = ticks;
  ProcessEventsFor(100);
  EXPECT_EQ(ticks, stopped);

  timer.SetEnabled(true);
  timer.SetInterval(0);  // no calls with a zero interval
  ProcessEventsFor(100);
  EXPECT_EQ(ticks, stopped);
}

TEST(TTimer, StopsWhenDestroyedDirectlyOrWithItsOwner) {
  auto ticks = std::make_shared<int>(0);
  auto* owner = new TComponent(nullptr);
  auto* owned = new TTimer(owner);
  owned->SetInterval(10);
  owned->OnTimer = [ticks](TObject*) { ++*ticks; };
  auto* alone = new TTimer(nullptr);
  alone->SetInterval(10);
  alone->OnTimer = [ticks](TObject*) { ++*ticks; };
  EXPECT_TRUE(ProcessEventsUntil([&] { return *ticks > 0; }, 10'000));

  delete alone;
  // Deletes the owned timer too, so that one must not be deleted separately.
  delete owner;
  const int before = *ticks;
  ProcessEventsFor(100);
  EXPECT_EQ(*ticks, before);
}

// The period is the behaviour here: the first call comes a whole new period
// after the change (about 600 ms after the start), not at 400 ms. A loaded
// machine only makes a timer later, so the lower bound holds under load.
TEST(TTimer, ChangingTheIntervalWhileEnabledStartsThePeriodAgain) {
  TTimer timer(nullptr);
  QElapsedTimer clock;
  qint64 firstCall = -1;
  timer.OnTimer = [&](TObject*) {
    if (firstCall < 0) firstCall = clock.elapsed();
  };
  timer.SetInterval(400);
  clock.start();
  ProcessEventsFor(200);
  // Taken before the interval changes, so the measured gap can't come out shorter than the real
  // one.
  const qint64 changed = clock.elapsed();
  if (firstCall >= 0 || changed > 350) GTEST_SKIP() << "machine too slow to time this";
  // Without a restart the call would come near 400 ms, only about 200 after the change, and miss
  // the bound of 380 (401 less 5 % is 380.95).
  timer.SetInterval(401);
  ASSERT_TRUE(ProcessEventsUntil([&] { return firstCall >= 0; }, 10'000));
  EXPECT_GE(firstCall - changed, 380) << "a coarse timer fires up to 5 % early, never more";
}

TEST(TTimer, CallbackMayDisableItsOwnTimer) {
  TTimer timer(nullptr);
  timer.SetInterval(10);
  int ticks = 0;
  timer.OnTimer = [&](TObject*) {
    ++ticks;
    timer.SetEnabled(false);
  };
  ASSERT_TRUE(ProcessEventsUntil([&] { return ticks > 0; }, 10'000));
  ProcessEventsFor(100);
  EXPECT_EQ(ticks, 1);
  EXPECT_FALSE(timer.Enabled());
}

TEST(TTimer, HandlerGetsTheTimerAndItsErrorsGoToTheErrorDisplay) {
  TDialogScript script;
  TTimer timer(nullptr);
  timer.SetInterval(10);
  int ticks = 0;
  TObject* sender = nullptr;
  timer.OnTimer = [&](TObject* s) {
    sender = s;
    // Counts before it throws, so only the first call fails and exactly one message is expected.
    if (++ticks == 1) throw EConvertError("x");
  };
  EXPECT_TRUE(ProcessEventsUntil([&] { return ticks >= 2; }, 10'000)) << "the timer goes on after an error";
  EXPECT_EQ(sender, &timer);
  ASSERT_EQ(script.Shown.size(), 1u);
  EXPECT_EQ(script.Shown[0].Text, "'x' は整数ではありません");
}
