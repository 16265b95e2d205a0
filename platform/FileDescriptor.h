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
  // Closes the descriptor held, then takes other's.
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd >= 0) ::close(fd);
      fd = other.fd;
      other.fd = -1;
    }
    return *this;
  }
  // Gives the descriptor up to the caller, who closes it: -1 from then on.
  int release() noexcept {
    const int f = fd;
    fd = -1;
    return f;
  }
};
