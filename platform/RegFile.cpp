#include "RegFile.h"

#include <algorithm>

namespace {

using Value = TRegFile::Value;

constexpr std::string_view kHeader4 = "REGEDIT4";
constexpr std::string_view kHeader5 = "Windows Registry Editor Version 5.00";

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

uint64_t ValueSeed(uint32_t section) { return (uint64_t{section} + 1) * 0x9e3779b97f4a7c15ull; }

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

bool StartsWithText(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (Lower(c) >= 'a' && Lower(c) <= 'f'); }

int HexDigit(char c) { return c <= '9' ? c - '0' : Lower(c) - 'a' + 10; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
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

// hex:01,02 or hex(7):41,00 — a byte list of another value type.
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

// The data after "="; Damaged when it cannot be read.
Value ParseData(std::string_view d) {
  Value v;
  if (StartsWithText(d, "dword:")) {
    std::string_view digits = d.substr(6);
    if (digits.empty() || digits.size() > 8) return v;
    uint32_t n = 0;
    for (char c : digits) {
      if (!IsHex(c)) return v;
      n = n << 4 | static_cast<uint32_t>(HexDigit(c));
    }
    v.kind = Value::Dword;
    v.dword = static_cast<int32_t>(n);
  } else if (!d.empty() && d.front() == '"') {
    size_t pos = 0;
    if (ParseQuoted(d, pos, v.text) && pos == d.size() && TRegFile::CanHold(v.text)) v.kind = Value::Sz;
  } else if (IsHexList(d)) {
    v.kind = Value::Other;
    v.text.assign(d);
  }
  return v;
}

// A key line "[path]" whose path can be read.
bool ParseKeyLine(std::string_view s, String& path) {
  return s.size() >= 2 && s.front() == '[' && s.back() == ']' &&
         TRegFile::NormalizeKeyPath(s.substr(1, s.size() - 2), path);
}

// Lines kept as they stood that end in a backslash are followed by a blank
// line when written: otherwise the next line would read as their continuation.
bool EndsInBackslash(std::string_view text) {
  size_t nl = text.rfind('\n');
  std::string_view last = TrimBlanks(nl == std::string_view::npos ? text : text.substr(nl + 1));
  return !last.empty() && last.back() == '\\';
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
  out.assign(in);
  return true;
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
      if (s.section == none) continue;
      size_t i = hashOf(s) & mask;
      while (index.table[i].section != none) i = (i + 1) & mask;
      index.table[i] = s;
    }
  }
  if (index.table.empty()) return nullptr;
  const size_t mask = index.table.size() - 1;
  const auto tag = static_cast<uint32_t>(hash >> 32);
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    Ref& s = index.table[i];
    if (s.section == none) {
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
      FKeys, FoldedHash(path, 0), insert, [&](const KeyRef& s) { return SameText(FSections[s.section].path, path); },
      [&](const KeyRef& s) { return FoldedHash(FSections[s.section].path, 0); }, kNone);
}

TRegFile::ValueRef* TRegFile::ValueSlot(uint32_t section, std::string_view name, bool insert) {
  auto nameOf = [&](const ValueRef& s) -> const String& { return FSections[s.section].entries[s.entry].value.name; };
  return Probe<ValueRef>(
      FValues, FoldedHash(name, ValueSeed(section)), insert,
      [&](const ValueRef& s) { return s.section == section && SameText(nameOf(s), name); },
      [&](const ValueRef& s) { return FoldedHash(nameOf(s), ValueSeed(s.section)); }, kNone);
}

const TRegFile::KeyRef* TRegFile::KeySlot(std::string_view path) const {
  return const_cast<TRegFile*>(this)->KeySlot(path, false);
}

const TRegFile::ValueRef* TRegFile::ValueSlot(uint32_t section, std::string_view name) const {
  return const_cast<TRegFile*>(this)->ValueSlot(section, name, false);
}

uint32_t TRegFile::KeySection(const String& path) {
  KeyRef* slot = KeySlot(path, true);
  if (slot->section == kNone) {
    slot->section = static_cast<uint32_t>(FSections.size());
    FSections.emplace_back();
    FSections.back().path = path;
  }
  return slot->section;
}

// A value read from the file. An earlier value of that name that could be read
// is replaced in place and keeps its spelling; one that could not stays as it
// stood, and the new one follows the lines read so far.
void TRegFile::Put(uint32_t section, Value value) {
  std::vector<Entry>& entries = FSections[section].entries;
  ValueRef* slot = ValueSlot(section, value.name, true);
  if (slot->section != kNone) {
    Entry& old = entries[slot->entry];
    if (old.value.kind != Value::Damaged) {
      value.name = std::move(old.value.name);
      old.value = std::move(value);
      return;
    }
    old.raw = true;
  }
  slot->section = section;
  slot->entry = static_cast<uint32_t>(entries.size());
  entries.push_back(Entry{false, std::move(value)});
}

namespace {

// The lines of a text one by one, without their ends (LF, CR LF, and any
// more CRs before the LF).
class Lines {
 public:
  explicit Lines(std::string_view text) : FRest(text) {}
  bool Next(std::string_view& line) {
    if (FRest.empty()) return false;
    const size_t nl = FRest.find('\n');
    line = FRest.substr(0, nl);
    FRest = nl == std::string_view::npos ? std::string_view() : FRest.substr(nl + 1);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return true;
  }
  bool Peek(std::string_view& line) const {
    Lines copy = *this;
    return copy.Next(line);
  }

 private:
  std::string_view FRest;
};

}  // namespace

TRegFile TRegFile::Parse(std::string_view text) {
  TRegFile file;
  file.FTextSize = text.size();
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  Lines lines(text);
  std::string_view line;
  while (lines.Next(line) && TrimBlanks(line).empty()) {
  }
  if (TrimBlanks(line).empty()) return file;
  String path;
  const std::string_view first = TrimBlanks(line);
  bool pending = false;  // the first line is a key line, still to be read
  if (first == kHeader4 || first == kHeader5) {
    file.FHeader.assign(first);
  } else if (ParseKeyLine(first, path)) {
    pending = true;
  } else {
    file.FNotAStore = true;
    return file;
  }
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
  file.FSections.reserve(keys);
  file.FKeys.table.assign(tableSize(keys), KeyRef{});
  file.FValues.table.assign(tableSize(values), ValueRef{});

  uint32_t cur = kNone;  // none before the first key line
  while (pending || lines.Next(line)) {
    pending = false;
    const std::string_view s = TrimBlanks(line);
    if (!s.empty() && s.front() == '[') {
      if (ParseKeyLine(s, path)) {
        cur = file.KeySection(path);
      } else {
        cur = static_cast<uint32_t>(file.FSections.size());
        file.FSections.emplace_back();
        file.FSections.back().entries.push_back(Entry{true, Value{Value::Damaged, {}, 0, String(line)}});
      }
      continue;
    }
    if (cur != kNone && file.FSections[cur].Raw()) {
      file.FSections[cur].entries.push_back(Entry{true, Value{Value::Damaged, {}, 0, String(line)}});
      continue;
    }
    if (s.empty() || s.front() == ';') continue;
    if (cur == kNone) {
      file.FPreamble.emplace_back(line);
      continue;
    }

    String name;
    size_t pos = 1;
    bool named = false;
    if (s.front() == '"') {
      pos = 0;
      named = ParseQuoted(s, pos, name) && CanHold(name);
    } else {
      named = s.front() == '@';
    }
    std::string_view rest = named ? TrimBlanks(s.substr(pos)) : std::string_view();
    if (rest.empty() || rest.front() != '=') {
      file.FSections[cur].entries.push_back(Entry{true, Value{Value::Damaged, {}, 0, String(line)}});
      continue;
    }
    String data(TrimBlanks(rest.substr(1)));
    String lineText(line);  // the lines as they stood, kept if the data cannot be read
    // Long byte lists go on over several lines, each ending in a backslash,
    // up to a blank line or a key line.
    std::string_view next;
    if (StartsWithText(data, "hex"))
      while (!data.empty() && data.back() == '\\' && lines.Peek(next)) {
        const std::string_view more = TrimBlanks(next);
        if (more.empty() || more.front() == '[') break;
        lines.Next(next);
        data.pop_back();
        data += more;
        lineText += '\n';
        lineText += next;
      }
    Value v = ParseData(data);
    v.name = std::move(name);
    if (v.kind == Value::Damaged) v.text = std::move(lineText);
    file.Put(cur, std::move(v));
  }
  return file;
}

String TRegFile::Format() const {
  static const char kHex[] = "0123456789abcdef";
  String out;
  out.reserve(FTextSize + FTextSize / 16 + 256);
  out += FHeader;
  out += "\n\n";
  for (const String& line : FPreamble) {
    out += line;
    out += '\n';
  }
  for (const Section& section : FSections) {
    if (section.Raw()) {
      for (const Entry& e : section.entries) {
        out += e.value.text;
        out += '\n';
      }
      continue;
    }
    out += '[';
    out += section.path;
    out += "]\n";
    for (const Entry& e : section.entries) {
      const Value& v = e.value;
      if (e.raw || v.kind == Value::Damaged) {
        out += v.text;
        out += EndsInBackslash(v.text) ? "\n\n" : "\n";
        continue;
      }
      if (v.name.empty())
        out += '@';
      else
        AppendQuoted(out, v.name);
      out += '=';
      switch (v.kind) {
        case Value::Dword: {
          out += "dword:";
          uint32_t n = static_cast<uint32_t>(v.dword);
          for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(n >> shift) & 15];
          break;
        }
        case Value::Sz: AppendQuoted(out, v.text); break;
        case Value::Other: out += v.text; break;
        case Value::Damaged: break;
      }
      out += '\n';
    }
    out += '\n';
  }
  return out;
}

bool TRegFile::KeyExists(std::string_view path) const {
  if (KeySlot(path)) return true;
  for (const Section& s : FSections) {
    std::string_view p = s.path;
    if (p.size() > path.size() && p[path.size()] == '\\' && SameText(p.substr(0, path.size()), path)) return true;
  }
  return false;
}

const TRegFile::Value* TRegFile::Find(std::string_view path, std::string_view name) const {
  const KeyRef* key = KeySlot(path);
  if (!key) return nullptr;
  const ValueRef* value = ValueSlot(key->section, name);
  return value ? &FSections[key->section].entries[value->entry].value : nullptr;
}

void TRegFile::AddKey(const String& path) { KeySection(path); }

bool TRegFile::SetValue(const String& path, Value value) {
  if (value.kind == Value::Damaged || !CanHold(value.name) || !CanHold(value.text) ||
      (value.kind == Value::Other && !IsHexList(value.text)))
    return false;
  const uint32_t section = KeySection(path);
  std::vector<Entry>& entries = FSections[section].entries;
  ValueRef* slot = ValueSlot(section, value.name, true);
  if (slot->section == kNone) {
    slot->section = section;
    slot->entry = static_cast<uint32_t>(entries.size());
    entries.push_back(Entry{false, std::move(value)});
  } else {
    Value& old = entries[slot->entry].value;
    value.name = std::move(old.name);
    old = std::move(value);
  }
  return true;
}
