// The memory file's reading alone, without Qt: the look-up helper reads it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileDescriptor.h"
#include "RememberedFolder.h"

String ReadRememberedDir(const String& file) {
  if (file.empty()) return {};
  // Non-blocking and checked on the descriptor: a FIFO or a folder in its
  // place is no memory.
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (fd.fd < 0 || ::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode)) return {};
  char buf[4097];
  const ssize_t n = ::read(fd.fd, buf, sizeof buf);
  if (n <= 1 || static_cast<size_t>(n) == sizeof buf || buf[n - 1] != '\n') return {};
  String dir(buf, static_cast<size_t>(n - 1));
  if (dir[0] != '/' || dir.find('\n') != String::npos || dir.find('\0') != String::npos) return {};
  struct stat folder {};
  return ::stat(dir.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode) ? dir : String();
}
