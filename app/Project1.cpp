// The program's entry: the command line, one copy at a time, then the editor
// window until it closes.
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "Dialogs.h"
#include "EditorIdentity.h"
#include "Forms.h"
#include "Help.h"
#include "Mutex.h"
#include "Unit1.h"

namespace {

const char* const kHelp =
    "使い方: %s [オプション] [ファイル]\n"
    "ゲーム KAVRO のセーブデータ（KAV*.SAV）を編集します。\n"
    "ファイルを指定すると、ウィンドウを表示したあとでそのファイルを読み込みます。\n"
    "\n"
    "      --help     この使い方を表示して終了します\n"
    "      --version  バージョン情報を表示して終了します\n"
    "      --         これより後の引数はすべてファイル名として扱います\n"
    "\n"
    "同時に起動できるのは一つだけです。すでに起動しているときにファイルを指定すると、\n"
    "そのファイルは起動しているほうで開かれます。\n";

// clang-format off
const char* const kVersion =
    "%s " KAVRO_VERSION "\n"
    "Copyright (C) 2026 The KAVRO editor developers\n"
    "ライセンス: MIT ライセンス <https://opensource.org/licenses/MIT>\n"
    "これはフリーソフトウェアです。自由に変更および再配布できます。\n"
    "法律で認められる範囲で、一切の保証はありません。\n";
// clang-format on

const char* const kAlreadyRunning = "すでに起動しています";
const char* const kUnguarded = "ロックを置ける安全なフォルダーがないため、二重起動を確かめずに起動します";

// What the command line asks for: a file to open (or none), or an exit code
// after the answer has been printed.
struct TCommandLine {
  std::optional<String> File;
  std::optional<int> Exit;
};

String ProgramName(int argc, char** argv) {
  if (argc < 1 || !argv[0] || !*argv[0]) return ProgramIdentity().Name;
  const char* slash = std::strrchr(argv[0], '/');
  return slash ? slash + 1 : argv[0];
}

int Usage(const String& prog, const String& problem) {
  std::fprintf(stderr, "%s: %s。'%s --help' で使い方を表示します\n", prog.c_str(), problem.c_str(), prog.c_str());
  return 2;
}

// Prints an answer on standard output; a failed write is an error, as with
// any GNU program.
int Answer(const char* format, const String& prog) {
  std::printf(format, prog.c_str());
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: 標準出力に書き込めません\n", prog.c_str());
    return 1;
  }
  return 0;
}

// GNU style: options are taken in order wherever they stand (a long option
// may be shortened while it stays unambiguous), "--" ends them, and the rest
// are operands, of which there may be one.
TCommandLine ParseCommandLine(int argc, char** argv) {
  const String prog = ProgramName(argc, argv);
  static const char* const kOptions[] = {"help", "version"};
  std::vector<String> operands;
  bool options = true;
  TCommandLine result;
  for (int i = 1; i < argc; ++i) {
    const String arg = argv[i];
    if (!options || arg == "-" || arg.size() < 2 || arg[0] != '-') {
      operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options = false;
      continue;
    }
    if (arg[1] != '-') {
      result.Exit = Usage(prog, "不明なオプション '" + arg + "' です");
      return result;
    }
    const size_t eq = arg.find('=');
    const String name = arg.substr(2, eq == String::npos ? String::npos : eq - 2);
    std::vector<const char*> matches;
    for (const char* option : kOptions) {
      if (name == option) {
        matches = {option};
        break;
      }
      if (!name.empty() && String(option).rfind(name, 0) == 0) matches.push_back(option);
    }
    if (matches.size() != 1) {
      result.Exit = Usage(
          prog, (matches.empty() ? "不明なオプション '" : "あいまいなオプション '") + arg.substr(0, eq) + "' です");
      return result;
    }
    const String option = matches[0];
    if (eq != String::npos) {
      result.Exit = Usage(prog, "オプション '--" + option + "' は引数を取りません");
      return result;
    }
    result.Exit = Answer(option == "help" ? kHelp : kVersion, prog);
    return result;
  }
  if (operands.size() > 1) {
    result.Exit = Usage(prog, "ファイルは一つしか指定できません（余分な引数 '" + operands[1] + "'）");
    return result;
  }
  if (!operands.empty()) result.File = operands[0];
  return result;
}

// A second start that names a save hands it to the running copy through the
// guard's mailbox (Mutex.h) and ends, showing nothing. The message is the
// desktop's activation token for that start (empty when it has none), a
// zero byte, and the file's absolute name as bytes; the answer is one byte,
// 1 when the running copy took the file. A running copy that does not
// answer within kHandOverWait leaves the second start to say it runs.
constexpr std::chrono::milliseconds kHandOverWait{5000};
constexpr size_t kMaxHandOver = 65536;

bool HandOver(const String& file) {
  String path = file;
  if (path.empty()) return false;
  if (path[0] != '/') {
    // The running copy has a working folder of its own.
    std::vector<char> cwd(4096);
    while (!::getcwd(cwd.data(), cwd.size())) {
      if (errno != ERANGE || cwd.size() > 1 << 20) return false;
      cwd.resize(cwd.size() * 2);
    }
    path = String(cwd.data()) + (String(cwd.data()) == "/" ? "" : "/") + path;
  }
  const char* token = std::getenv("XDG_ACTIVATION_TOKEN");
  if (!token || !*token) token = std::getenv("DESKTOP_STARTUP_ID");
  String message = token ? token : "";
  if (message.find('\0') != String::npos) message.clear();
  message += '\0';
  message += path;
  if (message.size() > kMaxHandOver) return false;
  return SendToMutexHolder("AppMutex", message, kHandOverWait) == 1;
}

// The running copy's side: each caller's message is read as it comes, never
// waited for on the window's thread; a caller that has not sent all of it
// within a moment is dropped unanswered.
class TCaller : public QObject {
 public:
  explicit TCaller(int fd)
      : QObject(QCoreApplication::instance()),
        FFd(fd),
        FNotifier(new QSocketNotifier(fd, QSocketNotifier::Read, this)) {
    connect(FNotifier, &QSocketNotifier::activated, this, [this] { Read(); });
    QTimer::singleShot(2000, this, [this] { Done(); });
  }
  ~TCaller() override { ::close(FFd); }

 private:
  void Read() {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::recv(FFd, buf, sizeof buf, 0);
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
    // The whole message: take the file as a drop.
    const size_t zero = FMessage.find('\0');
    const String token = zero == String::npos ? String() : FMessage.substr(0, zero);
    const String path = zero == String::npos ? String() : FMessage.substr(zero + 1);
    bool taken = false;
    if (!path.empty() && path[0] == '/' && path.find('\0') == String::npos && Form1)
      Dispatch([&] { taken = Form1->TakeHandedOverFile(path, token); });
    const unsigned char answer = taken ? 1 : 0;
    (void)::send(FFd, &answer, 1, MSG_NOSIGNAL);
    Done();
  }
  void Done() {
    FNotifier->setEnabled(false);
    deleteLater();
  }

  int FFd;
  QSocketNotifier* FNotifier;
  String FMessage;
};

// Listens from the start of the run: callers queue on the sockets until the
// message loop runs.
void AcceptHandOvers(const std::vector<int>& mailboxes) {
  for (int fd : mailboxes) {
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [fd] {
      for (int caller; (caller = AcceptMutexMailbox(fd)) >= 0;) new TCaller(caller);
    });
  }
}

}  // namespace

int main(int argc, char** argv) {
  SetProgramIdentity(EditorIdentity());
  // Answered before anything else, without a window and without asking
  // whether another copy runs.
  const TCommandLine command = ParseCommandLine(argc, argv);
  if (command.Exit) return *command.Exit;

  // What the units' initialisation would do: a static library keeps no
  // self-registering objects, so the entry point registers them.
  RegisterStandardDialogs();
  RegisterHelpViewer();
  // One copy at a time. A copy that is itself starting and holds the claim
  // for too long (stopped in the middle of it) counts as a running copy: the
  // start never waits on it for ever.
  if (HANDLE running = OpenMutexA(MUTEX_ALL_ACCESS, false, "AppMutex")) {
    CloseHandle(running);
    if (command.File && HandOver(*command.File)) return 0;
    ShowMessage(kAlreadyRunning);
    return 0;
  }
  if (GetLastError() == ERROR_TIMEOUT) {
    ShowMessage(kAlreadyRunning);
    return 0;
  }
  // Kept open for the life of the process. Two copies probing at the same
  // instant both get here; only the one that created the name goes on.
  HANDLE guard = CreateMutexA(nullptr, false, "AppMutex");
  if (guard && GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(guard);
    if (command.File && HandOver(*command.File)) return 0;
    ShowMessage(kAlreadyRunning);
    return 0;
  }
  if (!guard && GetLastError() == ERROR_TIMEOUT) {
    ShowMessage(kAlreadyRunning);
    return 0;
  }
  // Opened at once, so a second start that comes while this one is still
  // starting finds the mailbox.
  const std::vector<int> mailboxes = guard ? ListenMutexMailboxes("AppMutex") : std::vector<int>();
  // Without a place for the lock that no other user can reach, the editor
  // runs unguarded, and says so.
  if (!guard) ShowMessage(kUnguarded);
  try {
    Application->Initialize();
    Application->CreateForm(&Form1);
    AcceptHandOvers(mailboxes);
    // A file named on the command line is opened as Open opens the one
    // chosen in the dialog, once the window is on the screen.
    if (command.File) Application->Post([file = *command.File] { Form1->OpenFile(file); });
    Application->Run();
  } catch (const Exception& e) {
    Application->ShowException(e);
  }
  return 0;
}
