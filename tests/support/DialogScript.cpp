/*
 * Puts scripted answers in place of the user at dialogs. Each hook function works through the
 * innermost live script: it logs the call and takes any answer or file name from that script's
 * queues. Scripts nest as a stack linked through FPrevious, so they must be destroyed in the
 * reverse order of their creation.
 */
#include "DialogScript.h"

#include <QEventLoop>
#include <QTimer>
#include <cstdio>

namespace {

// The innermost script; constant-initialised, so a script may be created
// before main().
TDialogScript* current = nullptr;

int ScriptedMessageBox(const String& text, const String& caption, int flags) {
  current->Record(text, caption, flags);
  if (current->WhileUp) {
    TDialogScript* script = current;
    // A copy, because a box opened from WhileUp appends to Shown and may move its elements.
    const TShownDialog box = script->Shown.back();
    QEventLoop loop;
    // The zero timer fires only once loop.exec() runs; a quit() before that would be lost.
    QTimer::singleShot(0, &loop, [&] {
      script->WhileUp(box);
      loop.quit();
    });
    loop.exec();
  }
  // Asked after WhileUp has ended, so a box opened meanwhile takes the earlier queued answer.
  return current->NextAnswer(flags);
}

bool ScriptedOpenDialog(TOpenDialog& dialog) {
  auto chosen = current->NextFile();
  current->Log("open\t" + (chosen ? *chosen : String("<cancel>")));
  if (!chosen) return false;
  dialog.FileName = *chosen;
  return true;
}

bool ScriptedHelpRequest(const String& file, int context) {
  current->Help.push_back({file, context});
  current->Log("help\t" + file + "\t" + IntToStr(context));
  return true;
}

void ScriptedMainFormShown(TForm* form) { current->Log("window\t" + form->Caption()); }

}  // namespace

TDialogScript::TDialogScript()
    : FPrevious(current),
      FMessageBox(MessageBoxFunction),
      FOpenDialog(OpenDialogFunction),
      FHelpRequest(HelpRequestFunction),
      FMainFormShown(MainFormShownFunction) {
  current = this;
  MessageBoxFunction = ScriptedMessageBox;
  OpenDialogFunction = ScriptedOpenDialog;
  HelpRequestFunction = ScriptedHelpRequest;
  MainFormShownFunction = ScriptedMainFormShown;
}

TDialogScript::~TDialogScript() {
  current = FPrevious;
  MessageBoxFunction = FMessageBox;
  OpenDialogFunction = FOpenDialog;
  HelpRequestFunction = FHelpRequest;
  MainFormShownFunction = FMainFormShown;
}

// A queued id is returned without checking that flags offers such a button; only Escape and an
// empty queue are resolved from flags.
int TDialogScript::NextAnswer(int flags) {
  int id = 0;  // no answer queued
  if (!FAnswers.empty()) {
    id = FAnswers.front();
    FAnswers.pop_front();
    if (id != kEscape) return id;
  }
  const TMessageBoxButtons kind = MessageBoxButtons(flags);
  return id == kEscape ? kind.Escape : kind.Default;
}

// An empty queue and a queued cancel both give nullopt, and both count in OpenDialogs.
std::optional<String> TDialogScript::NextFile() {
  ++OpenDialogs;
  if (FFiles.empty()) return std::nullopt;
  auto f = FFiles.front();
  FFiles.pop_front();
  return f;
}

void TDialogScript::Record(const String& text, const String& caption, int flags) {
  Shown.push_back({text, caption, flags});
  Log("box\t" + caption + "\t" + text + "\t" + IntToStr(flags));
}

void TDialogScript::Log(const String& line) {
  if (LogFile.empty()) return;
  // Reopened for each line, so lines already written survive if the program dies; if opening
  // fails, the line is dropped.
  if (FILE* f = std::fopen(LogFile.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}
