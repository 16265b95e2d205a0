// The run time's path splitting, fnsplit. '/' separates directories; a path
// that begins with a letter and ':' has that as its drive.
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
