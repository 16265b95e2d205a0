#include "vaqbkup.h"

#include <sys/stat.h>

#include "Dir.h"
#include "Files.h"

namespace {

// The name an operation uses. A name is trimmed of its leading and trailing
// blanks, so that one typed with a stray blank still means its file; but
// where the name as given names a file, its blanks are part of that file's
// name and it is used as given: trimmed, it would name another file, or none.
String InUse(const String& name) {
  String trimmed = Trim(name);
  if (trimmed == name || trimmed.empty()) return trimmed;
  struct stat st {};
  return ::lstat(name.c_str(), &st) == 0 ? name : trimmed;
}

}  // namespace

TVaqBackUpFile::TVaqBackUpFile(TComponent* AOwner) : TComponent(AOwner) {}

String TVaqBackUpFile::MakeBackUpFileName(const String& path) {
  String drive, dir, name;
  const int flags = fnsplit(path, &drive, &dir, &name, nullptr);
  struct stat st {};
  if ((flags & WILDCARDS) && ::lstat(path.c_str(), &st) != 0) {
    ErrMsg = "ファイル名にワイルドカードが含まれています。";
    return "";
  }
  String result;
  if (flags & DRIVE) result += drive;
  if (flags & DIRECTORY) result += dir;
  if (flags & FILENAME) result += name;
  if (result.empty()) result = "~VAQBKUP";
  return result + ".BAK";
}

bool TVaqBackUpFile::BackUp() {
  const String org = InUse(OrgFileName);
  if (org.empty()) {
    ErrMsg = "バックアップ対象のファイル名が指定されていません。";
    return false;
  }
  String backUp;
  if (Trim(BackUpFileName).empty()) {
    backUp = MakeBackUpFileName(org);
    if (backUp.empty()) {
      BackUpFileName = "";
      return false;
    }
    // "KAV01.SAV " would be backed up to KAV01.BAK, the backup of KAV01.SAV
    // where that is another file: its trailing blanks go on the backup's
    // name too ("KAV01.BAK "). (Leading blanks stay in the name anyway.)
    const String trimmed = Trim(org);
    struct stat self {
    }, other{};
    if (trimmed != org && backUp == MakeBackUpFileName(trimmed) && ::stat(org.c_str(), &self) == 0 &&
        ::stat(trimmed.c_str(), &other) == 0 && (self.st_dev != other.st_dev || self.st_ino != other.st_ino))
      backUp += org.substr(org.find(trimmed) + trimmed.size());
    BackUpFileName = backUp;
  } else {
    backUp = InUse(BackUpFileName);
  }
  const bool copied = CopyFileToBackUp(org.c_str(), backUp.c_str(), &OrgStamp);
  if (!copied) ErrMsg = "バックアップ処理でエラーが発生しました。";
  return copied;
}

bool TVaqBackUpFile::Restore() {
  const String org = InUse(OrgFileName);
  if (org.empty()) {
    ErrMsg = "復元先のファイル名が指定されていません。";
    return false;
  }
  const String backUp = InUse(BackUpFileName);
  if (backUp.empty()) {
    ErrMsg = "復元もとのファイル名が指定されていません。";
    return false;
  }
  const bool copied = CopyFileA(backUp.c_str(), org.c_str(), false);
  if (!copied) ErrMsg = "復元処理でエラーが発生しました。";
  return copied;
}

bool TVaqBackUpFile::DeleteBackUp() {
  const String backUp = InUse(BackUpFileName);
  if (backUp.empty()) {
    ErrMsg = "削除するファイル名が指定されていません。";
    return false;
  }
  DeleteFileA(backUp.c_str());
  return true;
}
