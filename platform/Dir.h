// The run time's path splitting, fnsplit. '/' separates directories; a path
// that begins with a letter and ':' has that as its drive. And the folder the
// program was started in, kept when it leaves it (ours).
#pragma once

#include "SysUtils.h"

enum : int {
  WILDCARDS = 0x01,  // the path holds '*' or '?'
  EXTENSION = 0x02,
  FILENAME = 0x04,
  DIRECTORY = 0x08,
  DRIVE = 0x10,
};

// Splits path into drive ("C:"), directory (with its trailing separator),
// base name and extension (with its dot); any output may be null. Returns the
// flags of the parts present.
int fnsplit(const String& path, String* drive, String* dir, String* name, String* ext);

// A program that stays in the folder it was started in is held by it: on a
// share that stops answering, every look-up made relative to it waits (Qt's
// file dialog makes one as it is built, on the window's thread, whatever
// folder it is to show). LeaveStartFolder keeps that folder's path, as bytes
// (getcwd asks no file system), and moves to the root; false, and nothing
// changed, where the path cannot be had (a folder removed meanwhile).
bool LeaveStartFolder();
// The folder the program was started in: the one kept, else the current one;
// empty where neither can be had.
String StartFolder();
// name as it is meant from the start folder: a relative one made absolute
// against it, by its bytes (as the kernel would resolve it there).
String FromStartFolder(const String& name);
