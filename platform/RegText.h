// The lines of the registry export text (RegFile.h), byte by byte: what a
// line of each kind may hold, checked and read on string views into the text,
// and written back (ours). Shared by the parse, which only checks a line, and
// by the look-ups and writes, which decode and encode it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "System.h"

namespace RegText {

// The value of a hex digit, or 16 when c is none.
constexpr uint32_t HexValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
  const char lower = static_cast<char>(c | 0x20);
  return lower >= 'a' && lower <= 'f' ? static_cast<uint32_t>(lower - 'a' + 10) : 16;
}

// What a reader asks of each byte, looked up rather than worked out on
// every byte of every line.
enum : uint8_t {
  kHoldable = 1,  // a line can carry it: no control byte but tab, no DEL
  kPlain = 2,     // holdable, and neither a quote nor a backslash
  kHex = 4,       // a hex digit
  kPathByte = 8,  // holdable, and no backslash
};
inline constexpr auto kClasses = [] {
  std::array<uint8_t, 256> classes{};
  for (int u = 0; u < 256; ++u) {
    const bool holdable = (u >= 0x20 && u != 0x7f) || u == '\t';
    classes[u] = static_cast<uint8_t>((holdable ? kHoldable : 0) | (holdable && u != '"' && u != '\\' ? kPlain : 0) |
                                      (HexValue(static_cast<char>(u)) < 16 ? kHex : 0) |
                                      (holdable && u != '\\' ? kPathByte : 0));
  }
  return classes;
}();

inline bool Is(char c, uint8_t what) { return (kClasses[static_cast<unsigned char>(c)] & what) != 0; }

inline bool IsHex(char c) { return Is(c, kHex); }

inline bool Holdable(char c) { return Is(c, kHoldable); }

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// s from its first byte that is no blank.
inline std::string_view SkipBlanks(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && IsBlank(s[b])) ++b;
  s.remove_prefix(b);
  return s;
}

// s up to its last byte that is no blank.
inline std::string_view TrimEnd(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && IsBlank(s[e - 1])) --e;
  return s.substr(0, e);
}

inline std::string_view TrimBlanks(std::string_view s) { return TrimEnd(SkipBlanks(s)); }

// Whether s starts with word (lower-case ASCII letters), in any case.
inline bool StartsWithWord(std::string_view s, std::string_view word) {
  if (s.size() < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if ((s[i] | 0x20) != word[i]) return false;  // 0x20 makes a capital small, and only a capital its letter
  return true;
}

// What may follow a value's data on its line: nothing, or blanks and a ";"
// comment.
inline bool EndsData(std::string_view rest) {
  rest = SkipBlanks(rest);
  return rest.empty() || rest.front() == ';';
}

// The closing quote of the quoted text starting at s[0] == '"', with \" and
// \\ escaped: npos when it is not closed, holds another escape or a byte a
// line cannot carry (an escape holds a quote or a backslash, which it can);
// escaped tells whether any escape was met.
inline size_t QuotedEnd(std::string_view s, bool& escaped) {
  escaped = false;
  for (size_t i = 1; i < s.size(); ++i) {
    if (Is(s[i], kPlain)) continue;
    const char c = s[i];
    if (c == '"') return i;
    if (c == '\\') {
      if (i + 1 >= s.size() || (s[i + 1] != '"' && s[i + 1] != '\\')) return std::string_view::npos;
      escaped = true;
      ++i;
    } else if (!Holdable(c)) {
      return std::string_view::npos;
    }
  }
  return std::string_view::npos;
}

// The text between a pair of quotes (as QuotedEnd found them), its escapes
// undone.
String Unquoted(std::string_view inner, bool escaped);

// s in quotes, with \" and \\ escaped.
void AppendQuoted(String& out, std::string_view s);

// Bytes as a byte list holds them: two hex digits each, separated by commas
// with blanks around them allowed, and a comma at the end too.
bool IsByteRun(std::string_view d);

// hex:01,02 or hex(7):41,00 — a byte list of another value type, its lines
// joined.
bool IsHexList(std::string_view d);

// The bytes of one line of a byte list: its part up to a ";" comment, without
// the blanks around it and without a last backslash, which takes the list on
// to another line (goesOn).
std::string_view ListPiece(std::string_view s, bool& goesOn);

// "name"=-: a deletion, never read here.
inline bool IsValueDeletion(std::string_view data) {
  return !data.empty() && data.front() == '-' && EndsData(data.substr(1));
}

// A line of a value, s (without its indentation, not empty): its name, quoted
// (closed at s[nameEnd]) or "@" (nameEnd 0), and its data after "=", from its
// first byte that is no blank. False when s is no value's line.
inline bool SplitValueLine(std::string_view s, size_t& nameEnd, bool& escaped, std::string_view& data) {
  escaped = false;
  nameEnd = 0;
  if (s.front() == '"') {
    nameEnd = QuotedEnd(s, escaped);
    if (nameEnd == std::string_view::npos) return false;
  } else if (s.front() != '@') {
    return false;
  }
  s.remove_prefix(nameEnd + 1);  // the name
  s = SkipBlanks(s);
  if (s.empty() || s.front() != '=') return false;
  s.remove_prefix(1);
  data = SkipBlanks(s);
  return true;
}

// A key path as NormalizeKeyPath reads it: `in` without one leading and one
// trailing backslash, or false when that is no key path.
inline bool KeyPathIn(std::string_view in, std::string_view& path) {
  if (!in.empty() && in.front() == '\\') in.remove_prefix(1);
  if (!in.empty() && in.back() == '\\') in.remove_suffix(1);
  // "[-path]" deletes a key.
  if (in.empty() || in.front() == '\\' || in.back() == '\\' || in.front() == '-') return false;
  for (const char *p = in.data(), *const end = p + in.size(); p != end; ++p)
    if (!Is(*p, kPathByte) && (*p != '\\' || p[1] == '\\')) return false;  // the last is no backslash
  path = in;
  return true;
}

// A key line, s from its "[": the path between its brackets, read as
// KeyPathIn reads it; false when the line has none (a deletion, a path that
// cannot be read, or more than blanks after the "]").
inline bool KeyLinePath(std::string_view s, std::string_view& path) {
  s = TrimEnd(s);
  return s.size() >= 2 && s.back() == ']' && KeyPathIn(std::string_view(s.data() + 1, s.size() - 2), path);
}

}  // namespace RegText
