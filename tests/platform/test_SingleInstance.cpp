#include "SingleInstance.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "FileDescriptor.h"
#include "LockPlaces.h"
#include "Mutex.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const char* const kName = "SingleInstanceTest";

// Runs send on a thread of its own while this thread runs Qt's loop, where
// the running copy's reader answers; send's result.
template <class T>
T WhileTheLoopRuns(const std::function<T()>& send) {
  std::future<T> answer = std::async(std::launch::async, send);
  while (answer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return answer.get();
}

// The answer byte to message sent as it is to the mailbox, as an old or a
// foreign caller would write it; -1 when there was none.
int SendRaw(const std::string& message) {
  const std::vector<Fd> places = LockPlaces();
  if (places.empty()) return -1;
  const std::string path = "/proc/self/fd/" + std::to_string(places.front().fd) + "/" + MutexFileName(kName, ".sock");
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  Fd s(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (connect(s.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return -1;
  if (send(s.fd, message.data(), message.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(message.size())) return -1;
  shutdown(s.fd, SHUT_WR);
  unsigned char answer = 0;
  return recv(s.fd, &answer, 1, 0) == 1 ? answer : -1;
}

// The running copy's mailbox: what a second start hands over reaches the
// taker with the start's activation token, and its answer goes back; a
// start without a file asks only that the window come forward (an empty
// name); a message the reader cannot read is refused without reaching the
// taker. (Relative names, names that are not UTF-8 and a copy that does not
// answer: test_Project1, across real processes.)
TEST(SingleInstanceTest, TheMailboxHandsOverAFileOrTheWishToComeForward) {
  const char* place = std::getenv("KAVRO_PRIVATE_LOCKS");
  ASSERT_TRUE(place && *place) << "run this test through ctest or tests/support/private-locks.sh: it takes this "
                                  "user's real guard";
  int argc = 1;
  char arg0[] = "test_SingleInstance";
  char* argv[] = {arg0, nullptr};
  QCoreApplication app(argc, argv);
  ASSERT_EQ(::setenv("XDG_ACTIVATION_TOKEN", "token-1", 1), 0);
  ASSERT_EQ(ClaimSingleInstance(kName), TInstanceClaim::First);
  std::vector<std::pair<String, String>> taken;
  TakeHandOvers([&](const String& path, const String& token) {
    taken.emplace_back(path, token);
    return path != "/refused/KAV01.SAV";
  });

  using Got = std::vector<std::pair<String, String>>;
  EXPECT_TRUE(WhileTheLoopRuns<bool>([] { return HandOverToRunningCopy(kName, "/saves/KAV01.SAV"); }));
  EXPECT_EQ(taken, (Got{{"/saves/KAV01.SAV", "token-1"}}));
  taken.clear();
  EXPECT_FALSE(WhileTheLoopRuns<bool>([] { return HandOverToRunningCopy(kName, "/refused/KAV01.SAV"); }));
  EXPECT_EQ(taken, (Got{{"/refused/KAV01.SAV", "token-1"}}));
  taken.clear();
  EXPECT_TRUE(WhileTheLoopRuns<bool>([] { return BringRunningCopyForward(kName); }));
  EXPECT_EQ(taken, (Got{{"", "token-1"}}));
  taken.clear();

  const struct {
    const char* what;
    std::string message;
  } unreadable[] = {
      {"no zero byte", "/saves/KAV01.SAV"},
      {"a relative name", std::string("token-1\0KAV01.SAV", 17)},
      {"a zero byte in the name", std::string("token-1\0/saves/KAV\0.SAV", 24)},
  };
  for (const auto& c : unreadable) {
    EXPECT_EQ(WhileTheLoopRuns<int>([&] { return SendRaw(c.message); }), 0) << c.what;
    EXPECT_EQ(taken, Got{}) << c.what;
  }
}

}  // namespace
