// The class library's open dialog, on Qt's own file dialog (the same on every
// desktop; its name filter matches regardless of case).
#pragma once

#include "Component.h"
#include "SysUtils.h"

#include <QStringList>
#include <vector>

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
  // it), false when cancelled (FileName unchanged). The dialog starts in
  // InitialDir when set, else in the folder of the file chosen last (by
  // this program, in any run, while that folder exists), else in the
  // current folder. Its side panel lists, besides the usual places, the
  // drive_c of each Wine prefix found (WinePrefixDrives). It lists every
  // file of the folder that the filter lets through, whatever bytes its
  // name holds (each byte that is not UTF-8 shown as U+FFFD), each in a
  // row of its own; a row chosen gives exactly its file in FileName, and a
  // name typed that shows as two or more files gives none: the dialog says
  // so and stays open. Its texts are Qt's Japanese ones, its file type box
  // shows the descriptions alone.
  bool Execute();

  // Where Execute starts (empty: the current folder).
  String StartDir() const;

  // The filter in Qt's form: "description (mask mask)" per entry.
  static QStringList QtFilters(const String& filter);
};

// The folder of the file chosen last, as the dialog keeps it: the file
// OpenDialog.dir in the program's configuration folder (beside the placement
// store), holding the folder's path (bytes) and a newline. Empty when there
// is none or it is no longer a folder.
String RememberedDir();
// Keeps dir as the folder chosen last (best effort: a failure is silent).
void RememberDir(const String& dir);
// The memory file's path (empty without a home).
String RememberedDirFile();

// The drive_c folder of each Wine prefix in the known places under home:
// $WINEPREFIX, ~/.wine, Steam's compatdata/*/pfx (native and Flatpak),
// Lutris's ~/Games/*, Bottles' bottles/* (native and Flatpak). A bounded
// look: the known folders and one level of entries in each, never a
// search of the home. Sorted, each once, at most MaxPrefixDrives.
std::vector<String> WinePrefixDrives(const String& home);
inline constexpr size_t MaxPrefixDrives = 32;

// How the dialog describes a save of the game in its type column (the
// package's description of the type it declares for them), and whether a
// name is one: KAV*.SAV in either case.
inline constexpr const char* SaveFileType = "KAVRO のセーブデータ";
bool IsSaveName(const QString& name);

// Takes the place of the file dialog when set (a test's scripted user,
// DialogScript.h): true with dialog.FileName set when a file was chosen.
using TOpenDialogFunction = bool (*)(TOpenDialog& dialog);
extern TOpenDialogFunction OpenDialogFunction;

// Registers TOpenDialog with the layout tables; called at start-up, before
// the first form is built.
void RegisterStandardDialogs();
