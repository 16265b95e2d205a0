// The program's identity (ours, no original): what the library needs to know
// of the program it runs, set once by the program's entry point before
// anything else, and read by every unit that names a file, a folder, a lock
// or a window after the program.
#pragma once

#include "System.h"

struct TProgramIdentity {
  // The program's short name: the application's title and Qt's name for it,
  // the folders of its state (~/.local/state/<Name>) and of its settings
  // ($XDG_CONFIG_HOME/<Name>), its lock sockets ("<Name>-mutex/..."), its
  // window icons (:/icons/<Name>-<size>.png) and the infix of its temporary
  // files (".<target>.~<Name>.<random>").
  String Name;
  // The help file's name, found beside the executable.
  String HelpFile;
  // The first word of a help file's first line.
  String HelpMagic;
  // The program's own files as the open dialog's type column shows them:
  // their description (UTF-8), and how their names start and end (ASCII,
  // either case).
  String FileType;
  String FilePrefix;
  String FileSuffix;
  // The open dialog's look-up helper: an executable of this name beside the
  // program's own, which looks up what the dialog needs of the file system
  // (a folder, the folder chosen last, the program's own places of the side
  // panel, the names that are not UTF-8) where a share that does not answer
  // holds up nothing of the editor's (LookupHelper.h, LookupProtocol.h).
  String LookupHelper;
  // The file keeping the folder chosen last in the open dialog (empty: none
  // is kept; read by the helper), and keeping a new one there. None when
  // null.
  String (*DialogMemoryFile)() = nullptr;
  void (*RememberDialogDir)(const String& dir) = nullptr;
  // The folder of the earlier versions of the program's files (an absolute
  // path, empty for none; no file system is asked to name it), a place of
  // the open dialog's side panel under VersionsName while the program would
  // keep versions there (the look-up helper knows its rule).
  // In it and below it, the dialog also lists the names VersionFiles
  // matches (a wildcard, either case). None when null.
  String (*VersionsFolder)() = nullptr;
  String VersionsName = {};
  String VersionFiles = {};
};

// Sets the identity. Called once, first thing in main(); a program that
// reads the identity before ends at once with a message (the names it makes
// would otherwise be wrong, and a wrong lock name lets two copies run).
void SetProgramIdentity(TProgramIdentity identity);
const TProgramIdentity& ProgramIdentity();

// Told of the identity when it is set (filled by the application object,
// Forms, which takes its title from it).
using TProgramIdentitySetFunction = void (*)(const TProgramIdentity& identity);
extern TProgramIdentitySetFunction ProgramIdentitySet;
