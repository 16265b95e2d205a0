#include "vaqbkup.h"

#include "Dir.h"
#include "Files.h"

TVaqBackUpFile::TVaqBackUpFile(TComponent* AOwner) : TComponent(AOwner) {}

String TVaqBackUpFile::MakeBackUpFileName(const String& path) {
  String drive, dir, name;
  const int flags = fnsplit(path, &drive, &dir, &name, nullptr);
  if (flags & WILDCARDS) {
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
  const String org = Trim(OrgFileName);
  if (org.empty()) {
    ErrMsg = "バックアップ対象のファイル名が指定されていません。";
    return false;
  }
  if (Trim(BackUpFileName).empty()) {
    BackUpFileName = MakeBackUpFileName(org);
    if (Trim(BackUpFileName).empty()) return false;
  }
  const bool copied = CopyFileToBackUp(org.c_str(), Trim(BackUpFileName).c_str());
  if (!copied) ErrMsg = "バックアップ処理でエラーが発生しました。";
  return copied;
}

bool TVaqBackUpFile::Restore() {
  const String org = Trim(OrgFileName);
  if (org.empty()) {
    ErrMsg = "復元先のファイル名が指定されていません。";
    return false;
  }
  const String backUp = Trim(BackUpFileName);
  if (backUp.empty()) {
    ErrMsg = "復元もとのファイル名が指定されていません。";
    return false;
  }
  const bool copied = CopyFileA(backUp.c_str(), org.c_str(), false);
  if (!copied) ErrMsg = "復元処理でエラーが発生しました。";
  return copied;
}

bool TVaqBackUpFile::DeleteBackUp() {
  const String backUp = Trim(BackUpFileName);
  if (backUp.empty()) {
    ErrMsg = "削除するファイル名が指定されていません。";
    return false;
  }
  DeleteFileA(backUp.c_str());
  return true;
}
