// The look-up helper: its answers through the pipe, the real helper started
// for requests and answering them, and ended with nothing of the editor's.
#include "LookupHelper.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(LookupProtocol, AnswersComeThroughWholeAndGarbageIsRefused) {
  const TLookupAnswer a{3, false, {"", String("a\0b", 3), String(70000, 'x')}};
  const TLookupAnswer b{0, true, {}};
  const String both = EncodeLookupAnswer(a) + EncodeLookupAnswer(b);
  // Byte by byte, as a pipe may give it: each answer once it is whole.
  String buffer;
  std::vector<TLookupAnswer> got;
  for (char c : both) {
    buffer += c;
    ASSERT_TRUE(DecodeLookupAnswers(buffer, got));
  }
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(got[0].Request, 3u);
  EXPECT_FALSE(got[0].Last);
  EXPECT_EQ(got[0].Texts, a.Texts);
  EXPECT_TRUE(got[1].Last);
  EXPECT_TRUE(got[1].Texts.empty());
  // A text longer than its answer, a flag that is no flag, a length past the
  // bound: no answer.
  for (String bad : {EncodeLookupAnswer(a), EncodeLookupAnswer(b), EncodeLookupAnswer(b)}) {
    static int which = 0;
    if (which == 0) bad[4 + 12] = '\x7f';  // the first text's length
    if (which == 1) bad[8] = 2;            // the flag
    if (which == 2) bad.replace(0, 4, "\xff\xff\xff\x7f", 4);
    ++which;
    std::vector<TLookupAnswer> none;
    EXPECT_FALSE(DecodeLookupAnswers(bad, none)) << which;
  }
}

TEST(LookupProtocol, Utf8IsTheNamesQtGivesBack) {
  const std::map<String, bool> cases = {
      {"KAV01.SAV", true},         {"セーブ.SAV", true}, {"\xf0\x9f\x98\x80", true}, {"", true},
      {"KAV\xff.SAV", false},      {"\x83\x5a", false},  {"\xc0\xaf", false},        {"\xed\xa0\x80", false},
      {"\xf4\x90\x80\x80", false}, {"\xe3\x82", false},
  };
  for (const auto& [name, utf8] : cases)
    EXPECT_EQ(IsUtf8(name), utf8) << QByteArray::fromStdString(name).toHex().constData();
}

// The helper's descriptors, by what they lead to.
std::vector<String> Descriptors(int pid) {
  std::vector<String> out;
  const String dir = "/proc/" + std::to_string(pid) + "/fd";
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      char target[4096];
      const ssize_t n = ::readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
      out.push_back(String(e->d_name) + " " + (n > 0 ? String(target, static_cast<size_t>(n)) : String("?")));
    }
    ::closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Whether one of the process's threads waits to write to a pipe.
bool WaitsToWrite(int pid) {
  const String tasks = "/proc/" + std::to_string(pid) + "/task";
  bool waits = false;
  if (DIR* d = ::opendir(tasks.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream in(tasks + "/" + e->d_name + "/wchan");
      String at;
      std::getline(in, at);
      waits = waits || at.find("pipe_write") != String::npos;
    }
    ::closedir(d);
  }
  return waits;
}

// Whether the process waits to read (its requests, on its input).
bool WaitsToRead(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/wchan");
  String at;
  std::getline(in, at);
  return at.find("read") != String::npos || at.find("recv") != String::npos;
}

// Ended and reaped: no process, and no child of this one, by that number.
void ExpectGone(int pid) {
  for (int i = 0; i < 2000 && ::kill(pid, 0) == 0; ++i) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_NE(::kill(pid, 0), 0) << "the helper still runs, or was not reaped";
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
}

class LookupHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LookupHelperPath = KAVRO_LOOKUP_HELPER;
    ASSERT_TRUE(dir.isValid());
  }
  String Dir() const { return dir.path().toStdString(); }
  QTemporaryDir dir;
};

// Each kind of request answered by the real helper: a folder (or none), the
// folder a memory file names, a folder's names that are not UTF-8.
TEST_F(LookupHelperTest, TheHelperAnswersEachRequest) {
  ASSERT_EQ(::mkdir((Dir() + "/sub").c_str(), 0755), 0);
  std::ofstream(Dir() + "/memory") << Dir() << "/sub\n";
  std::ofstream(Dir() + "/sub/KAV\xff.SAV") << "12345";
  std::ofstream(Dir() + "/sub/KAV01.SAV") << "x";
  ASSERT_EQ(::mkdir((Dir() + "/sub/d\xfe").c_str(), 0755), 0);
  std::map<uint32_t, std::vector<String>> answers;
  TLookupHelper helper({{"folder", Dir() + "/sub"},
                        {"folder", Dir() + "/none"},
                        {"folder", Dir() + "/memory"},
                        {"memory", Dir() + "/memory"},
                        {"names", Dir() + "/sub"}},
                       [&](const TLookupAnswer& a) { answers[a.Request] = a.Texts; });
  helper.Wait(std::chrono::steady_clock::now() + 20s);
  ASSERT_TRUE(helper.Complete());
  EXPECT_EQ(answers[0], std::vector<String>{Dir() + "/sub"});
  EXPECT_TRUE(answers[1].empty());
  EXPECT_TRUE(answers[2].empty()) << "a file is no folder";
  EXPECT_EQ(answers[3], std::vector<String>{Dir() + "/sub"});
  ASSERT_EQ(answers[4].size(), 3u) << "the plain file alone";
  EXPECT_EQ(answers[4][0], Dir() + "/sub/KAV\xff.SAV");
  EXPECT_EQ(answers[4][1], "5");
  ::unlink((Dir() + "/sub/KAV\xff.SAV").c_str());
  ::rmdir((Dir() + "/sub/d\xfe").c_str());
}

// The folder of earlier versions is answered where the history would keep
// them there, by the history's own rule: not through a link (which a plain
// folder request follows), nor where others may write or another user owns
// it, nor where it is missing or no folder.
TEST_F(LookupHelperTest, TheVersionsFolderIsAnsweredOnlyWhereTheHistoryWouldUseIt) {
  for (const char* name : {"/own", "/open", "/others"}) ASSERT_EQ(::mkdir((Dir() + name).c_str(), 0700), 0);
  ASSERT_EQ(::chmod((Dir() + "/open").c_str(), 0770), 0);
  ASSERT_EQ(::symlink((Dir() + "/own").c_str(), (Dir() + "/link").c_str()), 0);
  std::ofstream(Dir() + "/file") << "x";
  struct Case {
    String kind, path;
    bool found;
  };
  std::vector<Case> cases = {
      {"versions", Dir() + "/own", true},    {"versions", Dir() + "/own/", true},
      {"versions", Dir() + "/link", false},  {"folder", Dir() + "/link", true},
      {"versions", Dir() + "/open", false},  {"versions", Dir() + "/none", false},
      {"versions", Dir() + "/file", false},  {"versions", "", false},
      {"versions", Dir() + "/link/", false},
  };
  // Another user's folder: only root can make one.
  if (::geteuid() == 0 && ::chown((Dir() + "/others").c_str(), 65534, 65534) == 0)
    cases.push_back({"versions", Dir() + "/others", false});
  std::vector<TLookupRequest> requests;
  for (const Case& c : cases) requests.push_back({c.kind, c.path});
  std::map<uint32_t, std::vector<String>> answers;
  TLookupHelper helper(requests, [&](const TLookupAnswer& a) { answers[a.Request] = a.Texts; });
  helper.Wait(std::chrono::steady_clock::now() + 20s);
  ASSERT_TRUE(helper.Complete());
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(answers[static_cast<uint32_t>(i)], c.found ? std::vector<String>{c.path} : std::vector<String>{})
        << c.kind << " " << c.path;
  }
}

// Answers already in when the time waited for is up are still read: the
// open dialog waits for its places with what is left of its bound once it
// is built, which on a busy machine may be nothing.
TEST_F(LookupHelperTest, AnswersInAreReadOnceTheTimeIsUp) {
  std::vector<uint32_t> answered;
  TLookupHelper helper({{"folder", Dir()}, {"folder", Dir() + "/none"}},
                       [&](const TLookupAnswer& a) { answered.push_back(a.Request); });
  // Until the helper has ended, its answers written (not reaped: the helper
  // object does that).
  siginfo_t info{};
  for (int i = 0; i < 4000; ++i) {
    info.si_pid = 0;
    if (::waitid(P_PID, static_cast<id_t>(helper.Pid()), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0)
      break;
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_NE(info.si_pid, 0) << "the helper has not ended";
  helper.Wait(std::chrono::steady_clock::now() - 1s);
  EXPECT_TRUE(helper.Complete());
  std::sort(answered.begin(), answered.end());
  EXPECT_EQ(answered, (std::vector<uint32_t>{0, 1}));
}

// A helper whose answers are no longer wanted (here one stuck writing a long
// answer nobody reads) holds nothing of the editor's, not even what the
// editor opened without close-on-exec, and is ended and reaped.
TEST_F(LookupHelperTest, AHelperNoLongerWantedHoldsNothingAndIsReaped) {
  for (int i = 0; i < 3000; ++i) std::ofstream(Dir() + "/\xff" + std::to_string(100000 + i) + ".SAV") << "x";
  const int inherited = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC
  ASSERT_GE(inherited, 0);
  int pid = 0;
  std::vector<String> held;
  {
    TLookupHelper helper({{"names", Dir()}}, [](const TLookupAnswer&) {});
    pid = helper.Pid();
    ASSERT_GT(pid, 0);
    // Until its answer has filled the pipe: it waits to write the rest.
    for (int i = 0; i < 4000 && !WaitsToWrite(pid); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(WaitsToWrite(pid)) << "the helper does not wait for the editor to read";
    held = Descriptors(pid);
    EXPECT_FALSE(helper.Complete());
  }
  ::close(inherited);
  ASSERT_EQ(held.size(), 3u) << ::testing::PrintToString(held);
  EXPECT_EQ(held[0].substr(0, 10), "0 socket:[");
  EXPECT_EQ(held[1].substr(0, 8), "1 pipe:[");
  EXPECT_EQ(held[2], "2 /dev/null");
  ExpectGone(pid);
  for (int i = 0; i < 3000; ++i) ::unlink((Dir() + "/\xff" + std::to_string(100000 + i) + ".SAV").c_str());
}

// The helper started ahead holds its input, its output and /dev/null alone,
// waits without looking at anything, and once given its requests answers
// for the file system as it is then; it serves that one set and is gone.
TEST_F(LookupHelperTest, TheIdleHelperWaitsHoldingNothingAndAnswersFreshState) {
  const int inherited = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC
  ASSERT_GE(inherited, 0);
  StartIdleLookupHelper();
  const int idle = IdleLookupHelperPid();
  ASSERT_GT(idle, 0);
  StartIdleLookupHelper();
  EXPECT_EQ(IdleLookupHelperPid(), idle) << "one idle helper at most";
  for (int i = 0; i < 4000 && !WaitsToRead(idle); ++i) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(WaitsToRead(idle));
  const std::vector<String> held = Descriptors(idle);
  ::close(inherited);
  ASSERT_EQ(held.size(), 3u) << ::testing::PrintToString(held);
  EXPECT_EQ(held[0].substr(0, 10), "0 socket:[");
  EXPECT_EQ(held[1].substr(0, 8), "1 pipe:[");
  EXPECT_EQ(held[2], "2 /dev/null");

  ASSERT_EQ(::mkdir((Dir() + "/made-later").c_str(), 0755), 0);
  std::ofstream(Dir() + "/made-later/KAV\xff.SAV") << "123";
  std::map<uint32_t, std::vector<String>> answers;
  TLookupHelper helper({{"folder", Dir() + "/made-later"}, {"names", Dir() + "/made-later"}},
                       [&](const TLookupAnswer& a) { answers[a.Request] = a.Texts; });
  EXPECT_EQ(helper.Pid(), idle) << "the idle helper is the one given the requests";
  EXPECT_EQ(IdleLookupHelperPid(), 0);
  helper.Wait(std::chrono::steady_clock::now() + 20s);
  ASSERT_TRUE(helper.Complete());
  EXPECT_EQ(answers[0], std::vector<String>{Dir() + "/made-later"});
  ASSERT_EQ(answers[1].size(), 3u);
  EXPECT_EQ(answers[1][1], "3");
  ExpectGone(idle);
  ::unlink((Dir() + "/made-later/KAV\xff.SAV").c_str());
}

// An idle helper that has died (or whose input no longer reads) gives way to
// one started at the press, which answers; one started from another program
// than the one asked for is not used either.
TEST_F(LookupHelperTest, ADeadIdleHelperIsReplacedAtThePress) {
  for (const int how : {0, 1, 2}) {
    StartIdleLookupHelper();
    const int idle = IdleLookupHelperPid();
    ASSERT_GT(idle, 0);
    if (how == 0) {
      ASSERT_EQ(::kill(idle, SIGKILL), 0);
      // Dead, not yet reaped: its input no longer reads.
      String state;
      for (int i = 0; i < 4000 && state != "Z"; ++i) {
        std::ifstream stat("/proc/" + std::to_string(idle) + "/stat");
        String word;
        for (int w = 0; w < 3 && stat >> word; ++w) state = word;
        std::this_thread::sleep_for(1ms);
      }
      ASSERT_EQ(state, "Z");
    } else if (how == 1) {
      ASSERT_EQ(::kill(idle, SIGKILL), 0);
      ASSERT_EQ(::waitpid(idle, nullptr, 0), idle);  // and reaped by someone
    } else {
      ASSERT_EQ(::symlink(KAVRO_LOOKUP_HELPER, (Dir() + "/other-lookup").c_str()), 0);
      LookupHelperPath = Dir() + "/other-lookup";
    }
    std::vector<String> found;
    TLookupHelper helper({{"folder", Dir()}}, [&](const TLookupAnswer& a) { found = a.Texts; });
    EXPECT_GT(helper.Pid(), 0) << how;
    EXPECT_NE(helper.Pid(), idle) << how;
    helper.Wait(std::chrono::steady_clock::now() + 20s);
    EXPECT_EQ(found, std::vector<String>{Dir()}) << how;
    if (how != 1) ExpectGone(idle);
    LookupHelperPath = KAVRO_LOOKUP_HELPER;
  }
}

// The idle helper is ended and reaped when the loop ends (the editor's
// exit); none is left.
TEST_F(LookupHelperTest, TheEndOfTheLoopLeavesNoHelper) {
  StartIdleLookupHelper();
  const int idle = IdleLookupHelperPid();
  ASSERT_GT(idle, 0);
  QTimer::singleShot(0, qApp, &QCoreApplication::quit);
  QCoreApplication::exec();
  EXPECT_EQ(IdleLookupHelperPid(), 0);
  EXPECT_NE(::kill(idle, 0), 0) << "the helper still runs, or was not reaped";
  EXPECT_EQ(::waitpid(idle, nullptr, WNOHANG), -1);
}

// Without a helper, every request counts as answered with nothing.
TEST_F(LookupHelperTest, WithoutAHelperNothingIsFound) {
  LookupHelperPath = Dir() + "/no-such-helper";
  int answered = 0;
  TLookupHelper helper({{"folder", Dir()}}, [&](const TLookupAnswer&) { ++answered; });
  helper.Wait(std::chrono::steady_clock::now() + 20s);
  EXPECT_TRUE(helper.Complete());
  EXPECT_EQ(answered, 0);
}

}  // namespace
