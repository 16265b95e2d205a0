// A holder of the settings store's lock in a process of its own, for the
// tests of the lock and of the writes behind it.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "System.h"

// A process that takes the lock on the store's folder and keeps it until it
// is killed; -1 when it could not take it.
inline pid_t HoldTheLock(const String& storeDir) {
  int held[2];
  if (::pipe(held) != 0) return -1;
  const pid_t holder = ::fork();
  if (holder == 0) {
    const int dir = ::open(storeDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || ::flock(dir, LOCK_EX) != 0) ::_exit(2);
    (void)!::write(held[1], "x", 1);
    for (;;) ::pause();
  }
  ::close(held[1]);
  char c = 0;
  const bool taken = holder > 0 && ::read(held[0], &c, 1) == 1;
  ::close(held[0]);
  return taken ? holder : -1;
}
