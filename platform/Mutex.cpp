// Stand-in for the kernel's named mutexes, on open-file-description locks.
//
// Each name is a lock file in each of the user's lock places (which: see
// LockPlaces.h), and exists while it is held in any of them. Byte 0 of a lock
// file is the name's existence: every open handle holds a read lock on it,
// so the name exists exactly while some handle is open, and the kernel drops
// the locks when the last descriptor of a handle closes, however the process
// ends. Byte 1 serialises the test-and-claim of CreateMutexA (and the
// check-and-hold of OpenMutexA), which makes the claim atomic; its wait is
// bounded (ClaimWithin). A probe only asks the kernel whether a write lock on
// byte 0 would conflict (F_OFD_GETLK), so it places no lock and never
// disturbs a holder or a claim. The files themselves stay behind; only the
// locks count. Descriptors are close-on-exec, so a program started from the
// holder does not keep the name alive.
//
// The lock places can be taken from under a running holder: the runtime
// folder is made anew at a login (and is the only place where the home's
// cannot be used), and a new folder holds no lock file. So the first holder
// of a name also listens on a socket of the abstract namespace named after
// the user and the name, and a name counts as existing while a socket of
// that name answers from a process of this user (the kernel says whose:
// SO_PEERCRED). The holder accepts every caller at once and hangs up, on a
// thread of its own, so the socket's queue never fills with probes (any
// local user may connect to it). A socket whose queue is full all the same
// (a holder that is stopped, or someone keeping it busy) is asked of the
// kernel's socket table whose it is, and counts as ours unless it is
// another user's: a busy holder is never taken for one that has gone.
// Another user can take the socket's name first (they cannot take the lock
// places): that only leaves the lock files to count, as where the name
// cannot be made, and cannot pass for one of ours.
#include "Mutex.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "FileDescriptor.h"
#include "Identity.h"
#include "LockPlaces.h"

namespace {

struct MutexObject {
  std::vector<Fd> files;  // the name's lock file in each place that holds it
  Fd listener{-1};        // the name's socket, for the first holder
  Fd stop{-1};            // ends the answering: written once by the handle's close
  pthread_t answering{};  // accepts and hangs up on the socket's callers
  pid_t answeringIn = 0;  // whose thread that is: a forked copy of the handle has none

  MutexObject() = default;
  MutexObject(const MutexObject&) = delete;
  MutexObject& operator=(const MutexObject&) = delete;
  ~MutexObject() {
    if (answeringIn != getpid()) return;
    const uint64_t one = 1;
    (void)!write(stop.fd, &one, sizeof one);
    pthread_join(answering, nullptr);
  }
};

// The holder's side of the name's socket: every caller is accepted and hung
// up on at once, until the handle closes.
void* AnswerCallers(void* handle) {
  const auto* object = static_cast<const MutexObject*>(handle);
  for (;;) {
    pollfd waiting[2] = {{object->listener.fd, POLLIN, 0}, {object->stop.fd, POLLIN, 0}};
    if (poll(waiting, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return nullptr;
    }
    if (waiting[1].revents != 0) return nullptr;
    for (;;) {
      const int caller = accept4(object->listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (caller >= 0) {
        close(caller);
      } else if (errno != EINTR && errno != ECONNABORTED) {
        break;
      }
    }
  }
}

std::mutex handlesLock;
std::set<MutexObject*> liveHandles;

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

// The claim byte is held only for a few system calls, so the wait for it is
// short and bounded: a process stopped while it held it (or one that will not
// let go) makes the claim fail with ETIMEDOUT, never wait for ever.
bool ClaimWithin(int fd, std::chrono::milliseconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  for (;;) {
    if (SetRange(fd, F_WRLCK, kClaim, false)) return true;
    if (errno != EAGAIN && errno != EACCES) return false;
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  errno = ETIMEDOUT;
  return false;
}

// A probe only tries briefly; a claim waits longer, for the copies starting
// at the same moment.
constexpr std::chrono::milliseconds kProbeWait{200};
constexpr std::chrono::milliseconds kClaimWait{2000};

HANDLE NewHandle(std::vector<Fd> files) {
  auto* object = new MutexObject;
  object->files = std::move(files);
  std::lock_guard<std::mutex> guard(handlesLock);
  liveHandles.insert(object);
  return object;
}

// Clears the lock's name in a lock place of whatever stands there: a file
// or a link is removed, a folder too, or, when it holds entries (which may
// not be the user's to remove), moved aside under a name of its own. The
// place is the user's private folder, so all of it is the user's to do.
bool ClearEntry(int place, const std::string& file) {
  if (unlinkat(place, file.c_str(), 0) == 0 || errno == ENOENT) return true;
  if (errno != EISDIR && errno != EPERM) return false;
  if (unlinkat(place, file.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) return true;
  for (int n = 0; n < 100; ++n) {
    const std::string aside = file + ".stale-" + std::to_string(getpid()) + "-" + std::to_string(n);
    if (renameat2(place, file.c_str(), place, aside.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

// Opens the lock file for name in a lock place; -1 with errno set. Only the
// user's own regular file, private to the user, is a lock of the user's;
// anything else of its name (another user's file, left while the folder was
// open to others, even one this user may not open; a folder, a socket, a
// link) is none: a probe finds no lock there, and a claim puts a new file
// in its place (ClearEntry).
Fd OpenLockFile(int place, const std::string& file, bool create) {
  for (int tries = 0; tries < 3; ++tries) {
    const int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (create ? O_CREAT : 0);
    Fd lock(openat(place, file.c_str(), flags, 0600));
    if (lock.fd < 0 && errno == ENOENT) return Fd(-1);
    struct stat st {};
    if (lock.fd >= 0 && fstat(lock.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        (st.st_mode & 077) == 0)
      return lock;
    if (!create || !ClearEntry(place, file)) break;
  }
  errno = ENOENT;
  return Fd(-1);
}

// The abstract socket address of a name for this user:
// "<program>-mutex/<uid>/<mount namespace>/" and the name's SHA-256, so any
// name fits. The abstract namespace is the network namespace's, which
// processes that see different lock places (a mount namespace of their
// own, as a sandbox has) may share: the mount namespace keeps them apart.
socklen_t SocketAddress(const char* name, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  char mounts[64] = {};
  if (readlink("/proc/self/ns/mnt", mounts, sizeof mounts - 1) < 0) mounts[0] = 0;
  const std::string text = ProgramIdentity().Name + "-mutex/" + std::to_string(geteuid()) + "/" + mounts + "/" +
                           QCryptographicHash::hash(QByteArray(name), QCryptographicHash::Sha256).toHex().toStdString();
  text.copy(address.sun_path + 1, sizeof address.sun_path - 1);  // sun_path[0] stays 0: abstract
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + text.size());
}

// The owner of the listening socket at address, from the kernel's table of
// Unix sockets (sock_diag); false when the kernel does not say.
bool ListenerOwner(const sockaddr_un& address, socklen_t length, uid_t* owner) {
  Fd s(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (s.fd < 0) return false;
  struct {
    nlmsghdr header;
    unix_diag_req request;
  } ask{};
  ask.header.nlmsg_len = sizeof ask;
  ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  ask.request.sdiag_family = AF_UNIX;
  ask.request.udiag_states = 1U << TCP_LISTEN;
  ask.request.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_UID;
  if (send(s.fd, &ask, sizeof ask, 0) != static_cast<ssize_t>(sizeof ask)) return false;
  const std::string wanted(address.sun_path, length - offsetof(sockaddr_un, sun_path));
  bool found = false;
  alignas(nlmsghdr) char buffer[32768];
  for (;;) {
    ssize_t n = recv(s.fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, n); h = NLMSG_NEXT(h, n)) {
      if (h->nlmsg_type == NLMSG_DONE) return found;
      if (h->nlmsg_type == NLMSG_ERROR) return false;
      auto* socket = static_cast<unix_diag_msg*>(NLMSG_DATA(h));
      int left = static_cast<int>(h->nlmsg_len - NLMSG_LENGTH(sizeof *socket));
      bool named = false;
      bool owned = false;
      uid_t uid = 0;
      for (auto* a = reinterpret_cast<rtattr*>(socket + 1); RTA_OK(a, left); a = RTA_NEXT(a, left)) {
        if (a->rta_type == UNIX_DIAG_NAME)
          named = std::string(static_cast<const char*>(RTA_DATA(a)), RTA_PAYLOAD(a)) == wanted;
        if (a->rta_type == UNIX_DIAG_UID && RTA_PAYLOAD(a) >= sizeof(uint32_t)) {
          uint32_t value = 0;
          std::memcpy(&value, RTA_DATA(a), sizeof value);
          uid = value;
          owned = true;
        }
      }
      if (named && owned) {
        *owner = uid;
        found = true;
      }
    }
  }
}

// Whether a process of this user listens on the name's socket. A holder
// takes its callers at once, so a full queue is given a moment to drain
// before its owner is asked for.
bool AnswersAsOurs(const char* name) {
  sockaddr_un address{};
  const socklen_t length = SocketAddress(name, address);
  const auto until = std::chrono::steady_clock::now() + kProbeWait;
  for (;;) {
    Fd s(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (s.fd < 0) return false;
    if (connect(s.fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
      ucred peer{};
      socklen_t size = sizeof peer;
      return getsockopt(s.fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == geteuid();
    }
    if (errno != EAGAIN) return false;  // nobody listens
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  uid_t owner = 0;
  return !ListenerOwner(address, length, &owner) || owner == geteuid();
}

// Listens on the name's socket; -1 when its name is taken.
Fd Listen(const char* name) {
  sockaddr_un address{};
  const socklen_t length = SocketAddress(name, address);
  Fd s(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (s.fd < 0 || bind(s.fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || listen(s.fd, SOMAXCONN) != 0)
    return Fd(-1);
  return s;
}

// Listens on the name's socket for the first holder, and answers there
// while the handle is open. Without the socket (its name taken by another
// user, no thread to be had) the lock files alone count.
void StartAnswering(MutexObject& object, const char* name) {
  Fd listener = Listen(name);
  Fd stop(eventfd(0, EFD_CLOEXEC));
  if (listener.fd < 0 || stop.fd < 0) return;
  object.listener = std::move(listener);
  object.stop = std::move(stop);
  if (pthread_create(&object.answering, nullptr, AnswerCallers, &object) == 0) object.answeringIn = getpid();
}

// The lock places, or none with the last error set.
bool Places(const char* name, std::vector<Fd>& places) {
  // Unnamed mutexes have no use without the wait functions, which this
  // program does not have.
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  places = LockPlaces();
  if (places.empty()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

}  // namespace

HANDLE OpenMutexA(uint32_t /*desiredAccess*/, bool /*inheritHandle*/, const char* name) {
  // Handles are never inherited: the descriptors are close-on-exec.
  std::vector<Fd> places;
  if (!Places(name, places)) {
    if (!name || !*name || !AnswersAsOurs(name)) return nullptr;
    SetLastError(ERROR_SUCCESS);  // no place left here, but a holder answers
    return NewHandle({});
  }
  const std::string file = LockFileName(name);
  std::vector<Fd> holding;
  bool timedOut = false;
  for (const Fd& place : places) {
    Fd lock = OpenLockFile(place.fd, file, false);
    bool held = false;
    if (lock.fd < 0 || !HeldElsewhere(lock.fd, &held) || !held) continue;
    // Hold the name only if it still exists, under the claim byte, so a
    // holder that ends meanwhile is not brought back to life.
    if (!ClaimWithin(lock.fd, kProbeWait)) {
      timedOut = timedOut || errno == ETIMEDOUT;
      continue;
    }
    const bool ok = HeldElsewhere(lock.fd, &held) && held && SetRange(lock.fd, F_RDLCK, kExistence, false);
    SetRange(lock.fd, F_UNLCK, kClaim, false);
    if (ok) holding.push_back(std::move(lock));
  }
  if (holding.empty() && !AnswersAsOurs(name)) {
    SetLastError(timedOut ? ERROR_TIMEOUT : ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return NewHandle(std::move(holding));
}

HANDLE CreateMutexA(void* /*securityAttributes*/, bool /*initialOwner*/, const char* name) {
  // Only the name's existence is modelled; ownership has no meaning here.
  std::vector<Fd> places;
  if (!Places(name, places)) {
    if (!name || !*name || !AnswersAsOurs(name)) return nullptr;
    SetLastError(ERROR_ALREADY_EXISTS);  // no place left here, but a holder answers
    return NewHandle({});
  }
  const std::string file = LockFileName(name);
  std::vector<Fd> holding;
  bool existed = false;
  for (const Fd& place : places) {
    Fd lock = OpenLockFile(place.fd, file, true);
    if (lock.fd < 0) continue;  // this place cannot hold it (locks unsupported...): the others may
    if (!ClaimWithin(lock.fd, kClaimWait)) {
      if (errno != ETIMEDOUT) continue;
      // Someone holds the claim and does not let go: whether the name
      // exists cannot be told.
      SetLastError(ERROR_TIMEOUT);
      return nullptr;
    }
    bool held = false;
    const bool ok = HeldElsewhere(lock.fd, &held) && SetRange(lock.fd, F_RDLCK, kExistence, false);
    SetRange(lock.fd, F_UNLCK, kClaim, false);
    if (!ok) continue;
    existed = existed || held;
    holding.push_back(std::move(lock));
  }
  if (holding.empty()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  existed = existed || AnswersAsOurs(name);
  HANDLE handle = NewHandle(std::move(holding));
  if (!existed) StartAnswering(*static_cast<MutexObject*>(handle), name);
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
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
  delete object;  // closes its descriptors, which drops their locks
  SetLastError(ERROR_SUCCESS);
  return true;
}

std::string MutexFileName(const char* name, const char* extension) {
  const std::string file = LockFileName(name);
  return file.substr(0, file.size() - std::strlen(".lock")) + extension;
}
