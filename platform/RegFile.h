// The registry's own storage: one root key as the text of a registry export
// file (REGEDIT4). This unit only reads and writes that text; Registry.cpp
// loads and replaces the files.
//
// The text is UTF-8 with LF line ends (CR LF and a UTF-8 BOM are read too):
//   REGEDIT4
//   <blank line>
//   [SOFTWARE\VAQ\KAVRO_E\UNIT1]
//   "Top"=dword:00000085
//   "Name"="text with \" and \\ escaped"
//   <blank line after each key>
// The first line that is not blank may also be "Windows Registry Editor
// Version 5.00" (kept as it is), or a key line when the header is missing; a
// text that starts with anything else is no store at all (NotAStore) and
// reads as empty.
// Key paths are relative to the root. Keys and value names compare ignoring
// ASCII case and keep the spelling they were first written with; a second
// section of a key adds to the first, a later value of a name overrides the
// earlier one. A key exists when it has a section or when a key below it has
// one (parents are implied, as on import). Values of other types (hex:,
// hex(N):, continued over lines ending in a backslash) are kept as they are.
// Blank lines and comments (";") are not kept.
//
// Lines that cannot be read are never lost: Format writes them back as they
// stood, in their place. They are a value line whose name cannot be read
// (an unknown escape, no closing quote, no "="), a line that is no value at
// all, a line before the first key, and a key line whose path cannot be read
// together with every line up to the next key line. A value whose name can be
// read but whose data cannot (a dword with more than 8 digits, a string
// without its closing quote or holding control bytes...) exists without a
// valid type and is kept as it stood too, until a new value of that name
// replaces it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "SysUtils.h"

class TRegFile {
 public:
  struct Value {
    enum Kind { Dword, Sz, Other, Damaged };
    Kind kind = Damaged;
    String name;
    int32_t dword = 0;
    // Sz: the string. Other: the data as it stands after "=". Damaged: the
    // value's line (or lines) as they stood in the file.
    String text;
  };

  // Time linear in the text.
  static TRegFile Parse(std::string_view text);
  // The text this file is written as; Parse(Format()) gives the same file.
  String Format() const;

  // The text did not look like a store at all (its first line is neither a
  // header nor a key): nothing of it was read.
  bool NotAStore() const { return FNotAStore; }

  // Paths as NormalizeKeyPath leaves them.
  bool KeyExists(std::string_view path) const;
  // nullptr when the key or the value is missing.
  const Value* Find(std::string_view path, std::string_view name) const;
  // Creates the key's section if it has none.
  void AddKey(const String& path);
  // Creates the key if needed and sets the value, which keeps the spelling of
  // an existing name. False, changing nothing, when the name or the text
  // holds bytes a line cannot carry (see CanHold), the kind is Damaged, or an
  // Other value's text is no byte list.
  bool SetValue(const String& path, Value value);

  // False for texts holding control bytes other than tab (DEL included).
  static bool CanHold(std::string_view text);
  // A key path: components separated by single backslashes, none empty; one
  // leading or trailing backslash is dropped. False when it is not valid.
  static bool NormalizeKeyPath(std::string_view in, String& out);

 private:
  struct Entry {
    bool raw = false;  // lines kept as they stood, in value.text
    Value value;
  };
  struct Section {
    String path;  // empty: a key line that cannot be read, and the lines under it
    std::vector<Entry> entries;
    bool Raw() const { return path.empty(); }
  };
  // Open-addressing hash indexes of the keys and of the values of all keys:
  // each slot holds the high half of the hash of a case-folded path or name
  // (the low half picks the slot) and where that key's section or that
  // value's entry lies. Texts are compared where they lie, so the indexes
  // hold no copies of them, and their slots stay small.
  static constexpr uint32_t kNone = UINT32_MAX;
  struct KeyRef {
    uint32_t tag = 0;
    uint32_t section = kNone;  // kNone: an empty slot
  };
  struct ValueRef {
    uint32_t tag = 0;
    uint32_t section = kNone;  // kNone: an empty slot
    uint32_t entry = 0;
  };
  template <class Ref>
  struct Index {
    std::vector<Ref> table;
    size_t count = 0;
  };
  // The slot of the key or value, or (insert) the empty slot that is to hold
  // it, its section still kNone; nullptr when it is missing and !insert.
  KeyRef* KeySlot(std::string_view path, bool insert);
  ValueRef* ValueSlot(uint32_t section, std::string_view name, bool insert);
  const KeyRef* KeySlot(std::string_view path) const;
  const ValueRef* ValueSlot(uint32_t section, std::string_view name) const;

  uint32_t KeySection(const String& path);
  void Put(uint32_t section, Value value);

  String FHeader = "REGEDIT4";
  bool FNotAStore = false;
  size_t FTextSize = 0;           // of the text parsed: about the size Format writes
  std::vector<String> FPreamble;  // lines between the header and the first key
  std::vector<Section> FSections;
  Index<KeyRef> FKeys;      // path -> section (never a raw one)
  Index<ValueRef> FValues;  // section and name -> entry (never a raw one)
};
