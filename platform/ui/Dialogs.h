// The class library's open dialog, on Qt's own file dialog (the same on every
// desktop; its name filter matches regardless of case).
#pragma once

#include "Component.h"
#include "SysUtils.h"

#include <QStringList>

enum TOpenOption { ofFileMustExist = 0x1 };

class TFileDialog;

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
  // it), false when cancelled (FileName unchanged). The dialog starts in
  // InitialDir when set, else in the folder of the file chosen last (by
  // this program, in any run, while that folder exists: kept where the
  // program's identity says), else in the current folder. Its side panel
  // lists, besides the usual places, the program's own (the drive_c of each
  // Wine prefix found, each under its name), which its look-up helper
  // knows.
  // Its texts are Qt's Japanese ones, its file type box shows the
  // descriptions alone.
  // It lists every file of the folder that the filter lets through,
  // whatever bytes its name holds (each byte that is not UTF-8 shown as
  // U+FFFD), each in a row of its own; a row chosen gives exactly its file
  // in FileName, and a name typed that shows as two or more files gives
  // none: the dialog says so and stays open.
  //
  // Nothing the dialog needs before it shows is looked up on the window's
  // thread, where a mount that answers slowly or not at all (a network
  // share whose server has gone) would freeze the window: the start folder,
  // the program's places and the places Qt's dialog keeps are looked up by
  // the program's look-up helper, a process of its own (LookupHelper.h),
  // and so are the names that are not UTF-8 of the folder shown. The dialog
  // shows once they have all answered
  // or after DialogFirstWaitMs, with what is known; a place that answers
  // later, within DialogPlaceWaitMs of the start, is added then; one that
  // has not answered by then is left out of this opening (and the helper
  // ended). A start folder not reached in time gives way to the current
  // folder (or the home), waited for up to DialogPlaceWaitMs, and is not
  // forgotten; the root only where neither can be shown.
  bool Execute();

  // The filter in Qt's form: "description (mask mask)" per entry.
  static QStringList QtFilters(const String& filter);

 private:
  // The dialog set up as the properties say.
  void Prepare(TFileDialog& dialog) const;
  // The file chosen in it into FileName, its folder kept; false when none.
  bool Take(const TFileDialog& dialog);
};

// The dialog's waits for its places (see TOpenDialog::Execute).
inline constexpr int DialogFirstWaitMs = 150;
inline constexpr int DialogPlaceWaitMs = 1000;

// Takes the place of the file dialog when set (a test's scripted user,
// DialogScript.h): true with dialog.FileName set when a file was chosen.
using TOpenDialogFunction = bool (*)(TOpenDialog& dialog);
extern TOpenDialogFunction OpenDialogFunction;

// Whether a dialog has been kept, hidden, because a thread of Qt's may be
// stuck in it on a share that does not answer (TFileDialog::Dispose): the
// process may then not be able to end, and is left without waiting for it.
bool DialogThreadsMayBeStuck();

// Registers TOpenDialog with the layout tables; called at start-up, before
// the first form is built.
void RegisterStandardDialogs();
