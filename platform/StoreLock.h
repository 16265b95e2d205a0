// The settings store's lock (ours, no original): an exclusive advisory lock
// (flock) on the folder of the stores, waited for at most StoreLockWait in
// the kernel's own queue, so that a holder that never lets go cannot hang
// the writer behind it (Registry.h).
#pragma once

#include <chrono>

#include "FileDescriptor.h"
#include "System.h"

// How long a write waits for another holder of the store's lock before it
// fails (ours).
inline constexpr std::chrono::milliseconds StoreLockWait{2000};

// Holds an exclusive advisory lock on the store's directory while alive:
// every write takes it from its check of the file to the file's replacement,
// so that a second writer, in this process or another, waits and then sees
// the first one's change. Locking the directory leaves no lock file beside
// the stores. Where the file system cannot lock (some network file systems)
// the write goes on without it; the single-instance guard still keeps to one
// editor per user. A holder that does not let go within StoreLockWait (a
// stopped or hung process) fails the write, as an unwritable store does,
// rather than hang the start or the close behind it.
class StoreLock {
 public:
  explicit StoreLock(const String& dir);
  bool Opened() const { return FDir.fd >= 0; }

 private:
  Fd FDir;  // closing it releases the lock
};
