#include "RegFile.h"

namespace {

using Value = TRegFile::Value;

constexpr std::string_view kHeader4 = "REGEDIT4";
constexpr std::string_view kHeader5 = "Windows Registry Editor Version 5.00";

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

String Fold(std::string_view s) {
  String out(s);
  for (char& c : out) c = Lower(c);
  return out;
}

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

TRegFile::Section& TRegFile::KeySection(const String& path) {
  auto [it, added] = FKeys.try_emplace(Fold(path), FSections.size());
  if (added) {
    FSections.emplace_back();
    FSections.back().path = path;
  }
  return FSections[it->second];
}

// A value read from the file. An earlier value of that name that could be read
// is replaced in place and keeps its spelling; one that could not stays as it
// stood, and the new one follows the lines read so far.
void TRegFile::Put(Section& section, Value value) {
  auto [it, added] = section.names.try_emplace(Fold(value.name), section.entries.size());
  if (!added) {
    Entry& old = section.entries[it->second];
    if (old.value.kind != Value::Damaged) {
      value.name = std::move(old.value.name);
      old.value = std::move(value);
      return;
    }
    old.raw = true;
    it->second = section.entries.size();
  }
  section.entries.push_back(Entry{false, std::move(value)});
}

TRegFile TRegFile::Parse(std::string_view text) {
  TRegFile file;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
  }
  if (lines.empty()) return file;

  size_t i = 0;
  while (i < lines.size() && TrimBlanks(lines[i]).empty()) ++i;
  if (i == lines.size()) return file;
  String path;
  const std::string_view first = TrimBlanks(lines[i]);
  if (first == kHeader4 || first == kHeader5) {
    file.FHeader.assign(first);
    ++i;
  } else if (!ParseKeyLine(first, path)) {
    file.FNotAStore = true;
    return file;
  }

  Section* cur = nullptr;  // null before the first key line
  for (; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::string_view s = TrimBlanks(line);
    if (!s.empty() && s.front() == '[') {
      if (ParseKeyLine(s, path)) {
        cur = &file.KeySection(path);
      } else {
        file.FSections.emplace_back();
        cur = &file.FSections.back();
        cur->raw = true;
        cur->entries.push_back(Entry{true, Value{Value::Damaged, {}, 0, String(line)}});
      }
      continue;
    }
    if (cur && cur->raw) {
      cur->entries.push_back(Entry{true, Value{Value::Damaged, {}, 0, String(line)}});
      continue;
    }
    if (s.empty() || s.front() == ';') continue;
    if (!cur) {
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
      cur->entries.push_back(Entry{true, Value{Value::Damaged, {}, 0, String(line)}});
      continue;
    }
    String data(TrimBlanks(rest.substr(1)));
    // Long byte lists go on over several lines, each ending in a backslash,
    // up to a blank line or a key line.
    size_t last = i;
    if (StartsWithText(data, "hex"))
      while (!data.empty() && data.back() == '\\' && last + 1 < lines.size()) {
        std::string_view next = TrimBlanks(lines[last + 1]);
        if (next.empty() || next.front() == '[') break;
        data.pop_back();
        data += next;
        ++last;
      }
    Value v = ParseData(data);
    v.name = std::move(name);
    if (v.kind == Value::Damaged) {
      v.text.assign(line);
      for (size_t k = i + 1; k <= last; ++k) {
        v.text += '\n';
        v.text += lines[k];
      }
    }
    i = last;
    file.Put(*cur, std::move(v));
  }
  return file;
}

String TRegFile::Format() const {
  static const char kHex[] = "0123456789abcdef";
  String out;
  out += FHeader;
  out += "\n\n";
  for (const String& line : FPreamble) {
    out += line;
    out += '\n';
  }
  for (const Section& section : FSections) {
    if (section.raw) {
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
  if (FKeys.count(Fold(path))) return true;
  for (const Section& s : FSections) {
    std::string_view p = s.path;
    if (!s.raw && p.size() > path.size() && p[path.size()] == '\\' && SameText(p.substr(0, path.size()), path))
      return true;
  }
  return false;
}

const TRegFile::Value* TRegFile::Find(std::string_view path, std::string_view name) const {
  auto key = FKeys.find(Fold(path));
  if (key == FKeys.end()) return nullptr;
  const Section& section = FSections[key->second];
  auto value = section.names.find(Fold(name));
  return value == section.names.end() ? nullptr : &section.entries[value->second].value;
}

void TRegFile::AddKey(const String& path) { KeySection(path); }

bool TRegFile::SetValue(const String& path, Value value) {
  if (value.kind == Value::Damaged || !CanHold(value.name) || !CanHold(value.text) ||
      (value.kind == Value::Other && !IsHexList(value.text)))
    return false;
  Section& section = KeySection(path);
  auto [it, added] = section.names.try_emplace(Fold(value.name), section.entries.size());
  if (added) {
    section.entries.push_back(Entry{false, std::move(value)});
  } else {
    Value& old = section.entries[it->second].value;
    value.name = std::move(old.name);
    old = std::move(value);
  }
  return true;
}
