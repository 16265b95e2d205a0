// The registry's own storage: one root key as the text of a registry export
// file (REGEDIT4). This unit only reads and writes that text; Registry.cpp
// loads and replaces the files.
//
// The text is UTF-8, its lines ending in LF or CR LF (a UTF-8 BOM is read too):
//   REGEDIT4
//   <blank line>
//   [SOFTWARE\VAQ\KAVRO_E\UNIT1]
//   "Top"=dword:00000085
//   "Name"="text with \" and \\ escaped"
//   <blank line after each key>
// The first line that is not blank may also be "Windows Registry Editor
// Version 5.00", or a key line when the header is missing; a text that starts
// with anything else is no store at all (NotAStore) and reads as empty.
//
// What is read, as the usual readers of such files read it:
// - Key paths are relative to the root. Keys and value names compare ignoring
//   ASCII case and keep the spelling they were first written with; a second
//   section of a key adds to the first. A key exists when it has a section or
//   when a key below it has one (parents are implied, as on import).
// - A value's data may be followed by blanks and a ";" comment
//   ("Top"=dword:78 ;moved by hand reads as 0x78); a "#" after the data is no
//   comment, and such a line cannot be read. A dword has one to eight hex
//   digits. Values of other types (hex:, hex(N):) go on over lines ending in
//   a backslash, up to a line that ends none; blank and ";" lines inside are
//   skipped, a key line ends them.
// - Of several lines for one name, the last that can be read holds the value;
//   a line whose data cannot be read neither hides nor destroys it. A name
//   with no readable line at all exists without a valid type (Damaged).
// - Lines starting with ";" or "#" are comments. Deletion lines ("[-KEY]",
//   "name"=-) delete nothing here and are never read as keys or values; lines
//   after a "[-KEY]" line, or after a key line whose path cannot be read,
//   belong to no key and are not read either, up to the next key line.
//
// What is written: the text as it stood, every line byte for byte in its
// place (comments, blank lines, deletion lines, lines that cannot be read,
// line ends), except the lines of the values set since it was read. A value
// set where its name has a line is written over that line (over the readable
// one, else the last one), keeping the line's indentation and comment; a new
// value goes after the last line of its key's last section that is neither
// blank nor a comment; a new key goes at the end. New lines end as the
// text's first line does. A text without a header is given "REGEDIT4".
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
    // Sz: the string. Other: the data as it stands after "=", its lines
    // joined. Damaged: the value's line (or lines) as they stood in the file.
    String text;
  };

  // Time linear in the text.
  static TRegFile Parse(std::string_view text);
  // The text this file is written as; Parse(Format()) gives the same file,
  // and Format() of a file read and left alone is the text read (with the
  // header added when it had none).
  String Format() const;

  // The text did not look like a store at all (its first line is neither a
  // header nor a key): nothing of it was read.
  bool NotAStore() const { return FNotAStore; }

  // Paths as NormalizeKeyPath leaves them.
  bool KeyExists(std::string_view path) const;
  // nullptr when the key or the value is missing.
  const Value* Find(std::string_view path, std::string_view name) const;
  // Creates the key if it has no section.
  void AddKey(const String& path);
  // Creates the key if needed and sets the value, which keeps the spelling of
  // an existing name. False, changing nothing, when the name or the text
  // holds bytes a line cannot carry (see CanHold), the kind is Damaged, or an
  // Other value's text is no byte list.
  bool SetValue(const String& path, Value value);
  // Whether two values hold the same type and data (names aside).
  static bool SameData(const Value& a, const Value& b);

  // False for texts holding control bytes other than tab (DEL included).
  static bool CanHold(std::string_view text);
  // A key path: components separated by single backslashes, none empty, not
  // starting with "-" (a key line "[-path]" is a deletion); one leading or
  // trailing backslash is dropped. False when it is not valid.
  static bool NormalizeKeyPath(std::string_view in, String& out);

 private:
  static constexpr uint32_t kNone = UINT32_MAX;

  // One line of the text, or a value's line with its continuation lines.
  struct Item {
    String text;                   // as it stood, line ends included
    uint32_t value = kNone;        // the value read from it (FValueRecs)
    uint32_t newValuesOf = kNone;  // the key whose new values follow it
    bool openEnd = false;          // a continuation still open when a key line or the end came
  };
  struct ValueRec {
    Value value;
    uint32_t key = kNone;
    uint32_t item = kNone;   // kNone: a value set since, with no line yet
    bool rewritten = false;  // set since: written from `value`
    String indent, comment;  // around the data of a one-line value
  };
  struct Key {
    String path;
    uint32_t insertAfter = kNone;  // kNone: a key set since, with no section yet
    std::vector<uint32_t> added;   // values set since that have no line
  };

  // Open-addressing hash indexes of the keys and of the values of all keys:
  // each slot holds the high half of the hash of a case-folded path or name
  // (the low half picks the slot) and where that key or value lies. Texts
  // are compared where they lie, so the indexes hold no copies of them.
  struct KeyRef {
    uint32_t tag = 0;
    uint32_t key = kNone;  // kNone: an empty slot
  };
  struct ValueRef {
    uint32_t tag = 0;
    uint32_t key = kNone;  // kNone: an empty slot
    uint32_t rec = 0;
  };
  template <class Ref>
  struct Index {
    std::vector<Ref> table;
    size_t count = 0;
  };
  // The slot of the key or value, or (insert) the empty slot that is to hold
  // it, its key still kNone; nullptr when it is missing and !insert.
  KeyRef* KeySlot(std::string_view path, bool insert);
  ValueRef* ValueSlot(uint32_t key, std::string_view name, bool insert);
  const KeyRef* KeySlot(std::string_view path) const;
  const ValueRef* ValueSlot(uint32_t key, std::string_view name) const;
  uint32_t KeyOf(const String& path);

  // The steps of Parse.
  class Reader;
  void ReadKeyLine(std::string_view line, std::string_view s, uint32_t& current);
  void ReadValueLine(Reader& lines, std::string_view line, std::string_view s, uint32_t current);
  static Value ReadByteList(Reader& lines, std::string_view data, Item& item);
  void AddLine(std::string_view text, uint32_t section);
  void Put(ValueRec rec);

  void FormatValue(String& out, const ValueRec& rec, std::string_view eol) const;

  bool FNotAStore = false;
  bool FHeaderMissing = true;
  bool FBom = false;
  String FEol = "\n";
  std::vector<Item> FItems;
  std::vector<ValueRec> FValueRecs;
  std::vector<Key> FKeyList;
  Index<KeyRef> FKeys;      // path -> key
  Index<ValueRef> FValues;  // key and name -> the record holding the name
};
