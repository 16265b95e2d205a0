// Which file a name stands for, and what is known of it (ours, no original):
// the way from a name to the file the file functions (Files.h) read or
// replace, links followed only by the kernel's own rule for them; a path's
// folder and last part; and a file's stamp, by which a write replaces only
// the file that was read.
#pragma once

#include <sys/stat.h>

#include "System.h"

// What is known of a file that was read: which file it is (device, inode)
// and its state then (size, modification and change time). Empty (valid
// false) when nothing is known: then nothing is checked against it.
struct TFileStamp {
  bool valid = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  struct timespec mtime {};
  struct timespec ctime {};
};

TFileStamp FileStampOf(const struct stat& st);
// Both empty, or both the same file in the same state.
bool SameStamp(const TFileStamp& a, const TFileStamp& b);

// The stamp of the file that fileName names for a write, links followed as
// ReplaceFileContent follows them; empty when it names no file, a file that
// is not a regular one, or a link that is not followed.
TFileStamp CurrentFileStamp(const String& fileName);

// The folder a path's last part lies in ("." for a bare name, "/" for one
// right below the root) and that part, as bytes.
void SplitPath(const String& path, String& dir, String& base);

// The file a name stands for once symbolic links are followed.
struct TFileTarget {
  String path;
  String dir;
  String base;
  bool exists = false;
  struct stat st {};
};

// False (errno set) when the name cannot stand for a file that could be
// written: empty, ending in '/', a loop of links, a path through something
// that is no directory, a link the user may not follow (MayFollow). Without
// follow, a link is the target itself.
bool ResolveTarget(const String& name, TFileTarget& t, bool follow = true);
