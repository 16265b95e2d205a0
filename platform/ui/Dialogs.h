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
  // drive_c of each Wine prefix found (WinePrefixes), each under its name.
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
  // the prefixes and the places Qt's dialog keeps are looked up in a child
  // process (see Dialogs.cpp). The dialog shows once they have all answered
  // or after DialogFirstWaitMs, with what is known; a place that answers
  // later, within DialogPlaceWaitMs of the start, is added then; one that
  // has not answered by then is left out of this opening. A start folder
  // not reached in time gives way to the current folder (or the home), and
  // is not forgotten.
  bool Execute();

  // Where Execute starts (empty: the current folder), looked up here.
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

// A Wine or Proton prefix as the dialog's side panel shows it.
struct TWinePrefix {
  String Drive;  // its drive_c folder
  // What it is called there (UTF-8; a byte that is not shows as U+FFFD),
  // telling it apart and saying what it is: a Steam game's name from its
  // app manifest ("GAME（Steam）"; its id when it has none, "1234（Steam）"),
  // a Lutris or Bottles prefix by its folder ("game（Lutris）",
  // "Games（Bottles）"), a Wine prefix by its path, from the home when it
  // lies there ("~/.wine（Wine）"). Two of one name get their prefix's path
  // added ("GAME（Steam） ~/.steam/steam/steamapps/compatdata/1234").
  String Name;
  bool operator==(const TWinePrefix& o) const { return Drive == o.Drive && Name == o.Name; }
};

// The Wine prefixes in the known places under home, those the program's
// identity names (Identity.h). A bounded look: the known
// folders and one level of entries in each, never a search of the home; of
// a folder's entries the first MaxFolderEntries it gives are read, and
// only those are sorted. Sorted by drive, each once, at most
// MaxPrefixDrives. Looks at the file system where it is called.
std::vector<TWinePrefix> WinePrefixes(const String& home);
// Their drive_c folders.
std::vector<String> WinePrefixDrives(const String& home);
inline constexpr size_t MaxPrefixDrives = 32;
inline constexpr size_t MaxFolderEntries = 2048;

// The dialog's waits for its places (see TOpenDialog::Execute).
inline constexpr int DialogFirstWaitMs = 150;
inline constexpr int DialogPlaceWaitMs = 1000;

// Whether a name is one of the program's own files, as its identity
// describes them (Identity.h: the start and end of the name, either case);
// the type column shows the identity's description for them.
bool IsSaveName(const QString& name);

// Takes the place of the file dialog when set (a test's scripted user,
// DialogScript.h): true with dialog.FileName set when a file was chosen.
using TOpenDialogFunction = bool (*)(TOpenDialog& dialog);
extern TOpenDialogFunction OpenDialogFunction;

// Registers TOpenDialog with the layout tables; called at start-up, before
// the first form is built.
void RegisterStandardDialogs();
