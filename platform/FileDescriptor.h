// A POSIX file descriptor closed when it goes out of scope.
#pragma once

#include <unistd.h>

struct Fd {
  int fd;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  // Hands the descriptor over: the moved-from wrapper closes nothing.
  Fd(Fd&& other) noexcept : fd(other.fd) { other.fd = -1; }
};
