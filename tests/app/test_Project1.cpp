// The command line and the single-instance guard across real processes of
// the program. Each copy
// runs offscreen with its dialogs answered and logged by the scripted stand-in
// (the test build of the program, with KAVRO_DIALOG_SCRIPT); the tests wait on
// those log files.
#include <signal.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace {

const QString kExe = QStringLiteral(KAVRO_SCRIPTED_EXE);

class GuardTest : public ::testing::Test {
 protected:
  // With capture, the test reads the copy's standard output and error.
  std::unique_ptr<QProcess> Start(const QString& log, const QStringList& args = {}, bool capture = false) {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("XDG_CONFIG_HOME", runtime.filePath("config"));
    env.insert("KAVRO_DIALOG_SCRIPT", runtime.filePath(log));
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(capture ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel);
    p->start(kExe, args);
    EXPECT_TRUE(p->waitForStarted(5000));
    return p;
  }
  QString Log(const QString& log) {
    QFile f(runtime.filePath(log));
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

TEST_F(GuardTest, SecondCopyIsRefusedWhateverItsArgument) {
  auto first = Start("first.log");
  ASSERT_TRUE(WaitForWindow("first.log", first.get()));
  QFile save(runtime.filePath("KAV01.SAV"));
  ASSERT_TRUE(save.open(QIODevice::WriteOnly));
  save.write(QByteArray(1400, 0));
  save.close();
  auto second = Start("second.log", {save.fileName()});
  ASSERT_TRUE(second->waitForFinished(15000));
  EXPECT_EQ(second->exitCode(), 0);
  EXPECT_TRUE(Refused(Log("second.log"))) << Log("second.log").toStdString();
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
  const QString usage = QStringLiteral("。'kavro --help' で使い方を表示します\n");
  struct Case {
    QStringList args;
    int exit;
    QString out;  // what standard output starts with
    QString err;  // standard error, exactly
  };
  const std::vector<Case> cases = {
      {{"--help"}, 0, "使い方: kavro [オプション] [ファイル]\n", ""},
      {{"--he"}, 0, "使い方: kavro ", ""},
      {{"--help", "--bogus"}, 0, "使い方: kavro ", ""},
      {{"a.sav", "--help"}, 0, "使い方: kavro ", ""},
      {{"--version"}, 0, "kavro " KAVRO_VERSION "\nCopyright (C) 2026 ", ""},
      {{"--bogus"}, 2, "", "kavro: 不明なオプション '--bogus' です" + usage},
      {{"--bogus", "--help"}, 2, "", "kavro: 不明なオプション '--bogus' です" + usage},
      {{"-h"}, 2, "", "kavro: 不明なオプション '-h' です" + usage},
      {{"--help=yes"}, 2, "", "kavro: オプション '--help' は引数を取りません" + usage},
      {{"a.sav", "b.sav"}, 2, "", "kavro: ファイルは一つしか指定できません（余分な引数 'b.sav'）" + usage},
      {{"--", "--help", "x"}, 2, "", "kavro: ファイルは一つしか指定できません（余分な引数 'x'）" + usage},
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
