// Registry access: the class library's registry class TRegistry.
//
// Linux has no registry, so each root key is kept in a text file of its own,
// in the registry's export format:
//   $XDG_CONFIG_HOME/kavro/HKEY_CURRENT_USER.reg
//   $XDG_CONFIG_HOME/kavro/HKEY_LOCAL_MACHINE.reg
// ($XDG_CONFIG_HOME defaults to ~/.config; a relative value is ignored.)
// The file is UTF-8 with LF line ends:
//   REGEDIT4
//   <blank line>
//   [SOFTWARE\VAQ\KAVRO_E\UNIT1]
//   "Top"=dword:00000085
//   "Name"="text with \" and \\ escaped"
//   <blank line after each key>
// Key paths are written relative to the root. Keys and value names compare
// ignoring ASCII case and keep the case they were first written with. A key
// exists when it has a section or when a key below it has one (parents are
// implied, as on import). Values of other types (hex:, hex(N):) are kept as
// they are.
//
// The file is read afresh by each OpenKey; every write reads it again,
// changes the one value and replaces the whole file atomically (temporary
// file in the same directory, flushed to disk, renamed over it).
//
// Damage: a file that cannot be parsed (no REGEDIT4 first line, a line that
// is neither a key, a value, a comment nor blank, control bytes such as NUL,
// more than MaxRegistryFileSize bytes) counts as empty: no key opens without
// create and every read fails. The next write replaces it with a clean file
// that holds only what is written from then on. A single value whose data
// cannot be parsed (dword with more than 8 or non-hex digits, a string
// without its closing quote...) exists but has no valid type: reading it
// fails with the type error, and it is dropped when the file is next
// written. A file that exists but cannot be read (permissions) fails reads
// and writes alike, so that it is never replaced unseen.
#pragma once

#include <cstdint>
#include <memory>

#include "Exceptions.h"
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
  // (and canCreate is false), cannot be created, or the store is damaged.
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

  // The store's contents; defined where the file is read and written.
  struct Hive;
  struct Key;
  struct Value;

 private:
  void CheckRoot();
  const Value* Find(const String& name);
  void Write(const String& name, const Value& value);

  bool FOpen = false;
  HKEY FOpenRoot = HKEY_CURRENT_USER;
  String FCurrentPath;
  std::unique_ptr<Hive> FHive;  // the store as read by OpenKey or the last write
};
