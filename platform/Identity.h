// The program's identity (ours, no original): what the library needs to know
// of the program it runs, set once by the program's entry point before
// anything else, and read by every unit that names a file, a folder, a lock
// or a window after the program.
#pragma once

#include <vector>

#include "System.h"

// A known place of Wine prefixes, as the open dialog's side panel offers
// them (Dialogs.h): a prefix itself (Below empty and One true), or a folder
// whose entries are prefixes, each with Below appended. The kind says how a
// prefix found there is named.
enum class TPrefixKind { Wine, Steam, Lutris, Bottles };
struct TPrefixPlace {
  TPrefixKind Kind;
  String Folder;
  String Below;
  bool One = false;
};
// The places under a home (an absolute path, or empty without one), given
// the user's $WINEPREFIX (null when unset), in the order they are searched.
using TPrefixPlacesFunction = std::vector<TPrefixPlace> (*)(const String& home, const char* winePrefix);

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
  // Where the open dialog looks for prefixes; none when null.
  TPrefixPlacesFunction PrefixPlaces = nullptr;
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
