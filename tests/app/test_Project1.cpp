// The command line and the single-instance guard across real processes of
// the program. Each copy
// runs offscreen with its dialogs answered and logged by the scripted stand-in
// (the test build of the program, with KAVRO_DIALOG_SCRIPT); the tests wait on
// those log files. The guard's lock place is this user's real one, so ctest
// runs each test in a private one (tests/support/private-locks.sh), and every
// copy a test starts shares it.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace {

const QString kExe = QStringLiteral(KAVRO_SCRIPTED_EXE);
constexpr gid_t kNoGroup = 65534;

// Whether the user uid could start the program (every folder on its path open
// to others, as in a checkout others can read). Needs root.
bool RunnableBy(uid_t uid) {
  const pid_t child = ::fork();
  if (child == 0) {
    const bool ok = ::setgroups(0, nullptr) == 0 && ::setgid(kNoGroup) == 0 && ::setuid(uid) == 0 &&
                    ::access(KAVRO_SCRIPTED_EXE, X_OK) == 0;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What a copy's XDG_RUNTIME_DIR is set to.
enum class Runtime { Ours, Unset, Empty, Elsewhere, Relative };

class GuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* place = std::getenv("KAVRO_PRIVATE_LOCKS");
    ASSERT_TRUE(place && *place) << "run these tests through ctest or tests/support/private-locks.sh: "
                                    "the copies they start take this user's real guard";
    ASSERT_TRUE(elsewhere.isValid());
  }
  // With capture, the test reads the copy's standard output and error.
  std::unique_ptr<QProcess> Start(const QString& log, const QStringList& args = {}, bool capture = false,
                                  Runtime runtimeDir = Runtime::Ours) {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    switch (runtimeDir) {
      case Runtime::Ours: env.insert("XDG_RUNTIME_DIR", runtime.path()); break;
      case Runtime::Unset: env.remove("XDG_RUNTIME_DIR"); break;
      case Runtime::Empty: env.insert("XDG_RUNTIME_DIR", ""); break;
      case Runtime::Elsewhere: env.insert("XDG_RUNTIME_DIR", elsewhere.path()); break;
      case Runtime::Relative: env.insert("XDG_RUNTIME_DIR", "run"); break;
    }
    env.insert("XDG_CONFIG_HOME", runtime.filePath("config"));
    env.insert("KAVRO_DIALOG_SCRIPT", runtime.filePath(log));
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(capture ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel);
    p->start(kExe, args);
    EXPECT_TRUE(p->waitForStarted(5000));
    return p;
  }
  // A copy given one argument as bytes, started in folder (when not empty).
  std::unique_ptr<QProcess> StartIn(const QString& log, const QByteArray& arg, const QString& folder) {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("XDG_CONFIG_HOME", runtime.filePath("config"));
    env.insert("KAVRO_DIALOG_SCRIPT", runtime.filePath(log));
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (!folder.isEmpty()) p->setWorkingDirectory(folder);
    // QProcess passes text, which cannot hold every byte: the shell's printf
    // makes the argument from octal escapes.
    QString escaped;
    for (const char c : arg)
      escaped += QStringLiteral("\\%1").arg(static_cast<unsigned char>(c), 3, 8, QLatin1Char('0'));
    p->start(QStringLiteral("/bin/sh"),
             {QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$(printf \"$1\")\""), kExe, escaped});
    EXPECT_TRUE(p->waitForStarted(5000));
    return p;
  }
  // A copy run by the user uid, with its home, settings, runtime folder and
  // log (log is then a path) in home. Needs root.
  std::unique_ptr<QProcess> StartAs(uid_t uid, const QString& home, const QString& log) {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home);
    env.insert("XDG_RUNTIME_DIR", home);
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("KAVRO_DIALOG_SCRIPT", log);
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->setChildProcessModifier([uid] {
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNoGroup) != 0 || ::setuid(uid) != 0) ::_exit(126);
    });
    p->start(kExe, {});
    EXPECT_TRUE(p->waitForStarted(5000));
    return p;
  }
  QString Log(const QString& log) {
    QFile f(QDir::isAbsolutePath(log) ? log : runtime.filePath(log));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  // Polls until the copy logging to log has shown its window.
  bool WaitForWindow(const QString& log, QProcess* p) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 15000) {
      if (Log(log).contains(QStringLiteral("window\tカヴロ"))) return true;
      if (p->state() == QProcess::NotRunning) return false;
      p->waitForFinished(5);  // also lets QProcess notice an exit
    }
    return false;
  }
  static bool Refused(const QString& log) {
    return log.contains(QStringLiteral("box\tkavro\tすでに起動しています\t0")) && !log.contains("window");
  }
  void Kill(QProcess* p) {
    ::kill(static_cast<pid_t>(p->processId()), SIGKILL);
    p->waitForFinished(5000);
  }

  QTemporaryDir runtime;
  QTemporaryDir elsewhere;  // another private folder, as another session's runtime folder
};

TEST_F(GuardTest, SecondCopyIsRefusedUntilTheFirstIsKilled) {
  auto first = Start("first.log");
  ASSERT_TRUE(WaitForWindow("first.log", first.get()));

  auto second = Start("second.log");
  ASSERT_TRUE(second->waitForFinished(15000));
  EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second->exitCode(), 0);
  EXPECT_TRUE(Refused(Log("second.log"))) << Log("second.log").toStdString();
  EXPECT_EQ(first->state(), QProcess::Running);

  Kill(first.get());
  auto third = Start("third.log");
  EXPECT_TRUE(WaitForWindow("third.log", third.get())) << Log("third.log").toStdString();
  Kill(third.get());
}

TEST_F(GuardTest, SecondCopyIsRefusedWhateverItsRuntimeFolder) {
  auto first = Start("first.log");
  ASSERT_TRUE(WaitForWindow("first.log", first.get()));
  const struct {
    const char* what;
    Runtime runtimeDir;
  } cases[] = {
      {"XDG_RUNTIME_DIR unset", Runtime::Unset},
      {"XDG_RUNTIME_DIR empty", Runtime::Empty},
      {"XDG_RUNTIME_DIR another folder", Runtime::Elsewhere},
      {"XDG_RUNTIME_DIR relative", Runtime::Relative},
  };
  for (const auto& c : cases) {
    const QString log = QStringLiteral("%1.log").arg(static_cast<int>(c.runtimeDir));
    auto second = Start(log, {}, false, c.runtimeDir);
    ASSERT_TRUE(second->waitForFinished(15000)) << c.what;
    EXPECT_EQ(second->exitCode(), 0) << c.what;
    EXPECT_TRUE(Refused(Log(log))) << c.what << ": " << Log(log).toStdString();
  }
  EXPECT_EQ(first->state(), QProcess::Running);
  Kill(first.get());

  // And the other way round: a first copy without the variable refuses one
  // that has it.
  first = Start("unset.log", {}, false, Runtime::Unset);
  ASSERT_TRUE(WaitForWindow("unset.log", first.get()));
  auto second = Start("ours.log");
  ASSERT_TRUE(second->waitForFinished(15000));
  EXPECT_TRUE(Refused(Log("ours.log"))) << Log("ours.log").toStdString();
  Kill(first.get());
}

TEST_F(GuardTest, AnotherUsersCopyStartsBesideOursAndIsGuardedOnItsOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a copy as another user";
  const uid_t other = 1'000'000 + static_cast<uid_t>(::getpid());  // no account's, no other run's
  if (!RunnableBy(other)) GTEST_SKIP() << "the test build is not reachable for other users here";
  // An account made up for the test has no home, so its guard's place is a
  // runtime folder of its own, made here as the login manager would.
  const QString otherPlace = QStringLiteral("/run/user/%1").arg(other);
  if (!QFileInfo(QStringLiteral("/run/user")).isDir()) GTEST_SKIP() << "no /run/user here";
  ASSERT_FALSE(QFileInfo::exists(otherPlace)) << otherPlace.toStdString();
  ASSERT_EQ(::mkdir(otherPlace.toLocal8Bit().constData(), 0700), 0);
  ASSERT_EQ(::chown(otherPlace.toLocal8Bit().constData(), other, kNoGroup), 0);
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  ASSERT_EQ(::chown(home.path().toLocal8Bit().constData(), other, kNoGroup), 0);

  auto ours = Start("ours.log");
  ASSERT_TRUE(WaitForWindow("ours.log", ours.get()));
  auto theirs = StartAs(other, home.path(), home.filePath("theirs.log"));
  EXPECT_TRUE(WaitForWindow(home.filePath("theirs.log"), theirs.get()))
      << Log(home.filePath("theirs.log")).toStdString();
  // Each user's second copy is still refused, by that user's first.
  auto theirSecond = StartAs(other, home.path(), home.filePath("theirs2.log"));
  ASSERT_TRUE(theirSecond->waitForFinished(15000));
  EXPECT_TRUE(Refused(Log(home.filePath("theirs2.log")))) << Log(home.filePath("theirs2.log")).toStdString();
  auto ourSecond = Start("ours2.log");
  ASSERT_TRUE(ourSecond->waitForFinished(15000));
  EXPECT_TRUE(Refused(Log("ours2.log"))) << Log("ours2.log").toStdString();
  EXPECT_EQ(ours->state(), QProcess::Running);
  EXPECT_EQ(theirs->state(), QProcess::Running);
  Kill(theirs.get());
  Kill(ours.get());
  QDir(otherPlace).removeRecursively();
}

// A copy stopped while it claimed the name holds the claim for good: a start
// then says that a copy runs, after a short wait, rather than wait for ever.
TEST_F(GuardTest, AClaimHeldForGoodIsAnsweredWithTheMessage) {
  const QByteArray lockFile = QByteArray(std::getenv("KAVRO_PRIVATE_LOCKS")) + "/mutex-AppMutex.lock";
  const int fd = ::open(lockFile.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  struct flock claim {};
  claim.l_type = F_WRLCK;
  claim.l_whence = SEEK_SET;
  claim.l_start = 1;
  claim.l_len = 1;
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &claim), 0);
  QElapsedTimer t;
  t.start();
  auto second = Start("second.log");
  ASSERT_TRUE(second->waitForFinished(15000));
  // The bound is the behaviour: the claim's wait gives up (after about two
  // seconds) rather than waiting for ever; generous for a loaded machine.
  EXPECT_LT(t.elapsed(), 10000);
  EXPECT_EQ(second->exitCode(), 0);
  EXPECT_TRUE(Refused(Log("second.log"))) << Log("second.log").toStdString();
  ::close(fd);
  auto third = Start("third.log");
  EXPECT_TRUE(WaitForWindow("third.log", third.get())) << Log("third.log").toStdString();
  Kill(third.get());
}

// Where the user has no lock place another user cannot reach (the home's is
// open to others, there is no runtime folder), the editor says so and starts.
TEST_F(GuardTest, WithoutASafeLockPlaceTheEditorSaysSoAndStarts) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a copy a mount namespace of its own";
  const passwd* pw = ::getpwuid(::geteuid());
  ASSERT_TRUE(pw && pw->pw_dir);
  const std::string local = std::string(pw->pw_dir) + "/.local";
  auto p = std::make_unique<QProcess>();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("XDG_CONFIG_HOME", runtime.filePath("config"));
  env.insert("KAVRO_DIALOG_SCRIPT", runtime.filePath("unguarded.log"));
  p->setProcessEnvironment(env);
  p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p->setChildProcessModifier([local] {
    const std::string state = local + "/state";
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("kavro-test", "/run/user", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0 ||
        ::mount("kavro-test", local.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0 ||
        ::mkdir(state.c_str(), 0777) != 0 || ::chmod(state.c_str(), 0777) != 0)
      ::_exit(126);
  });
  p->start(kExe, {});
  ASSERT_TRUE(p->waitForStarted(5000));
  ASSERT_TRUE(WaitForWindow("unguarded.log", p.get())) << Log("unguarded.log").toStdString();
  const QString log = Log("unguarded.log");
  const QString message =
      QStringLiteral("box\tkavro\tロックを置ける安全なフォルダーがないため、二重起動を確かめずに起動します\t0");
  EXPECT_TRUE(log.contains(message)) << log.toStdString();
  EXPECT_LT(log.indexOf(message), log.indexOf("window"));
  Kill(p.get());
}

TEST_F(GuardTest, TenStartedTogetherLeaveExactlyOneRunning) {
  std::vector<std::unique_ptr<QProcess>> copies;
  for (int i = 0; i < 10; ++i) copies.push_back(Start(QStringLiteral("copy%1.log").arg(i)));
  int refused = 0;
  QProcess* winner = nullptr;
  for (int i = 0; i < 10; ++i) {
    QString log = QStringLiteral("copy%1.log").arg(i);
    QElapsedTimer t;
    t.start();
    // Each copy either ends after the message or shows its window.
    while (t.elapsed() < 20000 && copies[i]->state() != QProcess::NotRunning &&
           !Log(log).contains(QStringLiteral("window")))
      copies[i]->waitForFinished(5);
    if (copies[i]->state() == QProcess::NotRunning) {
      EXPECT_TRUE(Refused(Log(log))) << log.toStdString();
      ++refused;
    } else if (Log(log).contains("window")) {
      EXPECT_EQ(winner, nullptr) << "two copies show their window";
      winner = copies[i].get();
    }
  }
  EXPECT_EQ(refused, 9);
  ASSERT_NE(winner, nullptr);
  EXPECT_EQ(winner->state(), QProcess::Running);
  for (auto& p : copies)
    if (p->state() != QProcess::NotRunning) Kill(p.get());
}

// A second start that names a file hands it to the running copy, which opens
// it as a drop (here: refuses it with the open routine's message), and ends
// with 0, showing nothing itself. The name goes over as its bytes, made
// absolute against the second start's folder.
TEST_F(GuardTest, SecondStartHandsItsFileToTheRunningCopy) {
  auto first = Start("first.log");
  ASSERT_TRUE(WaitForWindow("first.log", first.get()));
  const QByteArray folder = QFile::encodeName(runtime.path());
  auto shortFile = [&](const QByteArray& name) {
    const QByteArray path = folder + "/" + name;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    const QByteArray bytes(100, 0);
    EXPECT_EQ(::write(fd, bytes.constData(), bytes.size()), bytes.size());
    ::close(fd);
    return path;
  };
  const QString tooShort = QStringLiteral(" はセーブデータではありません（1359 バイトに足りません）\t0");
  const struct {
    const char* what;
    QByteArray arg;    // as the second start gets it
    bool relative;     // run from the folder
    QString expected;  // the first copy's message
  } cases[] = {
      {"missing, absolute", folder + "/KAV09.SAV", false,
       QStringLiteral("box\tkavro\tﾌｧｲﾙ %1/KAV09.SAV は開けません\t0").arg(runtime.path())},
      {"short, relative", (shortFile("KAV02.SAV"), QByteArray("KAV02.SAV")), true,
       QStringLiteral("box\tkavro\tファイル %1/KAV02.SAV").arg(runtime.path()) + tooShort},
      {"short, not UTF-8", shortFile("\x83Z\x81[\x83u01.SAV"), false,
       QStringLiteral("box\tkavro\tファイル %1/\uFFFDZ\uFFFD[\uFFFDu01.SAV").arg(runtime.path()) + tooShort},
  };
  int n = 0;
  for (const auto& c : cases) {
    const QString log = QStringLiteral("second%1.log").arg(n++);
    auto second = StartIn(log, c.arg, c.relative ? runtime.path() : QString());
    ASSERT_TRUE(second->waitForFinished(15000)) << c.what;
    EXPECT_EQ(second->exitCode(), 0) << c.what;
    EXPECT_EQ(Log(log), QString()) << c.what;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 15000 && !Log("first.log").contains(c.expected)) first->waitForFinished(5);
    EXPECT_TRUE(Log("first.log").contains(c.expected)) << c.what << ": " << Log("first.log").toStdString();
  }
  EXPECT_EQ(first->state(), QProcess::Running);
  Kill(first.get());
  ::unlink((folder + "/\x83Z\x81[\x83u01.SAV").constData());  // QTemporaryDir cannot name it
}

// A running copy that does not answer (stopped) leaves the second start to
// say that a copy runs, after a bounded wait.
TEST_F(GuardTest, ARunningCopyThatDoesNotAnswerGetsTheMessage) {
  auto first = Start("first.log");
  ASSERT_TRUE(WaitForWindow("first.log", first.get()));
  ::kill(static_cast<pid_t>(first->processId()), SIGSTOP);
  QElapsedTimer t;
  t.start();
  auto second = Start("second.log", {runtime.filePath("KAV01.SAV")});
  ASSERT_TRUE(second->waitForFinished(20000));
  // The bound is the behaviour (the wait for an answer ends); generous for a
  // loaded machine.
  EXPECT_LT(t.elapsed(), 12000);
  EXPECT_EQ(second->exitCode(), 0);
  EXPECT_TRUE(Refused(Log("second.log"))) << Log("second.log").toStdString();
  ::kill(static_cast<pid_t>(first->processId()), SIGCONT);
  Kill(first.get());
}

TEST_F(GuardTest, FileOnTheCommandLineIsOpenedOnceTheWindowIsShown) {
  // The missing file's error comes after the window, from the open routine.
  const QString missing = runtime.filePath("KAV09.SAV");
  auto p = Start("open.log", {missing});
  ASSERT_TRUE(WaitForWindow("open.log", p.get()));
  QElapsedTimer t;
  t.start();
  const QString error = QStringLiteral("box\tkavro\tﾌｧｲﾙ %1 は開けません\t0").arg(missing);
  while (t.elapsed() < 15000 && !Log("open.log").contains(error)) p->waitForFinished(5);
  const QString log = Log("open.log");
  EXPECT_GT(log.indexOf(error), log.indexOf("window")) << log.toStdString();
  Kill(p.get());
}

// Answered on the standard streams before the guard and before any window:
// a copy already running changes nothing.
TEST_F(GuardTest, CommandLineAnswersAndErrors) {
  auto first = Start("first.log");
  ASSERT_TRUE(WaitForWindow("first.log", first.get()));
  // The program names itself as it was called, as GNU programs do.
  const QString prog = QFileInfo(kExe).fileName();
  const QString usage = "。'" + prog + " --help' で使い方を表示します\n";
  struct Case {
    QStringList args;
    int exit;
    QString out;  // what standard output starts with
    QString err;  // standard error, exactly
  };
  const std::vector<Case> cases = {
      {{"--help"}, 0, "使い方: " + prog + " [オプション] [ファイル]\n", ""},
      {{"--he"}, 0, "使い方: " + prog + " ", ""},
      {{"--help", "--bogus"}, 0, "使い方: " + prog + " ", ""},
      {{"a.sav", "--help"}, 0, "使い方: " + prog + " ", ""},
      {{"--version"}, 0, prog + " " KAVRO_VERSION "\nCopyright (C) 2026 ", ""},
      {{"--bogus"}, 2, "", prog + ": 不明なオプション '--bogus' です" + usage},
      {{"--bogus", "--help"}, 2, "", prog + ": 不明なオプション '--bogus' です" + usage},
      {{"-h"}, 2, "", prog + ": 不明なオプション '-h' です" + usage},
      {{"a.sav", "-hx"}, 2, "", prog + ": 不明なオプション '-hx' です" + usage},
      {{"--bogus=1"}, 2, "", prog + ": 不明なオプション '--bogus' です" + usage},
      {{"--he=1"}, 2, "", prog + ": オプション '--help' は引数を取りません" + usage},
      {{"--help=yes"}, 2, "", prog + ": オプション '--help' は引数を取りません" + usage},
      {{"a.sav", "b.sav"}, 2, "", prog + ": ファイルは一つしか指定できません（余分な引数 'b.sav'）" + usage},
      {{"--", "--help", "x"}, 2, "", prog + ": ファイルは一つしか指定できません（余分な引数 'x'）" + usage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    QFile::remove(runtime.filePath("cl.log"));
    auto p = Start("cl.log", c.args, true);
    ASSERT_TRUE(p->waitForFinished(15000));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), c.exit);
    const QString out = QString::fromUtf8(p->readAllStandardOutput());
    EXPECT_TRUE(c.out.isEmpty() ? out.isEmpty() : out.startsWith(c.out)) << out.toStdString();
    EXPECT_EQ(QString::fromUtf8(p->readAllStandardError()), c.err);
    EXPECT_EQ(Log("cl.log"), "");
  }
  EXPECT_EQ(first->state(), QProcess::Running);
  Kill(first.get());
}

}  // namespace
