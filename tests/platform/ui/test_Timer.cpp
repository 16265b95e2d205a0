/*
 * Checks when a timer calls its handler and when it must stay silent. Each test sets an interval
 * and a handler, runs the event loop for a fixed time and then compares the count of ticks. Ticks
 * arrive only while the loop runs, so upper time limits are loose and silence is checked over
 * several periods.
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
    // Stays false once a single tick has come on another thread.
    onUiThread = onUiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
  };
  timer.SetInterval(20);
  ProcessEventsFor(100);
  EXPECT_EQ(ticks, 0) << "disabled";

  timer.SetEnabled(true);
  ProcessEventsFor(300);
  // 300 ms at 20 ms allows about 15 ticks; asking for three leaves room for a slow machine.
  EXPECT_GE(ticks, 3);
  EXPECT_TRUE(onUiThread);

  timer.SetEnabled(false);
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
  ProcessEventsFor(100);
  EXPECT_GT(*ticks, 0);

  delete alone;
  // The owned timer is not deleted here itself; its ticks must end with its owner.
  delete owner;
  const int before = *ticks;
  ProcessEventsFor(100);
  EXPECT_EQ(*ticks, before);
}

TEST(TTimer, ChangingTheIntervalWhileEnabledStartsThePeriodAgain) {
  TTimer timer(nullptr);
  int ticks = 0;
  timer.OnTimer = [&](TObject*) { ++ticks; };
  QElapsedTimer clock;
  timer.SetInterval(400);
  clock.start();
  ProcessEventsFor(200);
  // Past 400 ms the first period could have ended before the change, and a tick would prove
  // nothing.
  if (clock.elapsed() > 350) GTEST_SKIP() << "machine too slow to time this";
  timer.SetInterval(401);  // restarts: the next call is ~600 ms after the start
  ProcessEventsFor(250);
  // At about 450 ms the old period would have ended, the new one not.
  EXPECT_EQ(ticks, 0);
  ProcessEventsFor(250);
  // At about 700 ms the new period has ended once; a second tick is due near 1000 ms.
  EXPECT_EQ(ticks, 1);
}

TEST(TTimer, CallbackMayDisableItsOwnTimer) {
  TTimer timer(nullptr);
  timer.SetInterval(10);
  int ticks = 0;
  timer.OnTimer = [&](TObject*) {
    ++ticks;
    timer.SetEnabled(false);
  };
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
    // Only the first tick throws, so later ones add no message.
    if (++ticks == 1) throw EConvertError("x");
  };
  ProcessEventsFor(100);
  EXPECT_EQ(sender, &timer);
  EXPECT_GE(ticks, 2) << "the timer goes on after an error";
  ASSERT_EQ(script.Shown.size(), 1u);
  EXPECT_EQ(script.Shown[0].Text, "'x' は整数ではありません");
}
