#include "RegFile.h"

#include <algorithm>

namespace {

using Value = TRegFile::Value;

constexpr std::string_view kHeader4 = "REGEDIT4";
constexpr std::string_view kHeader5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kBom = "\xEF\xBB\xBF";

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// FNV-1a over the case-folded bytes, its bits then spread: the index takes
// the low ones.
uint64_t FoldedHash(std::string_view s, uint64_t seed) {
  uint64_t h = 14695981039346656037ull ^ seed;
  for (char c : s) {
    h ^= static_cast<unsigned char>(Lower(c));
    h *= 1099511628211ull;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

uint64_t ValueSeed(uint32_t key) { return (uint64_t{key} + 1) * 0x9e3779b97f4a7c15ull; }

bool StartsWithText(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (Lower(c) >= 'a' && Lower(c) <= 'f'); }

int HexDigit(char c) { return c <= '9' ? c - '0' : Lower(c) - 'a' + 10; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// What may follow a value's data on its line: nothing, or blanks and a ";"
// comment.
bool EndsData(std::string_view rest) {
  rest = TrimBlanks(rest);
  return rest.empty() || rest.front() == ';';
}

// A quoted text from s[pos] == '"', with \" and \\ escaped; pos ends after the
// closing quote. False when it is not closed or holds another escape.
bool ParseQuoted(std::string_view s, size_t& pos, String& out) {
  out.clear();
  for (size_t i = pos + 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      pos = i + 1;
      return true;
    }
    if (c == '\\') {
      if (i + 1 >= s.size() || (s[i + 1] != '"' && s[i + 1] != '\\')) return false;
      c = s[++i];
    }
    out += c;
  }
  return false;
}

void AppendQuoted(String& out, std::string_view s) {
  out += '"';
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

// hex:01,02 or hex(7):41,00 — a byte list of another value type, its lines
// joined (a trailing comma is allowed).
bool IsHexList(std::string_view d) {
  if (d.size() < 4 || !StartsWithText(d, "hex")) return false;
  d.remove_prefix(3);
  if (d.front() == '(') {
    size_t close = d.find(')');
    if (close == std::string_view::npos || close < 2 || close > 9) return false;
    for (size_t i = 1; i < close; ++i)
      if (!IsHex(d[i])) return false;
    d.remove_prefix(close + 1);
  }
  if (d.empty() || d.front() != ':') return false;
  d.remove_prefix(1);
  while (!d.empty()) {
    d = TrimBlanks(d);
    if (d.size() < 2 || !IsHex(d[0]) || !IsHex(d[1])) return false;
    d.remove_prefix(2);
    d = TrimBlanks(d);
    if (d.empty()) break;
    if (d.front() != ',') return false;
    d.remove_prefix(1);
  }
  return true;
}

// A dword or a string: the data after "=" on a value's only line. Damaged
// when it cannot be read; comment is what follows the data (blanks and a ";"
// comment), kept when the value is written again.
Value ParseScalar(std::string_view d, std::string_view& comment) {
  Value v;
  size_t end = 0;
  if (StartsWithText(d, "dword:")) {
    size_t digits = 6;
    uint32_t n = 0;
    while (digits < d.size() && IsHex(d[digits]) && digits - 6 < 9)
      n = n << 4 | static_cast<uint32_t>(HexDigit(d[digits++]));
    if (digits == 6 || digits - 6 > 8) return v;
    v.kind = Value::Dword;
    v.dword = static_cast<int32_t>(n);
    end = digits;
  } else if (!d.empty() && d.front() == '"') {
    if (!ParseQuoted(d, end, v.text) || !TRegFile::CanHold(v.text)) return v;
    v.kind = Value::Sz;
  } else {
    return v;
  }
  if (!EndsData(d.substr(end))) return Value{};
  comment = d.substr(end);
  return v;
}

// "[-KEY]" and "name"=-: a deletion, never read here.
bool IsKeyDeletion(std::string_view s) { return s.size() >= 2 && s[0] == '[' && s[1] == '-'; }
bool IsValueDeletion(std::string_view data) { return !data.empty() && data.front() == '-' && EndsData(data.substr(1)); }

// A key line "[path]" whose path can be read.
bool ParseKeyLine(std::string_view s, String& path) {
  return s.size() >= 2 && s.front() == '[' && s.back() == ']' &&
         TRegFile::NormalizeKeyPath(s.substr(1, s.size() - 2), path);
}

// A value's name at the start of s ("quoted" or @ for the default value);
// pos ends after it.
bool ParseName(std::string_view s, String& name, size_t& pos) {
  if (s.front() == '@') {
    pos = 1;
    name.clear();
    return true;
  }
  pos = 0;
  return s.front() == '"' && ParseQuoted(s, pos, name) && TRegFile::CanHold(name);
}

bool EndsInNewline(const String& s) { return !s.empty() && s.back() == '\n'; }

bool EndsInBlankLine(const String& s) {
  return s.size() >= 2 && s.back() == '\n' &&
         (s[s.size() - 2] == '\n' || (s.size() >= 3 && s.substr(s.size() - 3) == "\n\r\n"));
}

std::string_view LineEnd(std::string_view text) {
  if (text.empty() || text.back() != '\n') return {};
  size_t start = text.size() - 1;
  while (start > 0 && text[start - 1] == '\r') --start;
  return text.substr(start);
}

}  // namespace

bool TRegFile::CanHold(std::string_view text) {
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7f) return false;
  }
  return true;
}

bool TRegFile::NormalizeKeyPath(std::string_view in, String& out) {
  if (!in.empty() && in.front() == '\\') in.remove_prefix(1);
  if (!in.empty() && in.back() == '\\') in.remove_suffix(1);
  if (in.empty() || !CanHold(in)) return false;
  if (in.find("\\\\") != std::string_view::npos) return false;
  if (in.front() == '\\' || in.back() == '\\') return false;
  if (in.front() == '-') return false;  // "[-path]" deletes a key
  out.assign(in);
  return true;
}

bool TRegFile::SameData(const Value& a, const Value& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Value::Dword: return a.dword == b.dword;
    case Value::Sz:
    case Value::Other: return a.text == b.text;
    case Value::Damaged: return false;
  }
  return false;
}

namespace {

// The slot for hash in a table of at most half its size, growing it first
// when inserting; hashOf gives back the hash of a slot's text.
template <class Ref, class Index, class Same, class HashOf>
Ref* Probe(Index& index, uint64_t hash, bool insert, Same same, HashOf hashOf, uint32_t none) {
  if (insert && (index.count + 1) * 2 > index.table.size()) {
    std::vector<Ref> old = std::move(index.table);
    index.table.assign(std::max<size_t>(16, old.size() * 2), Ref{});
    const size_t mask = index.table.size() - 1;
    for (const Ref& s : old) {
      if (s.key == none) continue;
      size_t i = hashOf(s) & mask;
      while (index.table[i].key != none) i = (i + 1) & mask;
      index.table[i] = s;
    }
  }
  if (index.table.empty()) return nullptr;
  const size_t mask = index.table.size() - 1;
  const auto tag = static_cast<uint32_t>(hash >> 32);
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    Ref& s = index.table[i];
    if (s.key == none) {
      if (!insert) return nullptr;
      s.tag = tag;
      ++index.count;
      return &s;
    }
    if (s.tag == tag && same(s)) return &s;
  }
}

}  // namespace

TRegFile::KeyRef* TRegFile::KeySlot(std::string_view path, bool insert) {
  return Probe<KeyRef>(
      FKeys, FoldedHash(path, 0), insert, [&](const KeyRef& s) { return SameText(FKeyList[s.key].path, path); },
      [&](const KeyRef& s) { return FoldedHash(FKeyList[s.key].path, 0); }, kNone);
}

TRegFile::ValueRef* TRegFile::ValueSlot(uint32_t key, std::string_view name, bool insert) {
  auto nameOf = [&](const ValueRef& s) -> const String& { return FValueRecs[s.rec].value.name; };
  return Probe<ValueRef>(
      FValues, FoldedHash(name, ValueSeed(key)), insert,
      [&](const ValueRef& s) { return s.key == key && SameText(nameOf(s), name); },
      [&](const ValueRef& s) { return FoldedHash(nameOf(s), ValueSeed(s.key)); }, kNone);
}

const TRegFile::KeyRef* TRegFile::KeySlot(std::string_view path) const {
  return const_cast<TRegFile*>(this)->KeySlot(path, false);
}

const TRegFile::ValueRef* TRegFile::ValueSlot(uint32_t key, std::string_view name) const {
  return const_cast<TRegFile*>(this)->ValueSlot(key, name, false);
}

uint32_t TRegFile::KeyOf(const String& path) {
  KeyRef* slot = KeySlot(path, true);
  if (slot->key == kNone) {
    slot->key = static_cast<uint32_t>(FKeyList.size());
    FKeyList.emplace_back();
    FKeyList.back().path = path;
  }
  return slot->key;
}

// The lines of a text one by one: each as it stands, with its end, and its
// content, without the end (LF, CR LF, and any more CRs before the LF).
class TRegFile::Reader {
 public:
  explicit Reader(std::string_view text) : FRest(text) {}
  bool Next(std::string_view& full, std::string_view& line) {
    if (FRest.empty()) return false;
    const size_t nl = FRest.find('\n');
    full = FRest.substr(0, nl == std::string_view::npos ? nl : nl + 1);
    FRest.remove_prefix(full.size());
    line = full;
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return true;
  }
  bool Peek(std::string_view& full, std::string_view& line) const {
    Reader copy = *this;
    return copy.Next(full, line);
  }

 private:
  std::string_view FRest;
};

// A line kept as it stands. One of a key's section that is neither blank nor
// a comment is where the key's new values go.
void TRegFile::AddLine(std::string_view text, uint32_t section) {
  if (section != kNone) FKeyList[section].insertAfter = static_cast<uint32_t>(FItems.size());
  FItems.push_back(Item{String(text)});
}

// A line starting with "[": the key whose lines follow, or none (a deletion,
// or a path that cannot be read).
void TRegFile::ReadKeyLine(std::string_view line, std::string_view s, uint32_t& current) {
  String path;
  if (IsKeyDeletion(s) || !ParseKeyLine(s, path)) {
    AddLine(line, kNone);
    current = kNone;
    return;
  }
  current = KeyOf(path);
  AddLine(line, current);
}

// A byte list (hex:, hex(N):) from the data on its value's first line: each
// line's list ends at a ";" comment, and one ending in ",\" goes on on the
// next line that is neither blank nor a ";" comment, which is taken into the
// item. A key line or the end of the text leaves the list open, and unread.
TRegFile::Value TRegFile::ReadByteList(Reader& lines, std::string_view data, Item& item) {
  Value v;
  String joined;
  std::string_view part = data;
  for (;;) {
    part = TrimBlanks(part.substr(0, part.find(';')));
    if (part.empty() || part.back() != '\\') {
      joined += part;
      break;
    }
    part = TrimBlanks(part.substr(0, part.size() - 1));
    joined += part;
    if (part.empty() || part.back() != ',') return v;  // a list broken off between two bytes
    std::string_view full, next;
    while (lines.Peek(full, next)) {
      const std::string_view more = TrimBlanks(next);
      if (!more.empty() && more.front() != ';') break;
      lines.Next(full, next);
      item.text += full;
    }
    if (!lines.Peek(full, next) || TrimBlanks(next).front() == '[') {
      item.openEnd = true;
      return v;
    }
    lines.Next(full, next);
    item.text += full;
    part = TrimBlanks(next);
  }
  if (IsHexList(joined)) {
    v.kind = Value::Other;
    v.text = std::move(joined);
  }
  return v;
}

// A line of the key `current` that is neither blank, nor a comment, nor a key
// line: a value, with its continuation lines; a deletion or a line that is no
// value is kept as it stands.
void TRegFile::ReadValueLine(Reader& lines, std::string_view line, std::string_view s, uint32_t current) {
  ValueRec rec;
  size_t pos = 0;
  std::string_view rest;
  if (ParseName(s, rec.value.name, pos)) rest = TrimBlanks(s.substr(pos));
  if (rest.empty() || rest.front() != '=' || IsValueDeletion(TrimBlanks(rest.substr(1)))) {
    AddLine(line, current);
    return;
  }
  const std::string_view data = TrimBlanks(rest.substr(1));
  Item item{String(line)};
  Value v;
  if (StartsWithText(data, "hex")) {
    v = ReadByteList(lines, data, item);
  } else {
    std::string_view comment;
    v = ParseScalar(data, comment);
    rec.indent.assign(line.substr(0, line.find_first_not_of(" \t")));
    rec.comment.assign(comment);
  }
  if (v.kind == Value::Damaged) {
    v.text = item.text;
    while (!v.text.empty() && (v.text.back() == '\n' || v.text.back() == '\r')) v.text.pop_back();
  }
  v.name = std::move(rec.value.name);
  rec.value = std::move(v);
  rec.key = current;
  rec.item = static_cast<uint32_t>(FItems.size());
  FKeyList[current].insertAfter = rec.item;
  item.value = static_cast<uint32_t>(FValueRecs.size());
  FItems.push_back(std::move(item));
  Put(std::move(rec));
}

// A value read from the file. Of the lines for one name the last readable one
// holds it; without a readable one, the last one.
void TRegFile::Put(ValueRec rec) {
  const uint32_t index = static_cast<uint32_t>(FValueRecs.size());
  const bool readable = rec.value.kind != Value::Damaged;
  const uint32_t key = rec.key;
  FValueRecs.push_back(std::move(rec));
  ValueRef* slot = ValueSlot(key, FValueRecs.back().value.name, true);
  if (slot->key == kNone) {
    slot->key = key;
    slot->rec = index;
  } else if (readable || FValueRecs[slot->rec].value.kind == Value::Damaged) {
    slot->rec = index;
  }
}

TRegFile TRegFile::Parse(std::string_view text) {
  TRegFile file;
  if (text.substr(0, kBom.size()) == kBom) {
    file.FBom = true;
    text.remove_prefix(kBom.size());
  }
  Reader lines(text);
  std::string_view full, line;
  if (lines.Peek(full, line)) file.FEol = LineEnd(full).size() > 1 ? "\r\n" : "\n";
  // Room for as many keys and values as the text can hold, so that the
  // indexes are not rebuilt as they grow.
  size_t keys = 0, values = 0;
  for (char c : text) {
    keys += c == '[';
    values += c == '=';
  }
  auto tableSize = [](size_t count) {
    size_t size = 16;
    while (size < count * 2) size *= 2;
    return size;
  };
  file.FKeys.table.assign(tableSize(keys), KeyRef{});
  file.FValues.table.assign(tableSize(values), ValueRef{});

  // The header: the first line that is not blank.
  uint32_t current = kNone;  // the key whose lines these are; none before the first key line
  while (lines.Next(full, line)) {
    const std::string_view s = TrimBlanks(line);
    if (s.empty()) {
      file.AddLine(full, kNone);
      continue;
    }
    String path;
    if (s == kHeader4 || s == kHeader5) {
      file.FHeaderMissing = false;
      file.AddLine(full, kNone);
    } else if (ParseKeyLine(s, path)) {
      file.ReadKeyLine(full, s, current);
    } else {
      file = TRegFile();
      file.FNotAStore = true;
      return file;
    }
    break;
  }
  if (file.FItems.empty()) return file;
  // Then line by line: blank lines, comments and the lines of no key are
  // kept as they stand; key lines and value lines are read.
  while (lines.Next(full, line)) {
    const std::string_view s = TrimBlanks(line);
    const bool kept = s.empty() || s.front() == ';' || s.front() == '#' || (current == kNone && s.front() != '[');
    if (kept)
      file.AddLine(full, kNone);
    else if (s.front() == '[')
      file.ReadKeyLine(full, s, current);
    else
      file.ReadValueLine(lines, full, s, current);
  }
  return file;
}

void TRegFile::FormatValue(String& out, const ValueRec& rec, std::string_view eol) const {
  const Value& v = rec.value;
  out += rec.indent;
  if (v.name.empty())
    out += '@';
  else
    AppendQuoted(out, v.name);
  out += '=';
  switch (v.kind) {
    case Value::Dword: {
      static const char kHex[] = "0123456789abcdef";
      out += "dword:";
      const auto n = static_cast<uint32_t>(v.dword);
      for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(n >> shift) & 15];
      break;
    }
    case Value::Sz: AppendQuoted(out, v.text); break;
    case Value::Other: out += v.text; break;
    case Value::Damaged: break;
  }
  out += rec.comment;
  out += eol;
}

String TRegFile::Format() const {
  String out;
  size_t size = 256;
  for (const Item& item : FItems) size += item.text.size();
  out.reserve(size + size / 16);
  if (FBom) out += kBom;
  if (FHeaderMissing) {
    out += kHeader4;
    out += FEol;
    out += FEol;
  }
  auto endLine = [&] {
    if (!out.empty() && !EndsInNewline(out)) out += FEol;
  };
  for (const Item& item : FItems) {
    const ValueRec* rec = item.value == kNone ? nullptr : &FValueRecs[item.value];
    if (rec && rec->rewritten)
      FormatValue(out, *rec, LineEnd(item.text));
    else
      out += item.text;
    if (item.newValuesOf == kNone) continue;
    const Key& key = FKeyList[item.newValuesOf];
    endLine();
    // After a list still open a key line is needed: the new lines would
    // otherwise read as more of that list.
    if (item.openEnd && !(rec && rec->rewritten)) {
      out += '[';
      out += key.path;
      out += ']';
      out += FEol;
    }
    for (uint32_t added : key.added) FormatValue(out, FValueRecs[added], FEol);
  }
  for (const Key& key : FKeyList) {
    if (key.insertAfter != kNone) continue;
    endLine();
    if (!EndsInBlankLine(out)) out += FEol;
    out += '[';
    out += key.path;
    out += ']';
    out += FEol;
    for (uint32_t added : key.added) FormatValue(out, FValueRecs[added], FEol);
    out += FEol;
  }
  return out;
}

bool TRegFile::KeyExists(std::string_view path) const {
  if (KeySlot(path)) return true;
  for (const Key& k : FKeyList) {
    std::string_view p = k.path;
    if (p.size() > path.size() && p[path.size()] == '\\' && SameText(p.substr(0, path.size()), path)) return true;
  }
  return false;
}

const TRegFile::Value* TRegFile::Find(std::string_view path, std::string_view name) const {
  const KeyRef* key = KeySlot(path);
  if (!key) return nullptr;
  const ValueRef* value = ValueSlot(key->key, name);
  return value ? &FValueRecs[value->rec].value : nullptr;
}

void TRegFile::AddKey(const String& path) { KeyOf(path); }

bool TRegFile::SetValue(const String& path, Value value) {
  if (value.kind == Value::Damaged || !CanHold(value.name) || !CanHold(value.text) ||
      (value.kind == Value::Other && !IsHexList(value.text)))
    return false;
  const uint32_t key = KeyOf(path);
  ValueRef* slot = ValueSlot(key, value.name, true);
  if (slot->key != kNone) {
    ValueRec& rec = FValueRecs[slot->rec];
    value.name = std::move(rec.value.name);
    rec.value = std::move(value);
    rec.rewritten = true;
    return true;
  }
  const auto index = static_cast<uint32_t>(FValueRecs.size());
  ValueRec rec;
  rec.value = std::move(value);
  rec.key = key;
  rec.rewritten = true;
  FValueRecs.push_back(std::move(rec));
  slot->key = key;
  slot->rec = index;
  Key& k = FKeyList[key];
  k.added.push_back(index);
  if (k.insertAfter != kNone) FItems[k.insertAfter].newValuesOf = key;
  return true;
}
