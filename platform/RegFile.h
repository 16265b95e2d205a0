// The registry's own storage: one root key as the text of a registry export
// file (REGEDIT4). This unit only reads and writes that text; Registry.cpp
// loads and replaces the files.
//
// The text is UTF-8, its lines ending in LF or CR LF (a UTF-8 BOM is read too):
//   REGEDIT4
//   <blank line>
//   [SOFTWARE\Vendor\Program\Unit1]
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
//   ",\" to the next line that is neither blank nor a ";" comment, when that
//   line holds bytes ("  03,04"); a line that does not (a value, a key line,
//   anything else) ends the list, which then cannot be read, and is read on
//   its own.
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

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>
#include <vector>

#include "SysUtils.h"

class TRegFile {
 public:
  struct Value {
    enum Kind : uint8_t { Dword, Sz, Other, Damaged };
    Kind kind = Damaged;
    String name;
    int32_t dword = 0;
    // Sz: the string. Other: the data as it stands after "=", its lines
    // joined. Damaged: the value's line (or lines) as they stood in the file.
    String text;
  };

  // Time linear in the text (bench/registry.sh measures it per byte). The
  // lines are checked here and their values decoded only when asked for
  // (Find) or written over. A text of 4 GiB or more is no store.
  static TRegFile Parse(std::string_view text);
  // The same, keeping the text given rather than a copy of it.
  static TRegFile Parse(String&& text);
  static TRegFile Parse(const char* text) { return Parse(std::string_view(text)); }
  // The text this file is written as; Parse(Format()) gives the same file,
  // and Format() of a file read and left alone is the text read (with the
  // header added when it had none).
  String Format() const;

  // The text did not look like a store at all (its first line is neither a
  // header nor a key): nothing of it was read.
  bool NotAStore() const { return FNotAStore; }

  // Paths as NormalizeKeyPath leaves them. Look-ups go through the keys and
  // values one by one: the program asks for a few values per run, so the
  // time stays linear in the text without an index to keep.
  bool KeyExists(std::string_view path) const;
  // nullptr when the key or the value is missing. Valid until the file is
  // next changed. The value's line is decoded at its first look-up, so that
  // even a const file is not for two threads at once.
  const Value* Find(std::string_view path, std::string_view name) const;
  // Creates the key if it has no section.
  void AddKey(const String& path);
  // Creates the key if needed and sets the value, which keeps the spelling of
  // an existing name. False, changing nothing, when CanStore refuses it.
  bool SetValue(const String& path, const Value& value);
  // Whether SetValue takes the value: not when the name or the text holds
  // bytes a line cannot carry (see CanHold), the kind is Damaged, or an
  // Other value's text is no byte list.
  static bool CanStore(const Value& value);
  // Whether two values hold the same type and data (names aside).
  static bool SameData(const Value& a, const Value& b);

  // False for texts holding control bytes other than tab (DEL included).
  static bool CanHold(std::string_view text);
  // A key path: components separated by single backslashes, none empty, not
  // starting with "-" (a key line "[-path]" is a deletion); one leading or
  // trailing backslash is dropped. False when it is not valid.
  static bool NormalizeKeyPath(std::string_view in, String& out);

 private:
  // Places in FText. Parse reads no text of kNone bytes or more.
  using Offset = uint32_t;
  static constexpr Offset kNone = UINT32_MAX;

  // One "[path]" line and the lines under it, up to the next key line; or a
  // key set since, which has no line (at kNone).
  struct Section {
    // The path: in FText for a section read, FNewPaths[pathOff] for one set
    // since.
    Offset pathOff = 0, pathLen = 0;
    // Where new values of the key go in FText: after the last line of the
    // section that is neither blank nor a comment.
    Offset insertAt = kNone;
    // The entry whose byte list is left open at insertAt (a key line or the
    // end of the text came first), or kNone: a line put there would read as
    // more of that list to a reader that takes any line as its rest.
    Offset openList = kNone;
  };
  // A value's lines, or a value set since with no line yet (begin kNone).
  struct Entry {
    Offset section = 0;
    // From the start of its first line to the end of the last one's content
    // (its line end not included).
    Offset begin = kNone, end = kNone;
    // The name between its quotes as the line spells it (empty for "@").
    Offset nameAt = 0, nameLen = 0;
    // In FValues: the value decoded from the lines, or set since (which
    // always has one); kNone while neither.
    mutable Offset value = kNone;
    Value::Kind kind = Value::Damaged;
    bool escapedName = false;  // the name holds an escape (\" or \\)
    bool list = false;         // the lines held a byte list (hex:)
    bool rewritten = false;    // set since: written from its value
  };
  class Lines;

  Offset At(const char* p) const { return static_cast<Offset>(p - FText.data()); }
  std::string_view PathOf(const Section& s) const;
  size_t LastSectionOf(std::string_view path) const;
  size_t NewSection(std::string_view path);
  bool NameIs(const Entry& e, std::string_view name) const;
  size_t Holder(std::string_view path, std::string_view name) const;
  std::string_view DataOf(const Entry& e, std::string_view line) const;
  Value Decode(const Entry& e) const;
  const Value& ValueOf(const Entry& e) const;

  // The steps of Parse.
  bool ReadText();
  bool ReadFirstLine(Lines& lines);
  void ReadValueLine(Lines& lines, std::string_view line, std::string_view s, size_t current);
  void ReadByteList(Lines& lines, std::string_view data, Entry& entry);

  // The steps of Format.
  void FormatValue(String& out, const Entry& entry) const;
  void FormatNewValues(String& out, size_t section) const;
  void FormatNewKeys(String& out) const;

  bool FNotAStore = false;
  bool FHeaderMissing = true;
  bool FBom = false;
  String FEol = "\n";
  String FText;  // the text read, after its BOM
  std::vector<String> FNewPaths;
  std::vector<Section> FSections;  // in the order of the text, then those set since
  std::vector<Entry> FEntries;     // the same
  // The entries' values; a deque, so that what Find hands out stays where it
  // is while more are decoded.
  mutable std::deque<Value> FValues;
};
