// The single instance: the claim of the program's mutex, the mailbox beside
// its lock files, the hand-over's message and the running copy's reader.
//
// The mailbox is a Unix stream socket named as the mutex's lock file with
// ".sock" in place of ".lock", in each of the same private places (no other
// user can reach them: no shared namespace, no bus name). It is bound and
// reached through /proc/self/fd/<place>, the folder as it was opened and
// checked (a socket address holds at most 107 bytes, which a home's path may
// exceed). The holder first removes whatever stands under that name: the
// place is private, so that can only be the socket of a holder that has
// ended. Each side checks the other's user id on the connection.
//
// The message is the desktop's activation token for the second start (empty
// when it has none), a zero byte, and the file's absolute name as bytes, or
// nothing when the start names no file and the running copy is only to come
// to the front; the answer is one byte, 1 when the running copy took the file
// (or came forward). A message it cannot read (no zero byte, a name that is
// not absolute) is answered 0, as is an empty name by a copy older than this
// message: that start then says that a copy runs, as it would anyway.
#include "SingleInstance.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "FileDescriptor.h"
#include "LockPlaces.h"
#include "Mutex.h"

namespace {

constexpr std::chrono::milliseconds kHandOverWait{5000};
constexpr size_t kMaxHandOver = 65536;
// A caller that has not sent all of its message within this is dropped.
constexpr int kReadWaitMs = 2000;

// The first copy's mutex, held for the life of the process, and its mailboxes
// until TakeHandOvers watches them.
HANDLE held = nullptr;
std::vector<Fd> mailboxes;

bool MailboxAddress(int place, const std::string& file, sockaddr_un* addr, socklen_t* length) {
  const std::string path = "/proc/self/fd/" + std::to_string(place) + "/" + file;
  if (path.size() >= sizeof addr->sun_path) return false;
  *addr = {};
  addr->sun_family = AF_UNIX;
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return true;
}

bool PeerIsUser(int fd) {
  ucred cred{};
  socklen_t length = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 && cred.uid == geteuid();
}

// Listening sockets for the holder of name, non-blocking and close-on-exec;
// none when none could be made (a second start then hands nothing over).
std::vector<Fd> ListenMailboxes(const char* name) {
  std::vector<Fd> out;
  const std::string file = MutexFileName(name, ".sock");
  for (const Fd& place : LockPlaces()) {
    sockaddr_un addr{};
    socklen_t length = 0;
    if (!MailboxAddress(place.fd, file, &addr, &length)) continue;
    unlinkat(place.fd, file.c_str(), 0);
    Fd s(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (s.fd < 0 || bind(s.fd, reinterpret_cast<const sockaddr*>(&addr), length) != 0 || listen(s.fd, 16) != 0)
      continue;
    out.push_back(std::move(s));
  }
  return out;
}

// The next caller waiting on a listening socket, non-blocking and
// close-on-exec, or -1 (none waiting); callers of another user are hung up on.
Fd AcceptCaller(int listening) {
  for (;;) {
    Fd caller(accept4(listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (caller.fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return caller;
    }
    if (PeerIsUser(caller.fd)) return caller;
  }
}

// Waits until fd is ready for events or the time is up.
bool WaitUntil(int fd, short events, std::chrono::steady_clock::time_point until) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = poll(&p, 1, static_cast<int>(left.count()));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

constexpr int kNobodyListens = -1;
constexpr int kNoAnswer = -2;

int SendOnce(int place, const std::string& file, const std::string& message,
             std::chrono::steady_clock::time_point until) {
  sockaddr_un addr{};
  socklen_t length = 0;
  if (!MailboxAddress(place, file, &addr, &length)) return kNobodyListens;
  Fd s(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  // A full queue (EAGAIN) counts as nobody listening yet: asked again.
  if (s.fd < 0 || connect(s.fd, reinterpret_cast<const sockaddr*>(&addr), length) != 0) return kNobodyListens;
  if (!PeerIsUser(s.fd)) return kNoAnswer;
  size_t sent = 0;
  while (sent < message.size()) {
    const ssize_t n = send(s.fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n >= 0 || (errno != EINTR && (errno != EAGAIN || !WaitUntil(s.fd, POLLOUT, until)))) {
      return kNoAnswer;
    }
  }
  shutdown(s.fd, SHUT_WR);
  for (;;) {
    unsigned char answer = 0;
    const ssize_t n = recv(s.fd, &answer, 1, 0);
    if (n == 1) return answer;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && WaitUntil(s.fd, POLLIN, until)) continue;
    return kNoAnswer;
  }
}

// Sends message to the holder of name and waits, at most bound in all, for
// its answer: a single byte, returned; -1 when no holder took the message
// and answered within that time.
int SendToHolder(const char* name, const std::string& message, std::chrono::milliseconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  const std::vector<Fd> places = LockPlaces();
  const std::string file = MutexFileName(name, ".sock");
  // A holder that has only just claimed the name may not listen yet.
  for (;;) {
    for (const Fd& place : places) {
      const int answer = SendOnce(place.fd, file, message, until);
      if (answer >= 0) return answer;
      if (answer == kNoAnswer) return -1;
    }
    if (std::chrono::steady_clock::now() + std::chrono::milliseconds(20) >= until) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The running copy's side of one caller: its message is read as it comes,
// never waited for on the window's thread; a caller that has not sent all of
// it within a moment is dropped unanswered.
class TCaller : public QObject {
 public:
  TCaller(Fd fd, const THandOverTaker& take)
      : QObject(QCoreApplication::instance()),
        FFd(std::move(fd)),
        FTake(take),
        FNotifier(new QSocketNotifier(FFd.fd, QSocketNotifier::Read, this)) {
    connect(FNotifier, &QSocketNotifier::activated, this, [this] { Read(); });
    QTimer::singleShot(kReadWaitMs, this, [this] { Done(); });
  }

 private:
  void Read() {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::recv(FFd.fd, buf, sizeof buf, 0);
      if (n > 0) {
        FMessage.append(buf, static_cast<size_t>(n));
        if (FMessage.size() > kMaxHandOver) return Done();
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return;
      if (n < 0) return Done();
      break;
    }
    // The whole message.
    const size_t zero = FMessage.find('\0');
    const String token = zero == String::npos ? String() : FMessage.substr(0, zero);
    const String path = zero == String::npos ? String() : FMessage.substr(zero + 1);
    const bool understood =
        zero != String::npos && (path.empty() || (path[0] == '/' && path.find('\0') == String::npos));
    const bool taken = understood && FTake(path, token);
    const unsigned char answer = taken ? 1 : 0;
    (void)::send(FFd.fd, &answer, 1, MSG_NOSIGNAL);
    Done();
  }
  void Done() {
    FNotifier->setEnabled(false);
    deleteLater();
  }

  Fd FFd;
  THandOverTaker FTake;
  QSocketNotifier* FNotifier;
  String FMessage;
};

}  // namespace

TInstanceClaim ClaimSingleInstance(const char* name) {
  // A copy that is itself starting and holds the claim for too long (stopped
  // in the middle of it) counts as a running copy: the start never waits on
  // it for ever.
  if (HANDLE running = OpenMutexA(MUTEX_ALL_ACCESS, false, name)) {
    CloseHandle(running);
    return TInstanceClaim::Running;
  }
  if (GetLastError() == ERROR_TIMEOUT) return TInstanceClaim::Stuck;
  // Two copies probing at the same instant both get here; only the one that
  // created the name goes on.
  HANDLE guard = CreateMutexA(nullptr, false, name);
  if (guard && GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(guard);
    return TInstanceClaim::Running;
  }
  if (!guard) return GetLastError() == ERROR_TIMEOUT ? TInstanceClaim::Stuck : TInstanceClaim::Unguarded;
  held = guard;
  mailboxes = ListenMailboxes(name);
  return TInstanceClaim::First;
}

namespace {

// Sends path (absolute, or empty: come forward) with this start's activation
// token to the holder of name; true when it answered 1.
bool SendHandOver(const char* name, const String& path) {
  const char* token = std::getenv("XDG_ACTIVATION_TOKEN");
  if (!token || !*token) token = std::getenv("DESKTOP_STARTUP_ID");
  String message = token ? token : "";
  if (message.find('\0') != String::npos) message.clear();
  message += '\0';
  message += path;
  if (message.size() > kMaxHandOver) return false;
  return SendToHolder(name, message, kHandOverWait) == 1;
}

}  // namespace

bool HandOverToRunningCopy(const char* name, const String& file) {
  // The running copy has a working folder of its own.
  if (file.empty() || file[0] != '/') return false;
  return SendHandOver(name, file);
}

bool BringRunningCopyForward(const char* name) { return SendHandOver(name, String()); }

namespace {
std::vector<int> watched;  // the mailboxes TakeHandOvers watches
}  // namespace

void TakeHandOvers(const THandOverTaker& take) {
  for (Fd& mailbox : mailboxes) {
    const int fd = mailbox.release();
    watched.push_back(fd);
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [fd, take] {
      for (Fd caller = AcceptCaller(fd); caller.fd >= 0; caller = AcceptCaller(fd))
        new TCaller(std::move(caller), take);
    });
  }
  mailboxes.clear();
}

void ReleaseSingleInstance() {
  if (held) CloseHandle(held);
  held = nullptr;
  mailboxes.clear();
  for (const int fd : watched) ::close(fd);
  watched.clear();
}
