#include "Mutex.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The names live in this user's one lock place, which nothing in the
// environment moves. So these tests run where that place is private to them
// (ctest starts them through tests/support/private-locks.sh, which says where
// it is): nothing here meets the names of a running editor or of another test.
class MutexTest : public ::testing::Test {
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

// Sets or unsets one environment variable for as long as it lives.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : FName(name) {
    const char* old = std::getenv(name);
    FHad = old != nullptr;
    if (old) FOld = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (FHad)
      setenv(FName.c_str(), FOld.c_str(), 1);
    else
      unsetenv(FName.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string FName, FOld;
  bool FHad = false;
};

// A user id that no account and no other test run uses, so its lock place
// under /tmp is this test's alone.
uid_t UnusedUid() { return 1'000'000 + static_cast<uid_t>(getpid()); }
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

void KillAndReap(pid_t pid) {
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
}

}  // namespace

TEST_F(MutexTest, CreateProbeCloseWithinOneProcess) {
  EXPECT_FALSE(Exists("AppMutex"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  HANDLE first = CreateMutexA(nullptr, false, "AppMutex");
  ASSERT_NE(first, nullptr);
  EXPECT_NE(GetLastError(), ERROR_ALREADY_EXISTS);

  HANDLE probe = OpenMutexA(MUTEX_ALL_ACCESS, false, "AppMutex");
  ASSERT_NE(probe, nullptr);
  EXPECT_TRUE(CloseHandle(probe));
  EXPECT_TRUE(Exists("AppMutex"));

  HANDLE second = CreateMutexA(nullptr, false, "AppMutex");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);

  // Any open handle keeps the name: the one from the second create, then one
  // from a probe.
  EXPECT_TRUE(CloseHandle(first));
  EXPECT_TRUE(Exists("AppMutex"));
  HANDLE held = OpenMutexA(MUTEX_ALL_ACCESS, false, "AppMutex");
  ASSERT_NE(held, nullptr);
  EXPECT_TRUE(CloseHandle(second));
  EXPECT_TRUE(Exists("AppMutex"));
  EXPECT_TRUE(CloseHandle(held));
  EXPECT_FALSE(Exists("AppMutex"));

  // The lock file left behind does not count as a holder.
  HANDLE again = CreateMutexA(nullptr, false, "AppMutex");
  ASSERT_NE(again, nullptr);
  EXPECT_NE(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(CloseHandle(again));

  EXPECT_FALSE(CloseHandle(again));
  EXPECT_FALSE(CloseHandle(nullptr));
}

TEST_F(MutexTest, NamesStayInsideTheLockPlaceAndDoNotCollide) {
  // Lock files that earlier tests of this run left behind.
  QDir dir(QString::fromStdString(Place));
  for (const QString& f : dir.entryList({"mutex-*.lock"}, QDir::Files | QDir::Hidden)) dir.remove(f);
  const std::vector<std::string> names = {"AppMutex",
                                          "appmutex",
                                          "../AppMutex",
                                          "a/b",
                                          "/etc/passwd",
                                          ".",
                                          "..",
                                          "%41",
                                          "A",
                                          "Global\\AppMutex",
                                          "カヴロ",
                                          "a b",
                                          std::string(300, 'x'),
                                          std::string(301, 'x'),
                                          std::string(120, '/'),
                                          std::string(121, '/')};
  std::vector<HANDLE> handles;
  for (const auto& name : names) {
    HANDLE h = CreateMutexA(nullptr, false, name.c_str());
    ASSERT_NE(h, nullptr) << name;
    EXPECT_NE(GetLastError(), ERROR_ALREADY_EXISTS) << name;
    handles.push_back(h);
  }
  const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  EXPECT_EQ(entries.size(), static_cast<int>(names.size()));
  for (const QFileInfo& entry : entries) EXPECT_TRUE(entry.isFile()) << entry.filePath().toStdString();
  EXPECT_EQ(QDir(dir.path() + "/..").entryList({"*AppMutex*"}).size(), 0);

  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_TRUE(CloseHandle(handles[i]));
    EXPECT_FALSE(Exists(names[i].c_str())) << names[i];
    for (size_t j = i + 1; j < names.size(); ++j) EXPECT_TRUE(Exists(names[j].c_str())) << names[j];
  }

  EXPECT_EQ(CreateMutexA(nullptr, false, ""), nullptr);
  EXPECT_EQ(CreateMutexA(nullptr, false, nullptr), nullptr);
  EXPECT_EQ(OpenMutexA(MUTEX_ALL_ACCESS, false, nullptr), nullptr);
}

TEST_F(MutexTest, TheEnvironmentDoesNotMoveTheLockPlace) {
  QTemporaryDir fit;  // a runtime folder the old lookup would have taken
  ASSERT_TRUE(fit.isValid());
  ASSERT_EQ(chmod(fit.path().toLocal8Bit().constData(), 0700), 0);
  const std::string other = fit.path().toStdString();
  struct Setting {
    const char* what;
    const char* runtime;  // XDG_RUNTIME_DIR; nullptr: unset
    const char* tmp;      // TMPDIR; nullptr: unset
  };
  const Setting settings[] = {
      {"XDG_RUNTIME_DIR unset", nullptr, nullptr},
      {"XDG_RUNTIME_DIR empty", "", nullptr},
      {"XDG_RUNTIME_DIR another private folder", other.c_str(), nullptr},
      {"XDG_RUNTIME_DIR relative", "run", nullptr},
      {"XDG_RUNTIME_DIR missing, TMPDIR elsewhere", "/nonexistent", other.c_str()},
  };
  // A copy holding the name under one setting is seen, and refuses a claim,
  // under every setting; once it is gone, under none.
  for (const Setting& holder : settings) {
    HANDLE h;
    {
      ScopedEnv runtime("XDG_RUNTIME_DIR", holder.runtime), tmp("TMPDIR", holder.tmp);
      h = CreateMutexA(nullptr, false, "AppMutex");
      ASSERT_NE(h, nullptr) << holder.what;
      EXPECT_NE(GetLastError(), ERROR_ALREADY_EXISTS) << holder.what;
    }
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(LockFile("AppMutex")))) << holder.what;
    for (const Setting& probe : settings) {
      ScopedEnv runtime("XDG_RUNTIME_DIR", probe.runtime), tmp("TMPDIR", probe.tmp);
      EXPECT_TRUE(Exists("AppMutex")) << holder.what << " / " << probe.what;
      HANDLE second = CreateMutexA(nullptr, false, "AppMutex");
      ASSERT_NE(second, nullptr) << holder.what << " / " << probe.what;
      EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS) << holder.what << " / " << probe.what;
      EXPECT_TRUE(CloseHandle(second));
    }
    EXPECT_TRUE(CloseHandle(h));
    for (const Setting& probe : settings) {
      ScopedEnv runtime("XDG_RUNTIME_DIR", probe.runtime), tmp("TMPDIR", probe.tmp);
      EXPECT_FALSE(Exists("AppMutex")) << holder.what << " / " << probe.what;
    }
  }
  EXPECT_TRUE(QDir(fit.path()).isEmpty());
}

// Which folder the guard takes, for each state of the user's runtime folder.
// Each case runs in a child with a mount namespace of its own, in which an
// empty tmpfs stands for /run/user.
TEST_F(MutexTest, TheRuntimeFolderIsUsedOnlyWhenItIsTheUsersOwnAndPrivate) {
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  const std::string runtime = "/run/user/" + std::to_string(uid);
  const std::string fallback = "/tmp/kavro-" + std::to_string(uid);
  struct Case {
    const char* what;
    char expect;  // 'r': /run/user/<uid>; 't': /tmp/kavro-<uid>
    bool needsRoot;
    std::function<bool()> make;
  };
  const std::string aside = "/run/user/aside";
  const Case cases[] = {
      {"missing", 't', false, [] { return true; }},
      {"own, 0700", 'r', false, [&] { return mkdir(runtime.c_str(), 0700) == 0 && chmod(runtime.c_str(), 0700) == 0; }},
      {"own, 0755", 't', false, [&] { return mkdir(runtime.c_str(), 0700) == 0 && chmod(runtime.c_str(), 0755) == 0; }},
      {"own, 0770", 't', false, [&] { return mkdir(runtime.c_str(), 0700) == 0 && chmod(runtime.c_str(), 0770) == 0; }},
      {"a symlink to an own 0700 folder", 't', false,
       [&] {
         return mkdir(aside.c_str(), 0700) == 0 && chmod(aside.c_str(), 0700) == 0 &&
                symlink(aside.c_str(), runtime.c_str()) == 0;
       }},
      {"another user's, 0700", 't', true,
       [&] { return mkdir(runtime.c_str(), 0700) == 0 && chown(runtime.c_str(), UnusedUid(), kNoGroup) == 0; }},
  };
  Pipe report;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    report.CloseRead();
    // A mount namespace of our own; as a user, inside a user namespace that
    // maps only ourselves, which is enough to mount there.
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
    for (const Case& c : cases) {
      char got = '?';
      if (c.needsRoot && uid != 0) {
        got = 's';
      } else if (c.make()) {
        HANDLE h = CreateMutexA(nullptr, false, "kavro-place");
        const bool inRuntime = access((runtime + "/mutex-kavro-place.lock").c_str(), F_OK) == 0;
        const bool inFallback = access((fallback + "/mutex-kavro-place.lock").c_str(), F_OK) == 0;
        if (h && inRuntime != inFallback) got = inRuntime ? 'r' : 't';
        if (h) CloseHandle(h);
        if (access((aside + "/mutex-kavro-place.lock").c_str(), F_OK) == 0) got = '!';
        for (const std::string& dir : {runtime, fallback, aside}) unlink((dir + "/mutex-kavro-place.lock").c_str());
      }
      unlink(runtime.c_str());
      rmdir(runtime.c_str());
      rmdir(aside.c_str());
      report.Put(got);
    }
    _exit(0);
  }
  report.CloseWrite();
  for (const Case& c : cases) {
    const char got = report.Get();
    if (got == 's') {
      std::cout << "[ SKIPPED  ] " << c.what << ": needs root to make a folder another user owns\n";
      continue;
    }
    EXPECT_EQ(got, c.expect) << c.what;
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "could not make a mount namespace (step " << WEXITSTATUS(status) << ")";
}

TEST_F(MutexTest, ChildHoldsTheNameUntilKilled) {
  Pipe ready;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HANDLE h = CreateMutexA(nullptr, false, "AppMutex");
    ready.Put(h && GetLastError() != ERROR_ALREADY_EXISTS ? 'W' : 'L');
    for (;;) pause();
  }
  ready.CloseWrite();
  ASSERT_EQ(ready.Get(), 'W');
  EXPECT_TRUE(Exists("AppMutex"));
  HANDLE mine = CreateMutexA(nullptr, false, "AppMutex");
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(CloseHandle(mine));

  KillAndReap(child);
  EXPECT_FALSE(Exists("AppMutex"));
  mine = CreateMutexA(nullptr, false, "AppMutex");
  ASSERT_NE(mine, nullptr);
  EXPECT_NE(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(CloseHandle(mine));
}

TEST_F(MutexTest, TenCopiesStartedTogetherExactlyOneWins) {
  constexpr int kCopies = 10;
  // With a probe first, as the program starts, and with the bare claim.
  for (int round = 0; round < 20; ++round) {
    const bool probeFirst = round % 2 == 0;
    Pipe go, result;
    std::vector<pid_t> children;
    for (int i = 0; i < kCopies; ++i) {
      pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        go.CloseWrite();
        go.Get();  // all children leave this read at once, when the parent closes the pipe
        bool won = false;
        if (!probeFirst || !Exists("AppMutex")) {
          HANDLE h = CreateMutexA(nullptr, false, "AppMutex");
          won = h && GetLastError() != ERROR_ALREADY_EXISTS;
        }
        result.Put(won ? 'W' : 'L');
        if (won)
          for (;;) pause();
        _exit(0);
      }
      children.push_back(child);
    }
    go.CloseRead();
    result.CloseWrite();
    go.CloseWrite();
    int winners = 0, losers = 0;
    for (int i = 0; i < kCopies; ++i) {
      char c = result.Get();
      winners += c == 'W';
      losers += c == 'L';
    }
    EXPECT_EQ(winners, 1) << "round " << round;
    EXPECT_EQ(losers, kCopies - 1) << "round " << round;
    for (pid_t child : children) KillAndReap(child);
    EXPECT_FALSE(Exists("AppMutex"));
  }
}

TEST_F(MutexTest, ProgramStartedByTheHolderDoesNotKeepTheName) {
  Pipe ready;
  pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    HANDLE h = CreateMutexA(nullptr, false, "AppMutex");
    if (!h) _exit(1);
    pid_t sleeper = fork();
    if (sleeper == 0) {
      execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
      _exit(127);
    }
    (void)!write(ready.fd[1], &sleeper, sizeof sleeper);
    for (;;) pause();
  }
  ready.CloseWrite();
  pid_t sleeper = 0;
  ASSERT_EQ(read(ready.fd[0], &sleeper, sizeof sleeper), static_cast<ssize_t>(sizeof sleeper));
  ASSERT_GT(sleeper, 0);
  // Let the sleeper get past exec.
  for (int i = 0; i < 200; ++i) {
    char exe[256] = {};
    std::string link = "/proc/" + std::to_string(sleeper) + "/exe";
    ssize_t n = readlink(link.c_str(), exe, sizeof exe - 1);
    if (n > 0 && std::string(exe).find("sleep") != std::string::npos) break;
    usleep(10000);
  }
  EXPECT_TRUE(Exists("AppMutex"));
  KillAndReap(holder);
  EXPECT_EQ(kill(sleeper, 0), 0) << "the started program should still run";
  EXPECT_FALSE(Exists("AppMutex"));
  kill(sleeper, SIGKILL);
  waitpid(sleeper, nullptr, WNOHANG);
}

TEST_F(MutexTest, AnotherUsersCopyNeitherSeesNorBlocksOurs) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a copy as another user";
  const uid_t other = UnusedUid();
  const std::string otherPlace = "/tmp/kavro-" + std::to_string(other);
  struct stat st {};
  ASSERT_NE(lstat(otherPlace.c_str(), &st), 0) << otherPlace << " exists already";

  HANDLE mine = CreateMutexA(nullptr, false, "AppMutex");
  ASSERT_NE(mine, nullptr);

  Pipe report, release;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    release.CloseWrite();
    CloseHandle(mine);  // the fork's copy of our handle would keep our name alive
    if (setgroups(0, nullptr) != 0 || setgid(kNoGroup) != 0 || setuid(other) != 0) _exit(1);
    // The same environment as ours: only the user tells the places apart.
    // 's': saw root's name; 'c': claimed its own.
    report.Put(Exists("AppMutex") ? 's' : '-');
    HANDLE h = CreateMutexA(nullptr, false, "AppMutex");
    report.Put(h && GetLastError() != ERROR_ALREADY_EXISTS ? 'c' : '-');
    release.Get();
    _exit(0);
  }
  release.CloseRead();
  report.CloseWrite();
  EXPECT_EQ(report.Get(), '-') << "the other user saw our name";
  EXPECT_EQ(report.Get(), 'c') << "the other user could not claim its own name";

  // While that copy holds its name, ours is unaffected both ways.
  EXPECT_TRUE(CloseHandle(mine));
  EXPECT_FALSE(Exists("AppMutex"));
  mine = CreateMutexA(nullptr, false, "AppMutex");
  ASSERT_NE(mine, nullptr);
  EXPECT_NE(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(CloseHandle(mine));

  release.CloseWrite();
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(lstat(otherPlace.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, other);
  EXPECT_TRUE(QDir(QString::fromStdString(otherPlace)).removeRecursively());
}

TEST_F(MutexTest, PerUserDirectoryMadeByAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  const uid_t other = UnusedUid();
  const gid_t nogroup = kNoGroup;
  const std::string squat = "/tmp/kavro-" + std::to_string(other);
  struct stat st {};
  if (lstat(squat.c_str(), &st) == 0) GTEST_SKIP() << squat << " exists already";
  QTemporaryDir target(QDir::tempPath() + "/kavro-target-XXXXXX");
  ASSERT_TRUE(target.isValid());
  ASSERT_EQ(chown(target.path().toLocal8Bit().constData(), other, nogroup), 0);

  // What someone else leaves at the test user's per-user path, and how it is put there.
  struct Case {
    const char* what;
    bool symlink;
    uid_t owner;
    mode_t mode;
  };
  const Case cases[] = {
      {"a symlink to a directory the other user owns", true, other, 0700},
      {"a directory owned by someone else", false, 0, 0700},
      {"a directory open to others", false, other, 0777},
  };
  for (const Case& c : cases) {
    if (c.symlink) {
      ASSERT_EQ(symlink(target.path().toLocal8Bit().constData(), squat.c_str()), 0);
    } else {
      ASSERT_EQ(mkdir(squat.c_str(), 0700), 0);
      ASSERT_EQ(chown(squat.c_str(), c.owner, nogroup), 0);
      ASSERT_EQ(chmod(squat.c_str(), c.mode), 0);
    }
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(nogroup) != 0 || setuid(other) != 0) _exit(2);
      unsetenv("XDG_RUNTIME_DIR");
      HANDLE h = CreateMutexA(nullptr, false, "AppMutex");
      _exit(h ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what;
    if (c.symlink)
      unlink(squat.c_str());
    else
      QDir(QString::fromStdString(squat)).removeRecursively();
  }
  EXPECT_TRUE(QDir(target.path()).isEmpty());
}
