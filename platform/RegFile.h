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

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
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

  // Time linear in the text; what it keeps is the text itself and a few
  // words per key and value (at most about 30 instructions and 3 bytes of
  // memory per byte of the text: bench/registry.sh).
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
  bool SetValue(const String& path, const Value& value);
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

  // A text the file holds: in the text read (FText), or, for texts that do
  // not stand there as they read (a name with escapes, a byte list over
  // several lines) and for those set since, in FPool.
  struct Ref {
    uint32_t off = 0;
    uint32_t len = 0;  // the top bit: in FPool
  };
  static constexpr uint32_t kPooled = 0x80000000u;
  std::string_view View(Ref r) const {
    return std::string_view(r.len & kPooled ? FPool : FText).substr(r.off, r.len & ~kPooled);
  }
  Ref Pool(std::string_view text);

  struct Key {
    Ref path;
    // Where new values of the key go in FText: after the last line of its
    // last section that is neither blank nor a comment. kNone: a key set
    // since, with no section. The top bit: a byte list is still open there
    // (a key line or the end came first), so new lines need a key line.
    uint32_t insertAt = kNone;
  };
  static constexpr uint32_t kOpenEnd = 0x80000000u;
  struct ValueRec {
    uint32_t key = kNone;
    // The value's lines in FText, from the start of its first line to the
    // end of the last one's content (its line end not included); off kNone:
    // a value set since, with no line yet.
    uint32_t lineOff = kNone, lineLen = 0;
    Ref name;
    Ref data;  // Sz: the string; Other: the byte list; Damaged: the lines
    int32_t dword = 0;
    uint8_t kind = Value::Damaged;
    bool fromList = false;   // the lines held a byte list (hex:)
    bool rewritten = false;  // set since: written from its fields
  };

  // Open-addressing hash indexes of the keys and of the values of all keys:
  // cells[i] holds a record's index (kNone: empty) and tags[i] eight bits of
  // its hash. Texts are compared where they lie.
  struct Index {
    std::vector<uint32_t> cells;
    std::vector<uint8_t> tags;
    size_t count = 0;
    size_t limit = 0;  // the count at which the table grows (keys)
  };
  void ReserveKeys(size_t count);
  static constexpr size_t kNoCell = SIZE_MAX;
  size_t KeyCell(std::string_view path, uint64_t hash) const;
  size_t ValueCell(uint32_t key, std::string_view name, uint64_t hash) const;
  uint32_t* KeySlot(std::string_view path, uint64_t hash, bool insert);
  uint32_t* ValueSlot(uint32_t key, std::string_view name, uint64_t hash, bool insert);
  const uint32_t* KeySlot(std::string_view path) const;
  const uint32_t* ValueSlot(uint32_t key, std::string_view name) const;
  uint32_t KeyOf(std::string_view path, Ref ref);
  Value Decode(const ValueRec& rec) const;

  // The steps of Parse.
  class Reader;
  void ReadKeyLine(std::string_view s, size_t end, uint32_t& current);
  void ReadValueLine(Reader& lines, std::string_view line, std::string_view s, uint32_t current);
  void Put(const ValueRec& rec);

  void FormatValue(String& out, const ValueRec& rec) const;

  bool FNotAStore = false;
  bool FHeaderMissing = true;
  bool FBom = false;
  String FEol = "\n";
  String FText;  // the text read, after its BOM
  String FPool;
  std::vector<Key> FKeyList;
  std::vector<ValueRec> FValueRecs;
  Index FKeys;    // path -> key
  Index FValues;  // key and name -> the record holding the name
  // Values handed out by Find, made from their records when first asked
  // for (the file is used from one thread at a time).
  struct Found {
    std::vector<std::pair<uint32_t, std::unique_ptr<Value>>> items;
    Found() = default;
    Found(const Found&) {}  // a copy hands out values of its own
    Found& operator=(const Found&) {
      items.clear();
      return *this;
    }
    Found(Found&&) = default;
    Found& operator=(Found&&) = default;
    ~Found() = default;
  };
  mutable Found FFound;
};
