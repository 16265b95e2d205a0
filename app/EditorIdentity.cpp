#include "EditorIdentity.h"

#include "RememberedFolder.h"
#include "vaqhistory.h"

const TProgramIdentity& EditorIdentity() {
  // The saves' type is the package's description of the type it declares
  // for them. The Wine prefixes of the open dialog's side panel are the
  // look-up helper's (WinePrefixes.h).
  static const TProgramIdentity identity{.Name = "kavro",
                                         .HelpFile = "kavro.HLP",
                                         .HelpMagic = "KAVRO-HELP",
                                         .FileType = "KAVRO のセーブデータ",
                                         .FilePrefix = "kav",
                                         .FileSuffix = ".sav",
                                         .LookupHelper = "kavro-lookup",
                                         .DialogMemoryFile = RememberedDirFile,
                                         .RememberDialogDir = RememberDir,
                                         .VersionsFolder = VaqHistoryFolder,
                                         .VersionsName = "セーブの履歴",
                                         .VersionFiles = "[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] *.sav"};
  return identity;
}
