// A scripted stand-in for the user at dialogs, for tests. While a
// TDialogScript exists, message boxes, ShowMessage and the error display
// record what they would show and return the scripted answers without
// showing anything; the open dialog returns the scripted file name (or is
// cancelled); the help viewer records what it would open. It takes their
// place through the hooks of Forms.h, Dialogs.h and Help.h, and gives them
// back when destroyed.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "Dialogs.h"
#include "Forms.h"
#include "Help.h"
#include "SysUtils.h"

struct TShownDialog {
  String Text;
  String Caption;
  int Flags = 0;
};

struct THelpRequest {
  String File;
  int Context = 0;
};

class TDialogScript {
 public:
  TDialogScript();
  ~TDialogScript();
  TDialogScript(const TDialogScript&) = delete;
  TDialogScript& operator=(const TDialogScript&) = delete;

  // Queues the answer to the next message box (IDYES, IDNO, IDOK...), or
  // Escape pressed at it. With no answer queued a box gets its default
  // button. Both as the box shown would answer (MessageBoxButtons, WinUser.h).
  void Answer(int id) { FAnswers.push_back(id); }
  void PressEscape() { FAnswers.push_back(kEscape); }
  // Queues the outcome of the next open dialog: a chosen file, or cancel.
  void ChooseFile(const String& name) { FFiles.emplace_back(name); }
  void CancelDialog() { FFiles.emplace_back(std::nullopt); }

  // Runs while each message box is up, before it is answered, with the
  // message loop running as a shown box's own loop would: what the user or
  // the desktop does meanwhile (a drop, a second start).
  std::function<void(const TShownDialog& box)> WhileUp;

  std::vector<TShownDialog> Shown;  // every box, in order
  std::vector<THelpRequest> Help;   // every help viewer request
  int OpenDialogs = 0;              // open dialogs run

  int NextAnswer(int flags);
  std::optional<String> NextFile();
  void Record(const String& text, const String& caption, int flags);

  // Where records also go, one line each (for a whole program driven by
  // tests: see tests/support/ScriptedFromEnv.cpp).
  String LogFile;
  void Log(const String& line);

 private:
  static constexpr int kEscape = -1;
  std::deque<int> FAnswers;
  std::deque<std::optional<String>> FFiles;
  TDialogScript* FPrevious;
  // The hooks as they were before this script.
  TMessageBoxFunction FMessageBox;
  TOpenDialogFunction FOpenDialog;
  THelpRequestFunction FHelpRequest;
  TFormShownFunction FMainFormShown;
};
