#include "RegFile.h"

#include <algorithm>

namespace {

using Value = TRegFile::Value;

constexpr std::string_view kHeader4 = "REGEDIT4";
constexpr std::string_view kHeader5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kBom = "\xEF\xBB\xBF";

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// prefix in lower case.
bool StartsWithText(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (Lower(s[i]) != prefix[i]) return false;
  return true;
}

// The value of a hex digit, or 16 when c is none.
uint32_t HexValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
  const char lower = static_cast<char>(c | 0x20);
  return lower >= 'a' && lower <= 'f' ? static_cast<uint32_t>(lower - 'a' + 10) : 16;
}

bool IsHex(char c) { return HexValue(c) < 16; }

// A byte a line can carry: no control byte but tab, no DEL.
bool Holdable(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 0x20 && u != 0x7f) || c == '\t';
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// What may follow a value's data on its line: nothing, or blanks and a ";"
// comment.
bool EndsData(std::string_view rest) {
  rest = TrimBlanks(rest);
  return rest.empty() || rest.front() == ';';
}

// The closing quote of the quoted text starting at s[0] == '"', with \" and
// \\ escaped: npos when it is not closed or holds another escape; escaped
// tells whether any escape was met.
size_t QuotedEnd(std::string_view s, bool& escaped) {
  escaped = false;
  for (size_t i = 1; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"') return i;
    if (c == '\\') {
      if (i + 1 >= s.size() || (s[i + 1] != '"' && s[i + 1] != '\\')) return std::string_view::npos;
      escaped = true;
      ++i;
    }
  }
  return std::string_view::npos;
}

// The text between the quotes of s[0, end], its escapes undone.
String Unescaped(std::string_view s, size_t end) {
  String out;
  out.reserve(end);
  for (size_t i = 1; i < end; ++i) {
    if (s[i] == '\\') ++i;
    out += s[i];
  }
  return out;
}

// The quoted name or string of a line: the text itself, or its escapes
// undone.
String QuotedText(std::string_view s, size_t close, bool escaped) {
  return escaped ? Unescaped(s, close) : String(s.substr(1, close - 1));
}

void AppendQuoted(String& out, std::string_view s) {
  out += '"';
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

// Bytes as a byte list holds them: two hex digits each, separated by commas
// with blanks around them allowed, and a comma at the end too.
bool IsByteRun(std::string_view d) {
  while (!d.empty()) {
    d = TrimBlanks(d);
    if (d.size() < 2 || !IsHex(d[0]) || !IsHex(d[1])) return false;
    d = TrimBlanks(d.substr(2));
    if (d.empty()) break;
    if (d.front() != ',') return false;
    d.remove_prefix(1);
  }
  return true;
}

// hex:01,02 or hex(7):41,00 — a byte list of another value type, its lines
// joined.
bool IsHexList(std::string_view d) {
  if (!StartsWithText(d, "hex")) return false;
  d.remove_prefix(3);
  if (!d.empty() && d.front() == '(') {
    const size_t close = d.find(')');
    if (close == std::string_view::npos || close < 2 || close > 9) return false;
    for (size_t i = 1; i < close; ++i)
      if (!IsHex(d[i])) return false;
    d.remove_prefix(close + 1);
  }
  if (d.empty() || d.front() != ':') return false;
  return IsByteRun(d.substr(1));
}

// The part of a byte list's line that holds its bytes: up to a ";" comment,
// without the blanks around it.
std::string_view ListPart(std::string_view s) { return TrimBlanks(s.substr(0, s.find(';'))); }

// Whether a line (trimmed) can go on with a byte list: it holds bytes, and
// perhaps goes on itself.
bool GoesOnWithBytes(std::string_view s) {
  s = ListPart(s);
  if (!s.empty() && s.back() == '\\') s = TrimBlanks(s.substr(0, s.size() - 1));
  return !s.empty() && IsByteRun(s);
}

// A dword or a string: the data after "=" on a value's only line, d, read
// into v (its kind stays Damaged when it cannot be read). Returns what
// follows the data (blanks and a ";" comment), kept when the value is
// written again.
std::string_view ReadScalar(std::string_view d, Value& v) {
  size_t end = 0;
  if (StartsWithText(d, "dword:")) {
    constexpr size_t kDigits = 6;  // where the digits start
    size_t digits = kDigits;
    uint32_t n = 0;
    for (uint32_t h; digits < d.size() && digits - kDigits <= 8 && (h = HexValue(d[digits])) < 16; ++digits)
      n = n << 4 | h;
    if (digits == kDigits || digits - kDigits > 8 || !EndsData(d.substr(digits))) return {};
    v.kind = Value::Dword;
    v.dword = static_cast<int32_t>(n);
    end = digits;
  } else if (!d.empty() && d.front() == '"') {
    bool escaped = false;
    const size_t close = QuotedEnd(d, escaped);
    // A string holding a byte a line cannot carry is no string (escapes
    // hold only quotes and backslashes, which it can).
    if (close == std::string_view::npos || !TRegFile::CanHold(d.substr(1, close - 1)) || !EndsData(d.substr(close + 1)))
      return {};
    v.kind = Value::Sz;
    v.text = QuotedText(d, close, escaped);
    end = close + 1;
  } else {
    return {};
  }
  return d.substr(end);
}

// "name"=-: a deletion, never read here.
bool IsValueDeletion(std::string_view data) { return !data.empty() && data.front() == '-' && EndsData(data.substr(1)); }

// A key path as NormalizeKeyPath reads it: where it lies in `in`, or false.
bool KeyPathIn(std::string_view in, size_t& off, size_t& len) {
  off = 0;
  len = in.size();
  if (len > 0 && in[0] == '\\') ++off, --len;
  if (len > 0 && in[off + len - 1] == '\\') --len;
  if (len == 0) return false;
  const std::string_view p = in.substr(off, len);
  // "[-path]" deletes a key.
  if (p.front() == '\\' || p.back() == '\\' || p.front() == '-') return false;
  for (size_t i = 0; i < p.size(); ++i)
    if (!Holdable(p[i]) || (p[i] == '\\' && p[i + 1] == '\\')) return false;  // the last is no backslash
  return true;
}

// Ends the last line of out, when it has no end yet.
void EndLine(String& out, std::string_view eol) {
  if (!out.empty() && out.back() != '\n') out += eol;
}

bool EndsInBlankLine(const String& s) {
  return s.size() >= 2 && s.back() == '\n' &&
         (s[s.size() - 2] == '\n' || (s.size() >= 3 && s.compare(s.size() - 3, 3, "\n\r\n") == 0));
}

}  // namespace

// The lines of a text one by one, each without its end (LF, CR LF, and any
// more CRs before the LF).
class TRegFile::Lines {
 public:
  explicit Lines(std::string_view text) : FText(text) {}
  bool Next(std::string_view& line) {
    if (FPos >= FText.size()) return false;
    if (FText[FPos] == '\n') {  // a blank line, the most common kind
      line = FText.substr(FPos++, 0);
      return true;
    }
    const size_t nl = FText.find('\n', FPos);
    const size_t stop = nl == std::string_view::npos ? FText.size() : nl;
    size_t end = stop;
    while (end > FPos && FText[end - 1] == '\r') --end;
    line = FText.substr(FPos, end - FPos);
    FPos = nl == std::string_view::npos ? stop : stop + 1;
    return true;
  }
  // Where the next line starts.
  size_t Pos() const { return FPos; }

 private:
  std::string_view FText;
  size_t FPos = 0;
};

bool TRegFile::CanHold(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return Holdable(c); });
}

bool TRegFile::NormalizeKeyPath(std::string_view in, String& out) {
  size_t off = 0, len = 0;
  if (!KeyPathIn(in, off, len)) return false;
  out.assign(in.substr(off, len));
  return true;
}

bool TRegFile::CanStore(const Value& value) {
  return value.kind != Value::Damaged && CanHold(value.name) && CanHold(value.text) &&
         (value.kind != Value::Other || IsHexList(value.text));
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

std::string_view TRegFile::PathOf(const Section& s) const {
  if (s.insertAt == kNone) return FNewPaths[s.pathOff];
  return std::string_view(FText).substr(s.pathOff, s.pathLen);
}

// The key's last section, where its new values go; kNone when it has none.
size_t TRegFile::LastSectionOf(std::string_view path) const {
  for (size_t i = FSections.size(); i-- > 0;)
    if (SameText(PathOf(FSections[i]), path)) return i;
  return kNone;
}

size_t TRegFile::NewSection(std::string_view path) {
  Section s;
  s.pathOff = FNewPaths.size();
  FNewPaths.emplace_back(path);
  FSections.push_back(s);
  return FSections.size() - 1;
}

// The entry that holds the value: of the lines for the name the last
// readable one, else the last one; kNone when the name has none.
size_t TRegFile::Holder(std::string_view path, std::string_view name) const {
  size_t damaged = kNone, section = kNone;
  bool inKey = false;
  for (size_t i = FEntries.size(); i-- > 0;) {
    const Entry& e = FEntries[i];
    if (e.section != section) {
      section = e.section;
      inKey = SameText(PathOf(FSections[section]), path);
    }
    if (!inKey || !SameText(e.value.name, name)) continue;
    if (e.value.kind != Value::Damaged) return i;
    if (damaged == kNone) damaged = i;
  }
  return damaged;
}

// A line starting with "[" (s, trimmed; end: where the line's next line
// starts): the key whose lines follow, or none (a deletion, or a path that
// cannot be read).
void TRegFile::ReadKeyLine(std::string_view s, size_t end, size_t& current) {
  size_t off = 0, len = 0;
  if (s.size() < 2 || s.back() != ']' || !KeyPathIn(s.substr(1, s.size() - 2), off, len)) {
    current = kNone;
    return;
  }
  Section section;
  section.pathOff = static_cast<size_t>(s.data() + 1 + off - FText.data());
  section.pathLen = len;
  section.insertAt = end;
  FSections.push_back(section);
  current = FSections.size() - 1;
}

// The header: the first line that is not blank, or a key line standing in
// its place. False when that line is neither: the text is no store.
bool TRegFile::ReadFirstLine(Lines& lines, size_t& current) {
  std::string_view line;
  while (lines.Next(line)) {
    const std::string_view s = TrimBlanks(line);
    if (s.empty()) continue;
    if (s == kHeader4 || s == kHeader5) {
      FHeaderMissing = false;
      return true;
    }
    size_t off = 0, len = 0;
    if (s.size() < 2 || s.front() != '[' || s.back() != ']' || !KeyPathIn(s.substr(1, s.size() - 2), off, len))
      return false;
    ReadKeyLine(s, lines.Pos(), current);
    return true;
  }
  return true;  // blank lines alone (or nothing): kept as they stood
}

// A line of the key `current` that is neither blank, nor a comment, nor a key
// line: a value, with the lines its byte list goes on over; a deletion or a
// line that is no value is kept as it stands.
void TRegFile::ReadValueLine(Lines& lines, std::string_view line, std::string_view s, size_t current) {
  Section& section = FSections[current];
  section.insertAt = lines.Pos();
  section.openList = kNone;
  // The name: "quoted" or @ for the default value.
  Entry entry;
  entry.section = current;
  size_t pos = 1;
  if (s.front() == '"') {
    bool escaped = false;
    const size_t close = QuotedEnd(s, escaped);
    if (close == std::string_view::npos || !CanHold(s.substr(1, close - 1))) return;
    entry.value.name = QuotedText(s, close, escaped);
    pos = close + 1;
  } else if (s.front() != '@') {
    return;
  }
  const std::string_view rest = TrimBlanks(s.substr(pos));
  if (rest.empty() || rest.front() != '=') return;
  const std::string_view data = TrimBlanks(rest.substr(1));
  if (IsValueDeletion(data)) return;
  entry.begin = static_cast<size_t>(line.data() - FText.data());
  entry.end = entry.begin + line.size();
  if (StartsWithText(data, "hex")) {
    ReadByteList(lines, data, entry);
  } else {
    ReadScalar(data, entry.value);
  }
  if (entry.value.kind == Value::Damaged) entry.value.text.assign(FText, entry.begin, entry.end - entry.begin);
  FEntries.push_back(std::move(entry));
}

// A byte list, from the data on the value's first line: each line's list
// ends at a ";" comment, and one ending in ",\" goes on on the next line that
// is neither blank nor a ";" comment, when that line holds bytes; it is then
// one of the value's lines. Any other line ends the list there, unread, and
// is read on its own; so does the end of the text.
void TRegFile::ReadByteList(Lines& lines, std::string_view data, Entry& entry) {
  entry.list = true;
  String joined;
  std::string_view part = data;
  for (;;) {
    part = ListPart(part);
    if (part.empty() || part.back() != '\\') {
      joined += part;
      break;
    }
    part = TrimBlanks(part.substr(0, part.size() - 1));
    joined += part;
    if (part.empty() || part.back() != ',') return;  // a list broken off between two bytes
    Lines ahead = lines;
    std::string_view next, more;
    bool found = false;
    while ((found = ahead.Next(next)) && ((more = TrimBlanks(next)).empty() || more.front() == ';')) {
    }
    if (!found || !GoesOnWithBytes(more)) {
      // Left open: until a line of the key follows, new lines put after it
      // need a key line of their own.
      Section& section = FSections[entry.section];
      section.insertAt = found ? static_cast<size_t>(next.data() - FText.data()) : FText.size();
      section.openList = FEntries.size();
      return;
    }
    lines = ahead;
    entry.end = static_cast<size_t>(next.data() - FText.data()) + next.size();
    part = more;
  }
  if (IsHexList(joined)) {
    entry.value.kind = Value::Other;
    entry.value.text = std::move(joined);
  }
}

TRegFile TRegFile::Parse(std::string_view text) {
  TRegFile file;
  if (text.substr(0, kBom.size()) == kBom) {
    file.FBom = true;
    text.remove_prefix(kBom.size());
  }
  file.FText.assign(text);
  const size_t nl = file.FText.find('\n');
  if (nl != String::npos && nl > 0 && file.FText[nl - 1] == '\r') file.FEol = "\r\n";
  Lines lines(file.FText);
  size_t current = kNone;  // the section whose lines these are; none before the first key line
  if (!file.ReadFirstLine(lines, current)) {
    TRegFile none;
    none.FNotAStore = true;
    return none;
  }
  // Then line by line: blank lines, comments and the lines of no key are
  // kept as they stand; key lines and value lines are read.
  std::string_view line;
  while (lines.Next(line)) {
    if (line.empty()) continue;
    const std::string_view s = TrimBlanks(line);
    if (s.empty() || s.front() == ';' || s.front() == '#') continue;
    if (s.front() == '[')
      file.ReadKeyLine(s, lines.Pos(), current);
    else if (current != kNone)
      file.ReadValueLine(lines, line, s, current);
  }
  return file;
}

void TRegFile::FormatValue(String& out, const Entry& entry) const {
  // A line read before keeps its indentation and its comment.
  std::string_view comment;
  if (entry.begin != kNone && !entry.list) {
    const std::string_view line = std::string_view(FText).substr(entry.begin, entry.end - entry.begin);
    const size_t first = line.find_first_not_of(" \t");
    out += line.substr(0, first);
    std::string_view s = line.substr(first);
    bool escaped = false;
    const size_t close = s.front() == '@' ? 0 : QuotedEnd(s, escaped);
    s = TrimBlanks(s.substr(close + 1));
    Value read;
    comment = ReadScalar(TrimBlanks(s.substr(1)), read);
  }
  const Value& v = entry.value;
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
  out += comment;
}

// The values set since in a key read from the text, which have no line
// there: after the last line of its last section.
void TRegFile::FormatNewValues(String& out, size_t section) const {
  EndLine(out, FEol);
  // After a list still open a key line is needed: the new lines would read
  // as more of that list. A list written over (as one line) is open no more.
  const Section& s = FSections[section];
  if (s.openList != kNone && !FEntries[s.openList].rewritten) {
    out += '[';
    out += PathOf(s);
    out += ']';
    out += FEol;
  }
  for (const Entry& e : FEntries)
    if (e.section == section && e.begin == kNone) {
      FormatValue(out, e);
      out += FEol;
    }
}

// The keys set since, at the end, each after a blank line.
void TRegFile::FormatNewKeys(String& out) const {
  for (size_t k = 0; k < FSections.size(); ++k) {
    const Section& s = FSections[k];
    if (s.insertAt != kNone) continue;
    EndLine(out, FEol);
    if (!EndsInBlankLine(out)) out += FEol;
    out += '[';
    out += PathOf(s);
    out += ']';
    out += FEol;
    for (const Entry& e : FEntries)
      if (e.section == k) {
        FormatValue(out, e);
        out += FEol;
      }
    out += FEol;
  }
}

String TRegFile::Format() const {
  String out;
  out.reserve(FText.size() + 256);
  if (FBom) out += kBom;
  if (FHeaderMissing) {
    out += kHeader4;
    out += FEol;
    out += FEol;
  }
  // What a write changes, in the order of the text: values written over
  // their lines, and after a key's last line the values it has no line for.
  struct Edit {
    size_t at;
    bool insert;  // else: a value written over its lines
    size_t index;
    bool operator<(const Edit& o) const { return at != o.at ? at < o.at : insert < o.insert; }
  };
  std::vector<Edit> edits;
  for (size_t i = 0; i < FEntries.size(); ++i) {
    const Entry& e = FEntries[i];
    if (!e.rewritten) continue;
    if (e.begin != kNone)
      edits.push_back({e.begin, false, i});
    else if (FSections[e.section].insertAt != kNone)
      edits.push_back({FSections[e.section].insertAt, true, e.section});
  }
  std::sort(edits.begin(), edits.end());
  // One insertion per section, however many values it gets.
  edits.erase(std::unique(edits.begin(), edits.end(),
                          [](const Edit& a, const Edit& b) { return a.insert && b.insert && a.at == b.at; }),
              edits.end());
  size_t done = 0;
  for (const Edit& e : edits) {
    out.append(FText, done, e.at - done);
    done = e.at;
    if (e.insert) {
      FormatNewValues(out, e.index);
    } else {
      FormatValue(out, FEntries[e.index]);
      done = FEntries[e.index].end;
    }
  }
  out.append(FText, done);
  FormatNewKeys(out);
  return out;
}

bool TRegFile::KeyExists(std::string_view path) const {
  for (const Section& s : FSections) {
    const std::string_view p = PathOf(s);
    if (p.size() == path.size()
            ? SameText(p, path)
            : p.size() > path.size() && p[path.size()] == '\\' && SameText(p.substr(0, path.size()), path))
      return true;
  }
  return false;
}

const TRegFile::Value* TRegFile::Find(std::string_view path, std::string_view name) const {
  const size_t holder = Holder(path, name);
  return holder == kNone ? nullptr : &FEntries[holder].value;
}

void TRegFile::AddKey(const String& path) {
  if (LastSectionOf(path) == kNone) NewSection(path);
}

bool TRegFile::SetValue(const String& path, const Value& value) {
  if (!CanStore(value)) return false;
  size_t holder = Holder(path, value.name);
  if (holder == kNone) {
    size_t section = LastSectionOf(path);
    if (section == kNone) section = NewSection(path);
    Entry entry;
    entry.section = section;
    entry.value.name = value.name;
    FEntries.push_back(std::move(entry));
    holder = FEntries.size() - 1;
  }
  Entry& entry = FEntries[holder];
  String name = std::move(entry.value.name);  // the spelling it was first given
  entry.value = value;
  entry.value.name = std::move(name);
  if (value.kind == Value::Dword) entry.value.text.clear();
  entry.rewritten = true;
  return true;
}
