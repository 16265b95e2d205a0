// The class library's open dialog, on Qt's own file dialog (the same on every
// desktop; its name filter matches regardless of case).
#pragma once

#include "Component.h"
#include "SysUtils.h"

#include <QStringList>

enum TOpenOption { ofFileMustExist = 0x1 };

class TOpenDialog : public TComponent {
 public:
  explicit TOpenDialog(TComponent* AOwner) : TComponent(AOwner) {}

  // "description|mask|description|mask...", masks separated by ';'.
  String Filter;
  int FilterIndex = 1;
  String FileName;
  String InitialDir;
  String Title;

  // Shows the dialog modally; true when a file was chosen (FileName holds
  // it), false when cancelled (FileName unchanged).
  bool Execute();

  // The filter in Qt's form: "description (mask mask)" per entry.
  static QStringList QtFilters(const String& filter);
};

// Takes the place of the file dialog when set (a test's scripted user,
// DialogScript.h): true with dialog.FileName set when a file was chosen.
using TOpenDialogFunction = bool (*)(TOpenDialog& dialog);
extern TOpenDialogFunction OpenDialogFunction;

// Registers TOpenDialog with the layout tables; called at start-up, before
// the first form is built.
void RegisterStandardDialogs();
