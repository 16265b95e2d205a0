// The program's entry: the command line, one copy at a time, then the editor
// window until it closes.
#include <getopt.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "Dialogs.h"
#include "Dir.h"
#include "EditorIdentity.h"
#include "Forms.h"
#include "Help.h"
#include "SingleInstance.h"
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
    "そのファイルは起動しているほうで開かれます。\n"
    "\n"
    "書き込むたびに、書き換える前のセーブデータを .BAK とセーブの履歴に残します。\n"
    "履歴のフォルダー: $XDG_DATA_HOME/kavro/history/\n"
    "（XDG_DATA_HOME が設定されていなければ ~/.local/share/kavro/history/）\n";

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
// The name of the mutex that says a copy runs.
const char* const kMutexName = "AppMutex";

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

// GNU style, through getopt_long with our own messages: options are taken
// in order wherever they stand (a long option may be shortened while it
// stays unambiguous), "--" ends them, and the rest are operands, of which
// there may be one. In order whatever POSIXLY_CORRECT says (the leading '-'
// of the option string hands each operand back as it comes).
TCommandLine ParseCommandLine(int argc, char** argv) {
  const String prog = ProgramName(argc, argv);
  enum { kHelpOption = 1000, kVersionOption };
  static const option kOptions[] = {
      {"help", no_argument, nullptr, kHelpOption},
      {"version", no_argument, nullptr, kVersionOption},
      {nullptr, 0, nullptr, 0},
  };
  std::vector<String> operands;
  TCommandLine result;
  opterr = 0;
  optind = 0;  // getopt starts over
  for (;;) {
    const int got = getopt_long(argc, argv, "-", kOptions, nullptr);
    if (got == -1) break;
    if (got == 1) {
      operands.push_back(optarg);
      continue;
    }
    if (got == kHelpOption || got == kVersionOption) {
      result.Exit = Answer(got == kHelpOption ? kHelp : kVersion, prog);
      return result;
    }
    // An option that is not ours: the argument it stood in, which getopt has
    // passed unless more letters follow in it.
    const char* before = optind > 1 ? argv[optind - 1] : "";
    const String arg = before[0] == '-' && before[1] != '\0' ? before : argv[optind];
    if (optopt == kHelpOption || optopt == kVersionOption) {
      result.Exit =
          Usage(prog, "オプション '--" + String(kOptions[optopt - kHelpOption].name) + "' は引数を取りません");
      return result;
    }
    const size_t eq = arg.rfind("--", 0) == 0 ? arg.find('=') : String::npos;
    result.Exit = Usage(prog, "不明なオプション '" + arg.substr(0, eq) + "' です");
    return result;
  }
  for (int i = optind; i < argc; ++i) operands.push_back(argv[i]);
  if (operands.size() > 1) {
    result.Exit = Usage(prog, "ファイルは一つしか指定できません（余分な引数 '" + operands[1] + "'）");
    return result;
  }
  if (!operands.empty()) result.File = FromStartFolder(operands[0]);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  SetProgramIdentity(EditorIdentity());
  // Answered before anything else, without a window and without asking
  // whether another copy runs.
  const TCommandLine command = ParseCommandLine(argc, argv);
  if (command.Exit) return *command.Exit;
  // Held by nothing of the folder it was started in, which may be on a
  // share that stops answering: the file named is absolute by now, and the
  // open dialog asks StartFolder for it.
  LeaveStartFolder();

  // What the units' initialisation would do: a static library keeps no
  // self-registering objects, so the entry point registers them.
  RegisterStandardDialogs();
  RegisterHelpViewer();
  // One copy at a time: a second start hands its file over, showing nothing,
  // or brings the running copy to the front and says that a copy runs (the
  // running copy comes forward for a file it does not take too).
  switch (ClaimSingleInstance(kMutexName)) {
    case TInstanceClaim::Running:
      if (command.File) {
        if (HandOverToRunningCopy(kMutexName, *command.File)) return 0;
      } else {
        BringRunningCopyForward(kMutexName);
      }
      ShowMessage(kAlreadyRunning);
      return 0;
    case TInstanceClaim::Stuck: ShowMessage(kAlreadyRunning); return 0;
    case TInstanceClaim::Unguarded: ShowMessage(kUnguarded); break;
    case TInstanceClaim::First: break;
  }
  try {
    Application->Initialize();
    Application->CreateForm(&Form1);
    // A handed-over file is taken as a dropped one; a second start without
    // one brings the window to the front.
    TakeHandOvers([](const String& path, const String& token) {
      bool taken = false;
      Dispatch([&] {
        if (!Form1) return;
        if (!path.empty()) {
          taken = Form1->TakeHandedOverFile(path, token);
          return;
        }
        Form1->BringToFront(token);
        taken = true;
      });
      return taken;
    });
    // A file named on the command line is opened as Open opens the one
    // chosen in the dialog, once the window is on the screen.
    if (command.File) Form1->TakeFileFromOutside(*command.File);
    Application->Run();
  } catch (const Exception& e) {
    Application->ShowException(e);
  }
  // Everything is saved and the window is gone. A thread stuck on a share
  // that does not answer would keep the process, and its lock, alive when
  // it ends: the lock goes first, then the process without waiting on its
  // threads, holding nothing a new start needs.
  if (DialogThreadsMayBeStuck()) {
    ReleaseSingleInstance();
    std::fflush(stdout);
    std::fflush(stderr);
    ::close_range(3, ~0U, 0);
    ::_exit(0);
  }
  return 0;
}
