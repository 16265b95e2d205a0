// Stand-in for the kernel's named mutexes, on open-file-description locks.
//
// Each name is a lock file in a directory private to the user (which one:
// see OpenLockDirectory). Byte 0 of the file is the name's existence: every
// open handle holds a read lock on it, so the name exists exactly while some
// handle is open, and the kernel drops the locks when the last descriptor of
// a handle closes, however the process ends.
// Byte 1 serialises the test-and-claim of CreateMutexA (and the check-and-hold
// of OpenMutexA), which makes the claim atomic. A probe only asks the kernel
// whether a write lock on byte 0 would conflict (F_OFD_GETLK), so it places no
// lock and never disturbs a holder or a claim. The files themselves stay
// behind; only the locks count. Descriptors are close-on-exec, so a program
// started from the holder does not keep the name alive.
#include "Mutex.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileDescriptor.h"

namespace {

struct MutexObject {
  Fd file;
};

std::mutex handlesLock;
std::set<MutexObject*> liveHandles;

uint32_t ErrorFromErrno(int err) {
  switch (err) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case ENAMETOOLONG: return ERROR_INVALID_NAME;
    default: return ERROR_ACCESS_DENIED;
  }
}

// Opens dir as a directory that only this user can use: a real directory
// (not a symlink), owned by the effective user, mode 0700; otherwise an
// empty wrapper (-1).
Fd OpenPrivateDirectory(const std::string& dir, bool mayCreate) {
  bool created = false;
  if (mayCreate) {
    if (mkdir(dir.c_str(), 0700) == 0)
      created = true;
    else if (errno != EEXIST)
      return Fd(-1);
  }
  Fd d(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (d.fd < 0) return Fd(-1);
  struct stat st {};
  if (fstat(d.fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return Fd(-1);
  // A directory made just now may have lost bits to the umask.
  if (created && (st.st_mode & 07777) != 0700 && fchmod(d.fd, 0700) == 0) st.st_mode = (st.st_mode & ~07777) | 0700;
  if ((st.st_mode & 07777) != 0700) return Fd(-1);
  return d;
}

// The user's directory for lock files: /run/user/<uid> (the runtime
// directory the login manager keeps for the user) when it is fit for the
// purpose, else /tmp/kavro-<uid>, made if missing.
//
// Every process of one user must find the same directory, or two copies of
// the program would each see only their own name and both start. So the
// choice rests on the user id and what the file system holds, and on nothing
// a process inherits: no environment variable (XDG_RUNTIME_DIR, TMPDIR) enters
// it. Both paths name the user, so two users never meet. A directory another
// user owns or can write into, or that is a symlink, is refused: that user
// could see or squat on the names.
Fd OpenLockDirectory() {
  const std::string uid = std::to_string(geteuid());
  Fd runtime = OpenPrivateDirectory("/run/user/" + uid, false);
  if (runtime.fd >= 0) return runtime;
  return OpenPrivateDirectory("/tmp/kavro-" + uid, true);
}

// The lock file's name for a mutex name: letters, digits, '_' and '-' as they
// are, every other byte as %XX, so no name can reach outside the directory
// and different names never share a file. Names too long for a file name are
// hashed ('#' never appears in the spelled-out form).
std::string LockFileName(const char* name) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out = "mutex-";
  for (const char* p = name; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  if (out.size() > 200) {
    QByteArray digest = QCryptographicHash::hash(QByteArray(name), QCryptographicHash::Sha256);
    out = "mutex-#" + digest.toHex().toStdString();
  }
  return out + ".lock";
}

struct flock Range(short type, off_t start) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = 1;
  fl.l_pid = 0;
  return fl;
}

constexpr off_t kExistence = 0;
constexpr off_t kClaim = 1;

// Whether a handle other than fd's holds the name.
bool HeldElsewhere(int fd, bool* held) {
  struct flock fl = Range(F_WRLCK, kExistence);
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  *held = fl.l_type != F_UNLCK;
  return true;
}

bool SetRange(int fd, short type, off_t start, bool wait) {
  struct flock fl = Range(type, start);
  for (;;) {
    if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// The claim byte is held only for a few system calls; a probe that finds it
// taken tries again for a short while rather than waiting on it.
bool TryClaimBriefly(int fd) {
  for (int i = 0; i < 200; ++i) {
    if (SetRange(fd, F_WRLCK, kClaim, false)) return true;
    if (errno != EAGAIN && errno != EACCES) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  errno = ETIMEDOUT;
  return false;
}

HANDLE NewHandle(Fd file) {
  auto* object = new MutexObject{std::move(file)};
  std::lock_guard<std::mutex> guard(handlesLock);
  liveHandles.insert(object);
  return object;
}

// Opens the lock file for name in the user's directory; -1 with the last error set.
Fd OpenLockFile(const char* name, bool create) {
  // Unnamed mutexes have no use without the wait functions, which this
  // program does not have.
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_NAME);
    return Fd(-1);
  }
  Fd dir = OpenLockDirectory();
  if (dir.fd < 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return Fd(-1);
  }
  const std::string file = LockFileName(name);
  const int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (create ? O_CREAT : 0);
  Fd lock(openat(dir.fd, file.c_str(), flags, 0600));
  if (lock.fd < 0) {
    SetLastError(ErrorFromErrno(errno));
    return Fd(-1);
  }
  struct stat st {};
  if (fstat(lock.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return Fd(-1);
  }
  return lock;
}

}  // namespace

HANDLE OpenMutexA(uint32_t /*desiredAccess*/, bool /*inheritHandle*/, const char* name) {
  // Handles are never inherited: the descriptors are close-on-exec.
  Fd lock = OpenLockFile(name, false);
  const int fd = lock.fd;
  if (fd < 0) return nullptr;
  bool held = false;
  if (!HeldElsewhere(fd, &held) || !held) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  // Hold the name only if it still exists, under the claim byte, so a holder
  // that ends meanwhile is not brought back to life.
  if (!TryClaimBriefly(fd)) {
    SetLastError(errno == ETIMEDOUT ? ERROR_TIMEOUT : ERROR_ACCESS_DENIED);
    return nullptr;
  }
  const bool ok = HeldElsewhere(fd, &held) && held && SetRange(fd, F_RDLCK, kExistence, false);
  SetRange(fd, F_UNLCK, kClaim, false);
  if (!ok) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return NewHandle(std::move(lock));
}

HANDLE CreateMutexA(void* /*securityAttributes*/, bool /*initialOwner*/, const char* name) {
  // Only the name's existence is modelled; ownership has no meaning here.
  Fd lock = OpenLockFile(name, true);
  const int fd = lock.fd;
  if (fd < 0) return nullptr;
  bool held = false;
  bool ok = SetRange(fd, F_WRLCK, kClaim, true);
  if (ok) {
    ok = HeldElsewhere(fd, &held) && SetRange(fd, F_RDLCK, kExistence, false);
    SetRange(fd, F_UNLCK, kClaim, false);
  }
  if (!ok) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  SetLastError(held ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return NewHandle(std::move(lock));
}

bool CloseHandle(HANDLE handle) {
  auto* object = static_cast<MutexObject*>(handle);
  {
    std::lock_guard<std::mutex> guard(handlesLock);
    if (!object || liveHandles.erase(object) == 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
  }
  delete object;  // closes its descriptor, which drops its locks
  SetLastError(ERROR_SUCCESS);
  return true;
}
