#include "StoreLock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include "StoreLockHolder.h"

namespace {

// The wait for a held lock is bounded in a thread that blocks every signal
// too, which then blocks them as before; and the signal that ends it reaches
// that thread alone: another one, waiting in a read meanwhile with every
// signal open, is never interrupted. Once the holder is gone the lock is
// taken again.
TEST(StoreLock, TheBoundedWaitEndsInAnyThreadAndInterruptsNoOther) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const String folder = dir.path().toStdString();
  int wake[2];
  ASSERT_EQ(::pipe(wake), 0);
  int interrupted = 0;
  std::thread bystander([&] {
    char c;
    while (::read(wake[0], &c, 1) < 0 && errno == EINTR) ++interrupted;
  });
  // Only the bystander takes a signal sent to the process.
  sigset_t all, before;
  sigfillset(&all);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &all, &before), 0);
  const pid_t holder = HoldTheLock(folder);
  ASSERT_GT(holder, 0);

  bool taken = true;
  bool stillBlocked = false;
  std::chrono::steady_clock::duration waited{};
  std::thread taker([&] {
    const auto start = std::chrono::steady_clock::now();
    taken = StoreLock(folder).Opened();
    waited = std::chrono::steady_clock::now() - start;
    sigset_t now;
    ::pthread_sigmask(SIG_BLOCK, nullptr, &now);
    stillBlocked = sigismember(&now, SIGRTMIN) == 1 && sigismember(&now, SIGRTMAX) == 1;
  });
  taker.join();
  ::kill(holder, SIGKILL);
  int status = 0;
  ::waitpid(holder, &status, 0);
  (void)!::write(wake[1], "x", 1);
  bystander.join();
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ::close(wake[0]);
  ::close(wake[1]);

  EXPECT_FALSE(taken);
  // The wait is the behaviour: all of StoreLockWait (load only makes it
  // longer); the upper bound is generous for a loaded machine.
  EXPECT_GE(waited, StoreLockWait);
  EXPECT_LT(waited, StoreLockWait + std::chrono::seconds(20));
  EXPECT_TRUE(stillBlocked) << "the taker's signal mask is as it was";
  EXPECT_EQ(interrupted, 0);
  EXPECT_TRUE(StoreLock(folder).Opened());
}

}  // namespace
