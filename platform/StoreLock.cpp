#include "StoreLock.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

// glibc before 2.37 names the thread of SIGEV_THREAD_ID only by its field.
#ifndef sigev_notify_thread_id
#define sigev_notify_thread_id _sigev_un._tid
#endif

namespace {

// The signal that ends a wait for the store's lock: the first real-time one
// that nobody in the process has taken, given a handler that does nothing,
// installed without SA_RESTART so that the wait it lands in fails with
// EINTR. 0 when there is none to take.
int LockWaitSignal() {
  static const int chosen = [] {
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
      struct sigaction now {};
      if (::sigaction(sig, nullptr, &now) != 0 || (now.sa_flags & SA_SIGINFO) || now.sa_handler != SIG_DFL) continue;
      struct sigaction wake {};
      wake.sa_handler = [](int) {};
      sigemptyset(&wake.sa_mask);
      if (::sigaction(sig, &wake, nullptr) == 0) return sig;
    }
    return 0;
  }();
  return chosen;
}

// Takes fd's exclusive flock, waiting at most `wait` in the kernel's own
// queue, so that the lock goes to a waiter the moment its holder lets go (a
// waiter that slept between tries would find it taken again by a holder
// that writes in a loop). A timer of this thread's alone (SIGEV_THREAD_ID:
// no other thread sees its signal) interrupts the wait when the time is up,
// and again every few milliseconds after, should the first signal come before
// the wait began. The signal is unblocked in this thread for the wait. False
// with errno EWOULDBLOCK when the time ran out, another errno when the file
// system cannot lock.
bool LockWithin(int fd, std::chrono::milliseconds wait) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EINTR) break;
  }
  if (errno != EWOULDBLOCK || wait.count() <= 0) return false;
  const int sig = LockWaitSignal();
  struct sigevent event {};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = sig;
  event.sigev_notify_thread_id = static_cast<pid_t>(::gettid());
  timer_t timer{};
  if (sig == 0 || ::timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) {
    errno = EWOULDBLOCK;  // nothing to bound the wait with: do not wait
    return false;
  }
  sigset_t only{}, before{};
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &only, &before);
  struct itimerspec when {};
  when.it_value.tv_sec = static_cast<time_t>(wait.count() / 1000);
  when.it_value.tv_nsec = static_cast<long>(wait.count() % 1000 * 1'000'000);
  when.it_interval.tv_nsec = 10'000'000;
  bool locked = false;
  int err = EWOULDBLOCK;
  if (::timer_settime(timer, 0, &when, nullptr) == 0) {
    const auto end = std::chrono::steady_clock::now() + wait;
    for (;;) {
      if (::flock(fd, LOCK_EX) == 0) {
        locked = true;
        break;
      }
      // Other signals end the wait too: it goes on until the time is up.
      if (errno != EINTR) {
        err = errno;
        break;
      }
      if (std::chrono::steady_clock::now() >= end) break;
    }
  }
  ::timer_delete(timer);  // and any signal of it still pending
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (!locked) errno = err;
  return locked;
}

}  // namespace

StoreLock::StoreLock(const String& dir) : FDir(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (FDir.fd >= 0 && !LockWithin(FDir.fd, StoreLockWait) && errno == EWOULDBLOCK) FDir = Fd(-1);
}
