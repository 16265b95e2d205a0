// TVaqBackUpFile: copies a file to its backup file before it is overwritten,
// copies the backup back, or deletes it. The backup name, when none is given,
// is the file's own with its extension replaced by ".BAK".
//
// No error leaves the component: operations return false and put a message in
// ErrMsg, which successful operations leave unchanged. Names are trimmed of
// leading and trailing blanks before use, except a name that, as given,
// names a file: its blanks are its own, and trimming would name another
// file. Where such a name's derived backup would be the trimmed name's own
// (KAV01.BAK for "KAV01.SAV " beside another KAV01.SAV), it keeps the
// trailing blanks too ("KAV01.BAK "), so a blank never makes the component
// touch another file. The properties keep what was assigned,
// except that BackUp stores a derived name in BackUpFileName.
//
// Copies are made whole or not at all (see CopyFileA): a copy onto the file
// itself, by any path, or onto a read-only file fails and changes nothing.
// A backup is writable by its owner whatever the original's mode
// (CopyFileToBackUp), so a read-only original does not block the next one.
// The backup's name is never followed: a backup that is a symbolic link is
// replaced, the link itself. BackUp copies only the file of OrgStamp, in
// that state, when it is set (see CopyFileToBackUp), and its copy is
// faithful: a file that changes while it is copied is copied again.
//
// A name with '*' or '?' is a pattern to the original platform and has no
// backup; here those are ordinary characters of a name, so the refusal is
// kept only for a name that names nothing.
#pragma once

#include "Component.h"
#include "Files.h"

class TVaqBackUpFile : public TComponent {
 public:
  explicit TVaqBackUpFile(TComponent* AOwner);

  bool BackUp();
  bool Restore();
  bool DeleteBackUp();
  String MakeBackUpFileName(const String& path);

  String OrgFileName;
  String BackUpFileName;
  String ErrMsg;
  TFileStamp OrgStamp;
};
