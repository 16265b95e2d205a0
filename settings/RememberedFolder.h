// The folder of the file chosen last in the open dialog, kept beside the
// placement store: the file OpenDialog.dir in the program's configuration
// folder, holding the folder's path (bytes) and a newline. The dialog reads
// it through its look-up helper (the folder may lie on a share that does not
// answer); it reaches these through the program's identity (Identity.h).
#pragma once

#include "System.h"

// The memory file's path (empty without a home).
String RememberedDirFile();
// The folder a memory file names, when that is a folder now; empty when
// there is none, the file is no plain file of one line, or the path is not
// absolute. Reads the file system where it is called.
String ReadRememberedDir(const String& file);
// ReadRememberedDir of the program's memory file.
String RememberedDir();
// Keeps dir as the folder chosen last (best effort: a failure is silent).
void RememberDir(const String& dir);
