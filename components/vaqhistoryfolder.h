// Which folders the save history (vaqhistory.h) uses, without Qt: the open
// dialog's look-up helper asks this too, so that the dialog offers the
// history as a place exactly where the history itself would use it.
//
// A folder of the history is opened without following a link and checked on
// the descriptor opened: a folder, the user's own, no write bit for group or
// others (read bits are the user's choice). The folders above the root are
// reached by their names, links followed: where the user's data lives is the
// user's own choice.
#pragma once

#include <sys/types.h>

#include "FileDescriptor.h"
#include "System.h"

// What a folder of the history was found to be.
enum class TVaqFolderFit { Ok, Missing, Link, NotOwn, Open, Unusable };

// Opens name below the folder parent (AT_FDCWD: name as a path) as a folder
// of the history for the user me; fit says what it is. The descriptor is
// open whenever the folder could be opened, fit Ok or not.
Fd OpenVaqHistoryFolder(int parent, const char* name, uid_t me, TVaqFolderFit& fit);

// The root's name as the history uses it: without its trailing slashes.
String VaqHistoryRootName(const String& root);

// The history root as it stands, nothing made: Missing when it or a folder
// above it is not there, Ok only where the history would keep versions in it.
Fd OpenVaqHistoryRoot(const String& root, uid_t me, TVaqFolderFit& fit);
