#include "LookupHelper.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "Identity.h"

extern char** environ;

String LookupHelperPath;

namespace {

String HelperPath() {
  if (!LookupHelperPath.empty()) return LookupHelperPath;
  char exe[4096];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return {};
  const String self(exe, static_cast<size_t>(n));
  return self.substr(0, self.rfind('/') + 1) + ProgramIdentity().LookupHelper;
}

// Reaps a helper that has been sent SIGKILL: at once when it has ended, else
// when its process descriptor says it has (a helper stuck on a share ends
// only when the kernel lets it go), on the window's thread.
void Reap(pid_t pid) {
  if (::waitpid(pid, nullptr, WNOHANG) != 0) return;
  // The system call itself: glibc 2.36 declares pidfd_open without C linkage.
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  QCoreApplication* app = QCoreApplication::instance();
  if (fd < 0 || !app) {
    // Nowhere to wait for it: it is left to whoever inherits it.
    if (fd >= 0) ::close(fd);
    return;
  }
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  auto* ended = new QSocketNotifier(fd, QSocketNotifier::Read, app);
  QObject::connect(ended, &QSocketNotifier::activated, ended, [ended, fd, pid] {
    ::waitpid(pid, nullptr, WNOHANG);
    ended->setEnabled(false);
    ::close(fd);
    ended->deleteLater();
  });
}

// The helper started with its input on in, its output on out and nothing
// else of the editor's; 0 when it could not be.
pid_t Spawn(const String& path, int in, int out) {
  String arg0 = path;
  char* argv[] = {arg0.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (::posix_spawn_file_actions_init(&actions) != 0) return 0;
  if (::posix_spawnattr_init(&attr) != 0) {
    ::posix_spawn_file_actions_destroy(&actions);
    return 0;
  }
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // Its own signals as a fresh program's: none blocked, none ignored.
  ::posix_spawnattr_setsigmask(&attr, &none);
  ::posix_spawnattr_setsigdefault(&attr, &all);
  ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  ::posix_spawn_file_actions_adddup2(&actions, in, 0);
  ::posix_spawn_file_actions_adddup2(&actions, out, 1);
  ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Whatever the editor holds (its lock, its display connection, its
  // files), marked close-on-exec or not.
  ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  if (::posix_spawn(&pid, path.c_str(), &actions, &attr, argv, environ) != 0) pid = 0;
  ::posix_spawnattr_destroy(&attr);
  ::posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// A helper started, not yet given its requests: its process, the editor's
// end of its input (a socket, so that writing to a helper that has died
// fails with EPIPE instead of raising SIGPIPE in the editor) and of its
// output.
struct TStarted {
  pid_t Pid = 0;
  int Requests = -1;
  int Answers = -1;
  String Path;  // what was started
};

void Discard(TStarted& h) {
  if (h.Requests >= 0) ::close(h.Requests);
  if (h.Answers >= 0) ::close(h.Answers);
  if (h.Pid > 0) {
    ::kill(h.Pid, SIGKILL);
    Reap(h.Pid);
  }
  h = {};
}

TStarted Start(const String& path) {
  TStarted h;
  int in[2], out[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) return h;
  // Only the editor's end reads without waiting: the helper's writes wait
  // for the editor (a write that could not wait would lose a long answer).
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return h;
  }
  h.Requests = in[0];
  h.Answers = out[0];
  h.Path = path;
  if (::fcntl(out[0], F_SETFL, O_NONBLOCK) == 0) h.Pid = Spawn(path, in[1], out[1]);
  ::close(in[1]);
  ::close(out[1]);
  if (h.Pid == 0) Discard(h);
  return h;
}

// The requests written whole and the helper's input closed; false when it
// no longer reads (it has died).
bool Give(TStarted& h, const std::vector<TLookupRequest>& requests) {
  const String data = EncodeLookupRequests(requests);
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::send(h.Requests, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  ::close(h.Requests);
  h.Requests = -1;
  return true;
}

// The helper started ahead, waiting for its requests; one at most.
TStarted gIdle;

// The idle helper, when it was started from path and still runs; else none
// (the idle one, if any, ended).
TStarted TakeIdle(const String& path) {
  TStarted h = gIdle;
  gIdle = {};
  if (h.Pid == 0) return h;
  if (::waitpid(h.Pid, nullptr, WNOHANG) != 0)
    h.Pid = 0;  // it has died (and is reaped now): nothing to end
  else if (h.Path == path)
    return h;
  Discard(h);
  return h;
}

}  // namespace

void StartIdleLookupHelper() {
  if (gIdle.Pid > 0) return;
  gIdle = Start(HelperPath());
  static bool registered = false;
  if (QCoreApplication* app = QCoreApplication::instance(); app && !registered) {
    registered = true;
    // The loop ends (the editor's exit), or the application object goes.
    QObject::connect(app, &QCoreApplication::aboutToQuit, EndIdleLookupHelper);
    qAddPostRoutine(EndIdleLookupHelper);
  }
}

void EndIdleLookupHelper() {
  if (gIdle.Pid == 0) return;
  // Its input closed, it ends by itself; killed all the same, so that a
  // helper stopped by someone does not hold up the editor's exit.
  ::close(gIdle.Requests);
  ::close(gIdle.Answers);
  ::kill(gIdle.Pid, SIGKILL);
  while (::waitpid(gIdle.Pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  gIdle = {};
}

int IdleLookupHelperPid() { return gIdle.Pid; }

TLookupHelper::TLookupHelper(const std::vector<TLookupRequest>& requests, TAnswered answered, QObject* parent)
    : QObject(parent), FAnswered(std::move(answered)), FDone(requests.size(), false), FPending(requests.size()) {
  if (requests.empty()) return;
  const String path = HelperPath();
  TStarted h = TakeIdle(path);
  if (h.Pid == 0 || !Give(h, requests)) {
    Discard(h);
    h = Start(path);
    if (h.Pid > 0 && !Give(h, requests)) Discard(h);
  }
  if (h.Pid == 0) {
    FPending = 0;
    return;
  }
  FPid = h.Pid;
  FPipe = h.Answers;
  FNotifier = new QSocketNotifier(FPipe, QSocketNotifier::Read, this);
  connect(FNotifier, &QSocketNotifier::activated, this, [this] { Read(); });
}

TLookupHelper::~TLookupHelper() { End(); }

void TLookupHelper::Wait(std::chrono::steady_clock::time_point until, const std::function<bool()>& enough) {
  while (FPending > 0 && FPipe >= 0 && !(enough && enough())) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    // Past `until`, what has come is still read.
    pollfd p{FPipe, POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(0, left.count())));
    if (n < 0 && errno != EINTR) return;
    if (n > 0)
      Read();
    else if (left.count() <= 0)
      return;
  }
}

void TLookupHelper::Read() {
  char chunk[65536];
  bool ended = false;
  for (;;) {
    const ssize_t n = ::read(FPipe, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    if (n <= 0) {
      ended = true;  // the helper has ended (or failed): nothing more comes
      break;
    }
    FBuffer.append(chunk, static_cast<size_t>(n));
  }
  std::vector<TLookupAnswer> answers;
  const bool sound = DecodeLookupAnswers(FBuffer, answers);
  for (const TLookupAnswer& a : answers) {
    if (a.Request >= FDone.size() || FDone[a.Request]) continue;
    if (a.Last) {
      FDone[a.Request] = true;
      --FPending;
    }
    FAnswered(a);
  }
  if (ended || !sound || FPending == 0) End();
}

void TLookupHelper::End() {
  if (FNotifier) {
    FNotifier->setEnabled(false);
    FNotifier->deleteLater();
    FNotifier = nullptr;
  }
  if (FPipe >= 0) ::close(FPipe);
  FPipe = -1;
  FPending = 0;
  if (FPid > 0) {
    ::kill(FPid, SIGKILL);
    Reap(FPid);
  }
  FPid = 0;
}
