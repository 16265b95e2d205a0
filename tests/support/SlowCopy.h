// Fault injection for a file copy: a function set in DuringCopy runs once
// when the next in-kernel copy (copy_file_range) begins, that is after the
// copier has looked at its source, so it can change the source "during" the
// copy. Include in one source file of a test program: its copy_file_range
// takes the place of the C library's for the whole program.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <functional>
#include <utility>

inline std::function<void()> DuringCopy;

extern "C" ssize_t copy_file_range(int in, loff_t* inOffset, int out, loff_t* outOffset, size_t length,
                                   unsigned int flags) {
  using Copy = ssize_t (*)(int, loff_t*, int, loff_t*, size_t, unsigned int);
  static const auto real = reinterpret_cast<Copy>(::dlsym(RTLD_NEXT, "copy_file_range"));
  if (DuringCopy) {
    const std::function<void()> run = std::move(DuringCopy);
    DuringCopy = nullptr;
    run();  // may set DuringCopy again, for the next copy
  }
  return real(in, inOffset, out, outOffset, length, flags);
}
