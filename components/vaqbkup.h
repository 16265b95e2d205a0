// TVaqBackUpFile: copies a file to its backup file before it is overwritten,
// copies the backup back, or deletes it. The backup name, when none is given,
// is the file's own with its extension replaced by ".BAK".
//
// No error leaves the component: operations return false and put a message in
// ErrMsg, which successful operations leave unchanged. Names are trimmed of
// leading and trailing blanks before use; the properties keep what was
// assigned, except that BackUp stores a derived name in BackUpFileName.
//
// Copies are made whole or not at all (see CopyFileA): a copy onto the file
// itself, by any path, or onto a read-only file fails and changes nothing.
#pragma once

#include "Component.h"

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
};
