// What the tests of the single-instance guard share: the user's real lock
// place made private to the test program, the ids no account uses, a pipe
// to hear from a child, and a child with lock places of its own.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>

#include "Mutex.h"

// The names live in this user's one lock place, which nothing in the
// environment moves. So the tests of the guard run where that place is
// private to them (ctest starts them through tests/support/private-locks.sh,
// which says where it is): nothing there meets the names of a running editor
// or of another test.
class PrivateLockPlaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* place = std::getenv("KAVRO_PRIVATE_LOCKS");
    ASSERT_TRUE(place && *place) << "run these tests through ctest or tests/support/private-locks.sh: they use this "
                                    "user's real lock place";
    Place = place;
  }
  static bool Exists(const char* name) {
    HANDLE h = OpenMutexA(MUTEX_ALL_ACCESS, false, name);
    if (h) CloseHandle(h);
    return h != nullptr;
  }
  std::string LockFile(const std::string& name) const { return Place + "/mutex-" + name + ".lock"; }

  std::string Place;
};

// A user id that no account and no other test run uses, so its lock place
// under /tmp is this test's alone.
inline uid_t UnusedUid() { return 1'000'000 + static_cast<uid_t>(getpid()); }
constexpr gid_t kNoGroup = 65534;

struct Pipe {
  int fd[2] = {-1, -1};
  Pipe() { EXPECT_EQ(pipe2(fd, O_CLOEXEC), 0); }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  void CloseRead() {
    if (fd[0] >= 0) close(fd[0]);
    fd[0] = -1;
  }
  void CloseWrite() {
    if (fd[1] >= 0) close(fd[1]);
    fd[1] = -1;
  }
  void Put(char c) { (void)!write(fd[1], &c, 1); }
  char Get() {
    char c = 0;
    ssize_t n;
    do n = read(fd[0], &c, 1);
    while (n < 0 && errno == EINTR);
    return n == 1 ? c : 0;
  }
};

// What a child put into report until it ended, and its exit status.
inline std::string HearUntilExit(Pipe& report, pid_t child, int& status) {
  report.CloseWrite();
  std::string got;
  for (char c; (c = report.Get()) != 0;) got += c;
  status = 0;
  waitpid(child, &status, 0);
  return got;
}

// The account's home, as the guard finds it.
inline std::string Home() {
  const passwd* pw = getpwuid(geteuid());
  return pw && pw->pw_dir ? pw->pw_dir : "";
}

// Runs body in a child with a mount namespace of its own, in which empty
// tmpfs stand for /run/user (mode 0755, root's, as the login manager keeps
// it) and for the home's .local (so the guard makes its place there anew);
// as a user, inside a user namespace that maps only ourselves, which is
// enough to mount there. body reports through put; returns what it reported,
// or "mount:<step>" when the namespace could not be made.
inline std::string InPrivatePlaces(const std::function<void(const std::function<void(char)>& put)>& body) {
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  Pipe report;
  const pid_t child = fork();
  if (child < 0) return "fork";
  if (child == 0) {
    report.CloseRead();
    if (uid != 0) {
      if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(2);
      auto put = [](const char* file, const std::string& text) {
        int fd = open(file, O_WRONLY | O_CLOEXEC);
        bool ok = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        if (fd >= 0) close(fd);
        return ok;
      };
      if (!put("/proc/self/setgroups", "deny") ||
          !put("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
          !put("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))
        _exit(3);
    } else if (unshare(CLONE_NEWNS) != 0) {
      _exit(2);
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(4);
    if (mkdir("/run/user", 0755) != 0 && errno != EEXIST) _exit(5);
    if (mount("kavro-test", "/run/user", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) _exit(6);
    if (mount("kavro-test", (Home() + "/.local").c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) _exit(7);
    body([&](char c) { report.Put(c); });
    _exit(0);
  }
  int status = 0;
  const std::string got = HearUntilExit(report, child, status);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "mount:" + std::to_string(WEXITSTATUS(status));
  return got;
}

// Why InPrivatePlaces cannot run here, or nothing. In a namespace of their
// own a user may mount over /run/user, but only root can make it where the
// system has none (no login manager, as in a container).
inline std::string PrivatePlacesMissing() {
  if (geteuid() != 0 && access("/run/user", F_OK) != 0) return "no /run/user here, and only root could make one";
  return "";
}
