#include "RegFile.h"

#include <algorithm>
#include <cstring>

#include "RegText.h"

using namespace RegText;

namespace {

using Value = TRegFile::Value;

constexpr std::string_view kHeader4 = "REGEDIT4";
constexpr std::string_view kHeader5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The data after "=" on a value's only line, d, as a dword or a string: its
// kind (Damaged when it is neither, or when more than blanks and a ";"
// comment follow it) and where it ends in d (what follows is kept when the
// value is written again).
struct Scalar {
  Value::Kind kind;
  size_t end;
};
Scalar FindScalar(std::string_view d) {
  if (StartsWithWord(d, "dword") && d.size() > 5 && d[5] == ':') {
    constexpr size_t kDigits = 6;  // where the digits start
    // One to eight digits: a ninth is looked at, to refuse it.
    const size_t stop = std::min(d.size(), kDigits + 9);
    size_t end = kDigits;
    while (end < stop && IsHex(d[end])) ++end;
    const bool ok = end > kDigits && end - kDigits <= 8 && EndsData(d.substr(end));
    return {ok ? Value::Dword : Value::Damaged, end};
  }
  if (d.empty() || d.front() != '"') return {Value::Damaged, 0};
  bool escaped = false;
  const size_t close = QuotedEnd(d, escaped);
  if (close == std::string_view::npos) return {Value::Damaged, 0};
  return {EndsData(d.substr(close + 1)) ? Value::Sz : Value::Damaged, close + 1};
}

// The dword or the string the data d holds, of the kind FindScalar found.
void ReadScalar(std::string_view d, Value& into) {
  if (into.kind == Value::Dword) {
    uint32_t n = 0;
    for (size_t i = 6; i < d.size() && IsHex(d[i]); ++i) n = n << 4 | HexValue(d[i]);
    into.dword = static_cast<int32_t>(n);
  } else {
    bool escaped = false;
    const size_t close = QuotedEnd(d, escaped);
    into.text = Unquoted(d.substr(1, close - 1), escaped);
  }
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
// more CRs before the LF); empty lines, which nothing reads, are passed over.
class TRegFile::Lines {
 public:
  explicit Lines(std::string_view text) : FBegin(text.data()), FPos(FBegin), FEnd(FBegin + text.size()) {}
  bool Next(std::string_view& line) {
    while (FPos != FEnd && *FPos == '\n') ++FPos;  // empty lines, the most common kind, are no one's
    if (FPos == FEnd) return false;
    const char* const start = FPos;
    const auto* nl = static_cast<const char*>(std::memchr(start, '\n', static_cast<size_t>(FEnd - start)));
    const char* stop = nl ? nl : FEnd;
    FPos = nl ? nl + 1 : FEnd;
    while (stop != start && stop[-1] == '\r') --stop;
    line = std::string_view(start, static_cast<size_t>(stop - start));
    return true;
  }
  // Where the next line starts.
  size_t Pos() const { return static_cast<size_t>(FPos - FBegin); }

 private:
  const char* FBegin;
  const char* FPos;
  const char* FEnd;
};

bool TRegFile::CanHold(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return Holdable(c); });
}

bool TRegFile::NormalizeKeyPath(std::string_view in, String& out) {
  std::string_view path;
  if (!KeyPathIn(in, path)) return false;
  out.assign(path);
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
  s.pathOff = static_cast<Offset>(FNewPaths.size());
  FNewPaths.emplace_back(path);
  FSections.push_back(s);
  return FSections.size() - 1;
}

bool TRegFile::NameIs(const Entry& e, std::string_view name) const {
  if (e.begin == kNone) return SameText(FValues[e.value].name, name);
  const std::string_view spelt = std::string_view(FText).substr(e.nameAt, e.nameLen);
  return e.escapedName ? SameText(Unquoted(spelt, true), name) : SameText(spelt, name);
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
    if (!inKey || !NameIs(e, name)) continue;
    if (e.kind != Value::Damaged) return i;
    if (damaged == kNone) damaged = i;
  }
  return damaged;
}

// The data of an entry read from the text, on its first line (line, without
// its end): after its name's closing quote (or its "@"), blanks, the "=" and
// blanks.
std::string_view TRegFile::DataOf(const Entry& e, std::string_view line) const {
  const Offset afterName = e.nameAt + e.nameLen + (FText[e.nameAt - 1] == '"' ? 1 : 0);
  return SkipBlanks(SkipBlanks(line.substr(afterName - e.begin)).substr(1));
}

// The value of an entry read from the text, from its lines.
TRegFile::Value TRegFile::Decode(const Entry& e) const {
  Value v;
  v.kind = e.kind;
  v.name = Unquoted(std::string_view(FText).substr(e.nameAt, e.nameLen), e.escapedName);
  const std::string_view lines = std::string_view(FText).substr(e.begin, e.end - e.begin);
  if (e.kind == Value::Damaged) {
    v.text = lines;  // as they stood
    return v;
  }
  Lines each(lines);
  std::string_view line;
  each.Next(line);
  const std::string_view data = DataOf(e, line);
  if (!e.list) {
    ReadScalar(data, v);
    return v;
  }
  // The lines' pieces joined; blank and ";" lines between them hold none.
  bool goesOn = false;
  v.text = ListPiece(data, goesOn);
  while (goesOn && each.Next(line)) {
    const std::string_view s = TrimBlanks(line);
    if (!s.empty() && s.front() != ';') v.text += ListPiece(s, goesOn);
  }
  return v;
}

// The entry's value, decoded at the first call for an entry read.
const TRegFile::Value& TRegFile::ValueOf(const Entry& e) const {
  if (e.value == kNone) {
    FValues.push_back(Decode(e));
    e.value = static_cast<Offset>(FValues.size() - 1);
  }
  return FValues[e.value];
}

// The header: the first line that is not blank, or a key line standing in
// its place, which is left to be read as the key line it is. False when that
// line is neither: the text is no store.
bool TRegFile::ReadFirstLine(Lines& lines) {
  std::string_view line, path;
  for (Lines before = lines; lines.Next(line); before = lines) {
    const std::string_view s = TrimBlanks(line);
    if (s.empty()) continue;
    if (s == kHeader4 || s == kHeader5) {
      FHeaderMissing = false;
      return true;
    }
    lines = before;
    return s.front() == '[' && KeyLinePath(s, path);
  }
  return true;  // blank lines alone (or nothing): kept as they stood
}

// A line of the key `current` that is neither blank, nor a comment, nor a key
// line (s: from its first byte that is no blank): a value, with the lines its byte list goes on over; a deletion or a
// line that is no value is kept as it stands. Only its kind is found here:
// its name and data are read from its lines when asked for.
void TRegFile::ReadValueLine(Lines& lines, std::string_view line, std::string_view s, size_t current) {
  Section& section = FSections[current];
  section.insertAt = static_cast<Offset>(lines.Pos());
  section.openList = kNone;
  size_t nameEnd = 0;
  bool escaped = false;
  std::string_view data;
  if (!SplitValueLine(s, nameEnd, escaped, data) || IsValueDeletion(data)) return;
  Entry& entry = FEntries.emplace_back();
  entry.section = static_cast<Offset>(current);
  entry.begin = At(line.data());
  entry.end = entry.begin + static_cast<Offset>(line.size());
  entry.nameAt = At(s.data() + 1);
  entry.nameLen = static_cast<Offset>(nameEnd == 0 ? 0 : nameEnd - 1);
  entry.escapedName = escaped;
  entry.kind = FindScalar(data).kind;
  if (entry.kind == Value::Damaged && StartsWithWord(data, "hex")) ReadByteList(lines, data, entry);
}

// A byte list, from the data on the value's first line: each line's list
// ends at a ";" comment, and one ending in ",\" goes on on the next line that
// is neither blank nor a ";" comment, when that line holds bytes; it is then
// one of the value's lines. Any other line ends the list there, unread, and
// is read on its own; so does the end of the text.
void TRegFile::ReadByteList(Lines& lines, std::string_view data, Entry& entry) {
  entry.list = true;
  bool goesOn = false;
  const std::string_view first = ListPiece(data, goesOn);
  std::string_view piece = first;
  while (goesOn) {
    if (piece.empty() || piece.back() != ',') return;  // a list broken off between two bytes
    Lines ahead = lines;
    std::string_view next, more;
    bool found = false;
    while ((found = ahead.Next(next)) && ((more = TrimBlanks(next)).empty() || more.front() == ';')) {
    }
    if (found) piece = ListPiece(more, goesOn);
    if (!found || piece.empty() || !IsByteRun(piece)) {
      // Left open: until a line of the key follows, new lines put after it
      // need a key line of their own.
      Section& section = FSections[entry.section];
      section.insertAt = found ? At(next.data()) : static_cast<Offset>(FText.size());
      section.openList = static_cast<Offset>(&entry - FEntries.data());
      return;
    }
    lines = ahead;
    entry.end = At(next.data()) + static_cast<Offset>(next.size());
  }
  // Every piece after the first holds bytes, and every one before the last
  // ends in a comma: the joined list reads as its first piece does.
  if (IsHexList(first)) entry.kind = Value::Other;
}

bool TRegFile::ReadText() {
  const size_t nl = FText.find('\n');
  if (nl != String::npos && nl > 0 && FText[nl - 1] == '\r') FEol = "\r\n";
  Lines lines(FText);
  if (!ReadFirstLine(lines)) return false;
  size_t current = kNone;  // the section whose lines these are; none before the first key line
  // Then line by line: blank lines, comments and the lines of no key are
  // kept as they stand; key lines and value lines are read.
  std::string_view line;
  while (lines.Next(line)) {
    const std::string_view s = SkipBlanks(line);
    if (s.empty() || s.front() == ';' || s.front() == '#') continue;
    if (s.front() == '[') {
      std::string_view path;
      current = kNone;
      if (KeyLinePath(s, path)) {
        FSections.push_back(
            {At(path.data()), static_cast<Offset>(path.size()), static_cast<Offset>(lines.Pos()), kNone});
        current = FSections.size() - 1;
      }
    } else if (current != kNone) {
      ReadValueLine(lines, line, s, current);
    }
  }
  return true;
}

TRegFile TRegFile::Parse(std::string_view text) { return Parse(String(text)); }

TRegFile TRegFile::Parse(String&& text) {
  TRegFile file;
  size_t skip = 0;
  if (std::string_view(text).substr(0, kBom.size()) == kBom) {
    file.FBom = true;
    skip = kBom.size();
  }
  if (text.size() - skip < kNone) {
    text.erase(0, skip);
    file.FText = std::move(text);
    if (file.ReadText()) return file;
  }
  file = TRegFile();
  file.FNotAStore = true;
  return file;
}

void TRegFile::FormatValue(String& out, const Entry& entry) const {
  // A line read before keeps its indentation and its comment.
  std::string_view comment;
  if (entry.begin != kNone && !entry.list) {
    const std::string_view line = std::string_view(FText).substr(entry.begin, entry.end - entry.begin);
    const size_t first = line.find_first_not_of(" \t");
    out += line.substr(0, first);
    const std::string_view data = TrimEnd(DataOf(entry, line));
    const Scalar scalar = FindScalar(data);
    if (scalar.kind != Value::Damaged) comment = data.substr(scalar.end);
  }
  const Value& v = ValueOf(entry);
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
  return holder == kNone ? nullptr : &ValueOf(FEntries[holder]);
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
    entry.section = static_cast<Offset>(section);
    entry.value = static_cast<Offset>(FValues.size());
    FValues.emplace_back().name = value.name;
    FEntries.push_back(entry);
    holder = FEntries.size() - 1;
  }
  Entry& entry = FEntries[holder];
  ValueOf(entry);
  Value& held = FValues[entry.value];
  String name = std::move(held.name);  // the spelling it was first given
  held = value;
  held.name = std::move(name);
  if (value.kind == Value::Dword) held.text.clear();
  entry.kind = value.kind;
  entry.rewritten = true;
  return true;
}
