// Fault injection for the flush of a folder: while FailFolderSync is set to
// an errno value, fsync on a directory fails with it. Include in one source
// file of a test program: its fsync takes the place of the C library's for
// the whole program, and passes everything else on.
#pragma once

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>

inline int FailFolderSync = 0;

extern "C" int fsync(int fd) {
  using Fsync = int (*)(int);
  static const auto real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
  struct stat st {};
  if (FailFolderSync != 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = FailFolderSync;
    return -1;
  }
  return real(fd);
}
