#include "Mutex.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Every test gets its own runtime directory, so nothing here meets the names
// of a running editor.
class MutexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(runtime.isValid());
    ASSERT_EQ(chmod(runtime.path().toLocal8Bit().constData(), 0700), 0);
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    hadOld = old != nullptr;
    if (old) oldRuntime = old;
    setenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit().constData(), 1);
  }
  void TearDown() override {
    if (hadOld)
      setenv("XDG_RUNTIME_DIR", oldRuntime.c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
  }
  static bool Exists(const char* name) {
    HANDLE h = OpenMutexA(MUTEX_ALL_ACCESS, false, name);
    if (h) CloseHandle(h);
    return h != nullptr;
  }

  QTemporaryDir runtime;
  bool hadOld = false;
  std::string oldRuntime;
};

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

TEST_F(MutexTest, NamesStayInsideTheRuntimeDirectoryAndDoNotCollide) {
  const std::vector<std::string> names = {
      "AppMutex", "appmutex", "../AppMutex", "a/b", "/etc/passwd", ".", "..", "%41", "A",
      "Global\\AppMutex", "カヴロ", "a b", std::string(300, 'x'), std::string(301, 'x'),
      std::string(120, '/'), std::string(121, '/')};
  std::vector<HANDLE> handles;
  for (const auto& name : names) {
    HANDLE h = CreateMutexA(nullptr, false, name.c_str());
    ASSERT_NE(h, nullptr) << name;
    EXPECT_NE(GetLastError(), ERROR_ALREADY_EXISTS) << name;
    handles.push_back(h);
  }
  QDir dir(runtime.path());
  const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  EXPECT_EQ(entries.size(), static_cast<int>(names.size()));
  for (const QFileInfo& entry : entries) EXPECT_TRUE(entry.isFile()) << entry.filePath().toStdString();
  EXPECT_EQ(QDir(runtime.path() + "/..").entryList({"*AppMutex*"}).size(), 0);

  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_TRUE(CloseHandle(handles[i]));
    EXPECT_FALSE(Exists(names[i].c_str())) << names[i];
    for (size_t j = i + 1; j < names.size(); ++j) EXPECT_TRUE(Exists(names[j].c_str())) << names[j];
  }

  EXPECT_EQ(CreateMutexA(nullptr, false, ""), nullptr);
  EXPECT_EQ(CreateMutexA(nullptr, false, nullptr), nullptr);
  EXPECT_EQ(OpenMutexA(MUTEX_ALL_ACCESS, false, nullptr), nullptr);
}

TEST_F(MutexTest, RuntimeDirectoryOthersCouldUseIsNotUsed) {
  // Open to the group: the lock files go to the per-user directory instead.
  ASSERT_EQ(chmod(runtime.path().toLocal8Bit().constData(), 0770), 0);
  std::string name = "kavro-test-" + std::to_string(getpid());
  HANDLE h = CreateMutexA(nullptr, false, name.c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(QDir(runtime.path()).isEmpty());
  std::string fallback = "/tmp/kavro-" + std::to_string(geteuid());
  struct stat st {};
  ASSERT_EQ(lstat(fallback.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, geteuid());
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_TRUE(CloseHandle(h));
  unlink((fallback + "/mutex-" + name + ".lock").c_str());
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
  const uid_t nobody = 65534;
  const gid_t nogroup = 65534;
  QTemporaryDir otherRuntime(QDir::tempPath() + "/kavro-other-XXXXXX");
  ASSERT_TRUE(otherRuntime.isValid());
  const std::string otherPath = otherRuntime.path().toStdString();
  ASSERT_EQ(chown(otherPath.c_str(), nobody, nogroup), 0);
  ASSERT_EQ(chmod(otherPath.c_str(), 0700), 0);

  HANDLE mine = CreateMutexA(nullptr, false, "AppMutex");
  ASSERT_NE(mine, nullptr);

  Pipe report, release;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    release.CloseWrite();
    CloseHandle(mine);  // the fork's copy of our handle would keep our name alive
    if (setgroups(0, nullptr) != 0 || setgid(nogroup) != 0 || setuid(nobody) != 0) _exit(1);
    setenv("XDG_RUNTIME_DIR", otherPath.c_str(), 1);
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
}

TEST_F(MutexTest, PerUserDirectoryMadeByAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  const uid_t nobody = 65534;
  const gid_t nogroup = 65534;
  const std::string squat = "/tmp/kavro-" + std::to_string(nobody);
  struct stat st {};
  if (lstat(squat.c_str(), &st) == 0) GTEST_SKIP() << squat << " exists already";
  QTemporaryDir target(QDir::tempPath() + "/kavro-target-XXXXXX");
  ASSERT_TRUE(target.isValid());
  ASSERT_EQ(chown(target.path().toLocal8Bit().constData(), nobody, nogroup), 0);

  // What another user leaves at nobody's per-user path, and how it is put there.
  struct Case {
    const char* what;
    bool symlink;
    uid_t owner;
    mode_t mode;
  };
  const Case cases[] = {
      {"a symlink to a directory nobody owns", true, nobody, 0700},
      {"a directory owned by someone else", false, 0, 0700},
      {"a directory open to others", false, nobody, 0777},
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
      if (setgroups(0, nullptr) != 0 || setgid(nogroup) != 0 || setuid(nobody) != 0) _exit(2);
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
