#include "Mutex.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Identity.h"
#include "PrivateLockPlace.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class MutexTest : public PrivateLockPlaceTest {};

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

// The runtime folder appearing while a copy runs (a login beside a lingering
// process), or going (a logout), lets no second copy in.
TEST_F(MutexTest, ARuntimeFolderAppearingOrGoingLetsNoSecondCopyIn) {
  if (const std::string why = PrivatePlacesMissing(); !why.empty()) GTEST_SKIP() << why;
  const std::string runtime = "/run/user/" + std::to_string(geteuid());
  const std::string got = InPrivatePlaces([&](const std::function<void(char)>& put) {
    for (bool appears : {true, false}) {
      if (!appears && (mkdir(runtime.c_str(), 0700) != 0 || chmod(runtime.c_str(), 0700) != 0)) put('?');
      Pipe ready;
      const pid_t holder = fork();
      if (holder == 0) {
        HANDLE h = CreateMutexA(nullptr, false, "AppMutex");
        ready.Put(h && GetLastError() != ERROR_ALREADY_EXISTS ? 'W' : 'L');
        for (;;) pause();
      }
      put(ready.Get());
      if (appears) {
        if (mkdir(runtime.c_str(), 0700) != 0 || chmod(runtime.c_str(), 0700) != 0) put('?');
      } else {
        unlink((runtime + "/mutex-AppMutex.lock").c_str());
        if (rmdir(runtime.c_str()) != 0) put('?');
      }
      put(Exists("AppMutex") ? 'e' : '-');
      HANDLE second = CreateMutexA(nullptr, false, "AppMutex");
      put(second && GetLastError() == ERROR_ALREADY_EXISTS ? 'x' : '-');
      if (second) CloseHandle(second);
      KillAndReap(holder);
      unlink((runtime + "/mutex-AppMutex.lock").c_str());
      rmdir(runtime.c_str());
      put('/');
    }
  });
  ASSERT_EQ(got.rfind("mount:", 0), std::string::npos) << "could not make a mount namespace (step " << got << ")";
  // Per round: the holder won, the second copy saw the name and was refused.
  EXPECT_EQ(got, "Wex/Wex/");
}

// A process stopped while it held the claim (or one that never lets go) makes
// a claim fail after a bounded wait, with ERROR_TIMEOUT: the program can then
// say so instead of waiting for ever.
TEST_F(MutexTest, AClaimThatIsNotGivenTimesOutInsteadOfWaitingForEver) {
  for (bool alsoHeld : {false, true}) {
    SCOPED_TRACE(alsoHeld ? "claim and name held" : "claim held");
    Pipe ready;
    const pid_t stuck = fork();
    ASSERT_GE(stuck, 0);
    if (stuck == 0) {
      const int fd = open(LockFile("AppMutex").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      struct flock claim {};
      claim.l_type = F_WRLCK;
      claim.l_whence = SEEK_SET;
      claim.l_start = 1;
      claim.l_len = 1;
      bool ok = fd >= 0 && fcntl(fd, F_OFD_SETLK, &claim) == 0;
      if (alsoHeld) {
        struct flock name = claim;
        name.l_type = F_RDLCK;
        name.l_start = 0;
        ok = ok && fcntl(fd, F_OFD_SETLK, &name) == 0;
      }
      ready.Put(ok ? 'W' : 'L');
      for (;;) pause();
    }
    ASSERT_EQ(ready.Get(), 'W');
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CreateMutexA(nullptr, false, "AppMutex"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    const auto waited = std::chrono::steady_clock::now() - start;
    // The wait is the behaviour: it lasts its two seconds (load only makes it
    // longer) and then ends; the upper bound is generous for a loaded machine.
    EXPECT_GE(waited, std::chrono::milliseconds(1500));
    EXPECT_LT(waited, std::chrono::seconds(10));
    EXPECT_EQ(OpenMutexA(MUTEX_ALL_ACCESS, false, "AppMutex"), nullptr);
    EXPECT_EQ(GetLastError(), alsoHeld ? ERROR_TIMEOUT : ERROR_FILE_NOT_FOUND);
    KillAndReap(stuck);
    HANDLE h = CreateMutexA(nullptr, false, "AppMutex");
    ASSERT_NE(h, nullptr) << "the claim is given once its holder is gone";
    EXPECT_NE(GetLastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(h);
  }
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

// Becomes the user other, with a runtime folder of its own (in a mount
// namespace of the child's own, so nothing of it stays behind): an account
// made up for the test has no home. Root only; false on failure.
bool BecomeAnotherUser(uid_t other) {
  const std::string runtime = "/run/user/" + std::to_string(other);
  return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("kavro-test", "/run/user", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") == 0 &&
         mkdir(runtime.c_str(), 0700) == 0 && chown(runtime.c_str(), other, kNoGroup) == 0 &&
         setgroups(0, nullptr) == 0 && setgid(kNoGroup) == 0 && setuid(other) == 0;
}

TEST_F(MutexTest, AnotherUsersCopyNeitherSeesNorBlocksOurs) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a copy as another user";
  const uid_t other = UnusedUid();

  HANDLE mine = CreateMutexA(nullptr, false, "AppMutex");
  ASSERT_NE(mine, nullptr);

  Pipe report, release;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    release.CloseWrite();
    CloseHandle(mine);  // the fork's copy of our handle would keep our name alive
    if (!BecomeAnotherUser(other)) _exit(1);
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
}

// What another user can do to turn our guard off: be first at the places
// under /tmp that a guard might have used (a symlink, a folder open to all),
// or, while our place was open to others, leave a lock file there and hold
// it. None of it works: our names are still seen and refuse a second claim,
// and nothing is put where the other user pointed. Runs in a child with a
// /tmp of its own, so that no one else's /tmp/kavro-<uid> is in the way.
TEST_F(MutexTest, AnotherUserCannotTurnTheGuardOff) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  const uid_t other = UnusedUid();
  const std::string squat = "/tmp/kavro-" + std::to_string(geteuid());
  const std::string target = "/tmp/theirs";

  // '1' when the claims behave: a first claim makes the name, a second sees it.
  auto claimTwice = [&] {
    HANDLE first = CreateMutexA(nullptr, false, "AppMutex");
    if (!first) return 'n';
    if (GetLastError() == ERROR_ALREADY_EXISTS) return 'o';  // another user's lock counted as ours
    const bool seen = Exists("AppMutex");
    HANDLE second = CreateMutexA(nullptr, false, "AppMutex");
    const bool refused = second && GetLastError() == ERROR_ALREADY_EXISTS;
    if (second) CloseHandle(second);
    CloseHandle(first);
    return seen && refused ? '1' : 'g';  // the guard is off
  };
  // As the other user, in a child: f returns 0 when it did its part; the
  // child then waits for hold to close.
  auto asOther = [&](const std::function<int()>& f, Pipe& hold) {
    Pipe done;
    const pid_t child = fork();
    if (child == 0) {
      hold.CloseWrite();
      if (setgroups(0, nullptr) != 0 || setgid(kNoGroup) != 0 || setuid(other) != 0) _exit(100);
      const int r = f();
      done.Put(r == 0 ? 'D' : 'F');
      hold.Get();
      _exit(r);
    }
    done.CloseWrite();
    return done.Get() == 'D' ? child : -1;
  };
  auto theirsEmpty = [&] { return std::filesystem::is_empty(target); };

  Pipe report;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    report.CloseRead();
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("kavro-test", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)
      _exit(2);
    if (mkdir(target.c_str(), 0777) != 0 || chown(target.c_str(), other, kNoGroup) != 0) _exit(3);
    const std::function<int()> squats[] = {
        [&] { return symlink(target.c_str(), squat.c_str()); },
        [&] { return mkdir(squat.c_str(), 0777) == 0 ? chmod(squat.c_str(), 0777) : 1; },
    };
    for (const auto& make : squats) {
      Pipe hold;
      const pid_t them = asOther(make, hold);
      report.Put(them > 0 ? claimTwice() : 'm');
      report.Put(theirsEmpty() ? '1' : 't');
      hold.CloseWrite();
      if (them > 0) waitpid(them, nullptr, 0);
      unlink(squat.c_str());
      rmdir(squat.c_str());
    }
    // Our own place open to others: the other user leaves a lock file there
    // and holds it, as a copy of ours would. (The test user's home may be
    // closed to that user; root makes the file for them and hands it over.)
    if (chmod(Place.c_str(), 0777) != 0) _exit(4);
    const int fd = open(LockFile("AppMutex").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0 || fchown(fd, other, kNoGroup) != 0 || fchmod(fd, 0666) != 0) _exit(5);
    Pipe hold;
    const pid_t holder = asOther(
        [&] {
          struct flock name {};
          name.l_type = F_RDLCK;
          name.l_whence = SEEK_SET;
          name.l_len = 1;
          return fcntl(fd, F_OFD_SETLK, &name) == 0 ? 0 : 2;
        },
        hold);
    close(fd);
    report.Put(holder > 0 ? claimTwice() : 'm');
    struct stat st {};
    report.Put(stat(Place.c_str(), &st) == 0 && (st.st_mode & 07777) == 0700 ? '1' : 'p');
    report.Put(stat(LockFile("AppMutex").c_str(), &st) == 0 && st.st_uid == geteuid() ? '1' : 'f');
    chmod(Place.c_str(), 0700);
    hold.CloseWrite();
    if (holder > 0) waitpid(holder, nullptr, 0);
    _exit(0);
  }
  int status = 0;
  const std::string got = HearUntilExit(report, child, status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "step " << WEXITSTATUS(status);
  // Per squat: the claims behave, nothing went where they pointed; then with
  // a lock file left in our place: the claims behave, the place is private
  // again, the lock file is ours.
  EXPECT_EQ(got,
            "11"
            "11"
            "111");
}

// Whatever stands under the lock's name in the user's place that is not the
// user's own private lock file (another user's file, which this user may
// not even open, left while the place was open to others; a folder, full
// or empty; a socket, a pipe, a link) is replaced by a claim: the name is
// then held there, and seen by the next claim. Run as another user whose
// only place is its runtime folder, so that nothing else holds the name.
TEST_F(MutexTest, TheRepairReplacesAnyEntryOfTheLocksName) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  const uid_t user = UnusedUid(), third = UnusedUid() + 1;
  const std::string runtime = "/run/user/" + std::to_string(user);
  const std::string lock = runtime + "/mutex-AppMutex.lock";
  struct Case {
    const char* what;
    std::function<bool()> plant;  // as root
  };
  auto theirs = [&](mode_t mode) {
    const int fd = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    const bool ok = fd >= 0 && fchown(fd, third, kNoGroup) == 0 && fchmod(fd, mode) == 0;
    if (fd >= 0) close(fd);
    return ok;
  };
  const Case cases[] = {
      {"another user's file open to all", [&] { return theirs(0644); }},
      {"another user's private file", [&] { return theirs(0600); }},
      {"the user's own file open to others", [&] { return theirs(0666) && chown(lock.c_str(), user, kNoGroup) == 0; }},
      {"an empty folder", [&] { return mkdir(lock.c_str(), 0700) == 0 && chown(lock.c_str(), third, kNoGroup) == 0; }},
      {"another user's folder with a file in it",
       [&] {
         return mkdir(lock.c_str(), 0755) == 0 && close(open((lock + "/x").c_str(), O_CREAT | O_WRONLY, 0644)) == 0 &&
                chown(lock.c_str(), third, kNoGroup) == 0;
       }},
      {"a pipe", [&] { return mkfifo(lock.c_str(), 0600) == 0 && chown(lock.c_str(), user, kNoGroup) == 0; }},
      {"a socket", [&] { return mknod(lock.c_str(), S_IFSOCK | 0600, 0) == 0; }},
      {"a link", [&] { return symlink("/tmp", lock.c_str()) == 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pipe report;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      report.CloseRead();
      if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount("kavro-test", "/run/user", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0 ||
          mkdir(runtime.c_str(), 0700) != 0 || chown(runtime.c_str(), user, kNoGroup) != 0)
        _exit(2);
      if (!c.plant()) _exit(3);
      if (setgroups(0, nullptr) != 0 || setgid(kNoGroup) != 0 || setuid(user) != 0) _exit(4);
      // 'c': claimed anew; 's': the next claim sees it; 'f': the lock file is ours.
      HANDLE first = CreateMutexA(nullptr, false, "AppMutex");
      report.Put(first && GetLastError() == ERROR_SUCCESS ? 'c' : '-');
      HANDLE second = CreateMutexA(nullptr, false, "AppMutex");
      report.Put(second && GetLastError() == ERROR_ALREADY_EXISTS ? 's' : '-');
      struct stat st {};
      report.Put(lstat(lock.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == user &&
                         (st.st_mode & 07777) == 0600
                     ? 'f'
                     : '-');
      _exit(0);
    }
    report.CloseWrite();
    std::string got;
    for (char ch; (ch = report.Get()) != 0;) got += ch;
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "step " << WEXITSTATUS(status);
    EXPECT_EQ(got, "csf");
  }
}

// Where the home's place cannot be used, the runtime folder is the only
// one; replacing it while a copy runs (a new folder in its place, one
// mounted over it, or none at all) still lets no second copy in: the
// holder's socket answers for the name.
TEST_F(MutexTest, ARuntimeFolderReplacedWhileACopyRunsLetsNoSecondCopyIn) {
  if (const std::string why = PrivatePlacesMissing(); !why.empty()) GTEST_SKIP() << why;
  const std::string runtime = "/run/user/" + std::to_string(geteuid());
  const std::string state = Home() + "/.local/state";
  const std::string aside = "/run/user/aside";
  enum Replace { Renamed, Removed, MountedOver, Gone };
  const std::string got = InPrivatePlaces([&](const std::function<void(char)>& put) {
    // The home's place refused: a folder above it open to others.
    if (mkdir(state.c_str(), 0700) != 0 || chmod(state.c_str(), 0777) != 0) put('?');
    for (Replace how : {Renamed, Removed, MountedOver, Gone}) {
      if (mkdir(runtime.c_str(), 0700) != 0 || chmod(runtime.c_str(), 0700) != 0) put('?');
      Pipe ready;
      const pid_t holder = fork();
      if (holder == 0) {
        HANDLE h = CreateMutexA(nullptr, false, "AppMutex");
        ready.Put(h && GetLastError() == ERROR_SUCCESS ? 'W' : 'L');
        for (;;) pause();
      }
      put(ready.Get());
      bool ok = true;
      switch (how) {
        case Renamed: ok = rename(runtime.c_str(), aside.c_str()) == 0 && mkdir(runtime.c_str(), 0700) == 0; break;
        case Removed:
          ok = unlink((runtime + "/mutex-AppMutex.lock").c_str()) == 0 && rmdir(runtime.c_str()) == 0 &&
               mkdir(runtime.c_str(), 0700) == 0;
          break;
        case MountedOver:
          ok = mount("kavro-test", runtime.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0700") == 0;
          break;
        case Gone: ok = rename(runtime.c_str(), aside.c_str()) == 0; break;
      }
      if (!ok || (how != Gone && chmod(runtime.c_str(), 0700) != 0)) put('?');
      put(Exists("AppMutex") ? 'e' : '-');
      HANDLE second = CreateMutexA(nullptr, false, "AppMutex");
      put(second && GetLastError() == ERROR_ALREADY_EXISTS ? 'x' : '-');
      if (second) CloseHandle(second);
      KillAndReap(holder);
      // Once the holder is gone, the name is free again.
      HANDLE after = CreateMutexA(nullptr, false, "AppMutex");
      put(how == Gone ? (after ? '!' : 'f') : (after && GetLastError() == ERROR_SUCCESS ? 'f' : '-'));
      if (after) CloseHandle(after);
      if (how == MountedOver) umount(runtime.c_str());
      std::error_code ec;
      std::filesystem::remove_all(runtime, ec);
      std::filesystem::remove_all(aside, ec);
      put('/');
    }
  });
  ASSERT_EQ(got.rfind("mount:", 0), std::string::npos) << "could not make a mount namespace (step " << got << ")";
  // Per way: the holder won; the name is seen and refuses a second claim;
  // once the holder has ended, a claim makes it anew (none without a place).
  EXPECT_EQ(got, "Wexf/Wexf/Wexf/Wexf/");
}

// The holder's socket, as the mutex names it in the abstract namespace.
sockaddr_un HolderAddress(const char* name, socklen_t* length) {
  char mounts[64] = {};
  if (readlink("/proc/self/ns/mnt", mounts, sizeof mounts - 1) < 0) mounts[0] = 0;
  const std::string text = ProgramIdentity().Name + "-mutex/" + std::to_string(geteuid()) + "/" + mounts + "/" +
                           QCryptographicHash::hash(QByteArray(name), QCryptographicHash::Sha256).toHex().toStdString();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  text.copy(address.sun_path + 1, sizeof address.sun_path - 1);
  *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + text.size());
  return address;
}

// Connects to the holder's socket count times, as a probe does, hanging up
// each time; how many connects were taken, stopping at the first refused.
// A caller faster than the holder may find its queue full for a moment
// (EAGAIN) on a loaded machine: it tries again, for up to two seconds, as a
// second start does. A queue that stays full (nobody takes the callers)
// refuses it all the same.
int Probe(const sockaddr_un& address, socklen_t length, int count) {
  int taken = 0;
  for (; taken < count; ++taken) {
    bool ok = false;
    for (int attempt = 0; attempt < 200 && !ok; ++attempt) {
      const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (s < 0) return taken;
      ok = connect(s, reinterpret_cast<const sockaddr*>(&address), length) == 0;
      const bool full = !ok && errno == EAGAIN;
      close(s);
      if (!ok && !full) return taken;
      if (!ok) usleep(10'000);
    }
    if (!ok) break;
  }
  return taken;
}

// Any local user may connect to the holder's socket, and each second start
// adds a connection: far more than its queue holds (4,096), as ourselves and
// as another user, and then the only lock place made anew; the socket still
// answers for the name, so no second copy starts. A holder that cannot take
// its callers (stopped, its queue full) is not taken for one that has gone
// either.
TEST_F(MutexTest, TheHoldersSocketKeepsAnsweringPastItsQueue) {
  const bool root = geteuid() == 0;
  const std::string runtime = "/run/user/" + std::to_string(geteuid());
  const std::string state = Home() + "/.local/state";
  const std::string aside = "/run/user/aside";
  constexpr int kProbes = 6000;
  const std::string got = InPrivatePlaces([&](const std::function<void(char)>& put) {
    // The home's place refused (a folder above it open to others): the
    // runtime folder is the only one.
    if (mkdir(state.c_str(), 0700) != 0 || chmod(state.c_str(), 0777) != 0) put('?');
    if (mkdir(runtime.c_str(), 0700) != 0 || chmod(runtime.c_str(), 0700) != 0) put('?');
    Pipe ready;
    const pid_t holder = fork();
    if (holder == 0) {
      HANDLE h = CreateMutexA(nullptr, false, "AppMutex");
      ready.Put(h && GetLastError() == ERROR_SUCCESS ? 'W' : 'L');
      for (;;) pause();
    }
    put(ready.Get());
    socklen_t length = 0;
    const sockaddr_un address = HolderAddress("AppMutex", &length);
    put(Probe(address, length, kProbes) == kProbes ? 'p' : '-');
    if (root) {
      // As another user, whom nothing else lets near our lock places.
      const pid_t other = fork();
      if (other == 0) {
        const bool ok = setgroups(0, nullptr) == 0 && setgid(kNoGroup) == 0 && setuid(UnusedUid()) == 0 &&
                        Probe(address, length, kProbes) == kProbes;
        _exit(ok ? 0 : 1);
      }
      int status = 0;
      waitpid(other, &status, 0);
      put(WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 'o' : '-');
    }
    // The lock place made anew under the running holder.
    if (rename(runtime.c_str(), aside.c_str()) != 0 || mkdir(runtime.c_str(), 0700) != 0 ||
        chmod(runtime.c_str(), 0700) != 0)
      put('?');
    put(Exists("AppMutex") ? 'e' : '-');
    HANDLE second = CreateMutexA(nullptr, false, "AppMutex");
    put(second && GetLastError() == ERROR_ALREADY_EXISTS ? 'x' : '-');
    if (second) CloseHandle(second);
    // Stopped, the holder takes no callers: its queue fills.
    kill(holder, SIGSTOP);
    put(Probe(address, length, kProbes) < kProbes ? 'f' : '-');
    put(Exists("AppMutex") ? 'e' : '-');
    second = CreateMutexA(nullptr, false, "AppMutex");
    put(second && GetLastError() == ERROR_ALREADY_EXISTS ? 'x' : '-');
    if (second) CloseHandle(second);
    kill(holder, SIGCONT);
    KillAndReap(holder);
    std::error_code ec;
    std::filesystem::remove_all(runtime, ec);
    std::filesystem::remove_all(aside, ec);
  });
  if (got.rfind("mount:", 0) == 0) GTEST_SKIP() << "cannot make a mount namespace here (step " << got << ")";
  // The holder won; the probes were all taken; the name is seen and refuses
  // a second claim, answering or stopped.
  EXPECT_EQ(got, root ? "Wpoexfex" : "Wpexfex");
  if (!root) GTEST_SKIP() << "the probes as another user need root (to become that user)";
}
