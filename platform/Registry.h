// Registry access: the class library's registry class TRegistry.
//
// Linux has no registry, so each root key is kept in a text file of its own,
// in the registry's export format (RegFile.h):
//   $XDG_CONFIG_HOME/<program>/HKEY_CURRENT_USER.reg
//   $XDG_CONFIG_HOME/<program>/HKEY_LOCAL_MACHINE.reg
// ($XDG_CONFIG_HOME defaults to ~/.config; a relative value is ignored; the
// program named by its identity, Identity.h.)
//
// OpenKey reads the file; reads are answered from what it read. Each write
// (or, between BeginUpdate and EndUpdate, each update) changes its values and
// replaces the whole file atomically (ReplaceFileContent), holding an
// advisory lock (flock) on the store's directory (StoreLock.h) from the
// check to the replacement; a change that leaves the file's content as it
// was replaces nothing, and one that fails leaves the file and what the
// accessor read as they were. The file is read again only when another accessor or process
// has changed it since this one read or wrote it, so two writers never lose
// each other's values, and an accessor reads the file once however many
// values it writes.
//
// Damage: lines the file format cannot read are kept as they stood and the
// good keys and values around them are read and kept (RegFile.h). A value
// whose data cannot be read exists but has no valid type: reading it fails
// with the type error. A file that is no store at all (its first line is
// neither the header nor a key, or it holds more than MaxRegistryFileSize
// bytes) counts as empty: no key opens without create and every read fails;
// before the first write replaces it, it is kept beside the new one as
// "<file>.damaged-YYYYMMDD-HHMMSS" (local time; "-2", "-3"... when that name
// is taken), and if it cannot be kept it is not replaced. A file that exists
// but cannot be read (permissions, not a regular file) fails reads and
// writes alike, so that it is never replaced unseen.
//
// Links: a store reached through a symbolic link (a dotfile manager's) is
// read and written through it, and the link stays. A link that leads to no
// store (to nothing, to a folder, to a file that is no store) counts as a
// file that is no store; what it leads to is never written, renamed or
// copied: before the first write the link itself is moved aside under the
// dated name above, and the store is made anew in its place.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "Exceptions.h"
#include "RegFile.h"
#include "SysUtils.h"
#include "WinReg.h"

namespace ErrorText {
// A value that is missing, or read with no key open.
inline constexpr const char* RegGetDataFailed = "'%s' のデータの取得に失敗しました";
// A value whose type is not the one asked for.
inline constexpr const char* RegInvalidType = "'%s' のデータ型が不正です";
// A value that cannot be written.
inline constexpr const char* RegSetDataFailed = "'%s' の設定に失敗しました";
}  // namespace ErrorText

class ERegistryException : public Exception {
 public:
  using Exception::Exception;
};

// Files bigger than this are treated as damaged.
inline constexpr int64_t MaxRegistryFileSize = 1 << 20;

// The file that holds the root key's store ("" when no home is known).
String RegistryFileName(HKEY root);

class TRegistry {
 public:
  TRegistry();
  ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  // Changing it closes the open key (checked at the next call).
  HKEY RootKey = HKEY_CURRENT_USER;

  // A key with a leading backslash, or any key while none is open, is taken
  // from the root; without one, from the open key. Creating a key creates its
  // missing parents and stores it at once. False when the key does not exist
  // (and canCreate is false), cannot be created, or the file cannot be read.
  bool OpenKey(const String& key, bool canCreate);
  void CloseKey();
  // The open key's path from the root, "" when none is open.
  String CurrentPath();

  bool ValueExists(const String& name);
  // Raises ERegistryException when no key is open, the value is missing or
  // it is not a REG_DWORD.
  int32_t ReadInteger(const String& name);
  // "" when no key is open or the value is missing (as the class library
  // does); raises ERegistryException when the value is not a string.
  String ReadString(const String& name);
  // Raise ERegistryException "'name' の設定に失敗しました" when no key is
  // open or the store cannot be written. Names and strings holding control
  // characters other than tab cannot be stored in the file and fail too.
  void WriteInteger(const String& name, int32_t value);
  void WriteString(const String& name, const String& value);

  // Gathers the writes that follow, and the keys OpenKey creates, into one
  // replacement of the file, made by EndUpdate (ours: the class library
  // writes each value at once). Reads in between see them. EndUpdate raises
  // "'name' の設定に失敗しました", naming the first value gathered, when the
  // store cannot be written; then none of them is. Gathered or not, a write
  // that leaves what the file holds as it was replaces nothing.
  void BeginUpdate();
  void EndUpdate();

  // The root key's file as this accessor last read or wrote it.
  struct Store;
  // A change gathered between BeginUpdate and EndUpdate.
  struct Pending {
    HKEY root;
    String path;
    bool setValue;  // else: create the key
    TRegFile::Value value;
  };

 private:
  void CheckRoot();
  const TRegFile::Value* Find(const String& name);
  bool PendingKeyExists(const String& path) const;
  void Write(const TRegFile::Value& value);

  bool FOpen = false;
  HKEY FOpenRoot = HKEY_CURRENT_USER;
  String FCurrentPath;
  std::unique_ptr<Store> FStore;
  bool FUpdating = false;
  std::vector<Pending> FPending;
  std::vector<std::pair<HKEY, std::unique_ptr<Store>>> FUpdateStores;  // read by keys closed in the update
};
