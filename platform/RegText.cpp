/*
 * Converts quoted text to and from its escaped form and checks byte lists, a line at a time or
 * joined, keeping no state between calls.
 */
#include "RegText.h"

namespace RegText {

String Unquoted(std::string_view inner, bool escaped) {
  if (!escaped) return String(inner);
  String out;
  out.reserve(inner.size());
  for (size_t i = 0; i < inner.size(); ++i) {
    // QuotedEnd accepts a backslash only before a quote or another backslash, so this step stays
    // inside inner.
    if (inner[i] == '\\') ++i;
    out += inner[i];
  }
  return out;
}

void AppendQuoted(String& out, std::string_view s) {
  out += '"';
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

bool IsByteRun(std::string_view d) {
  while (!d.empty()) {
    d = TrimBlanks(d);
    if (d.size() < 2 || !IsHex(d[0]) || !IsHex(d[1])) return false;
    d = TrimBlanks(d.substr(2));
    // The last byte needs no comma; "01," instead ends through the loop condition and passes too.
    if (d.empty()) break;
    if (d.front() != ',') return false;
    d.remove_prefix(1);
  }
  return true;
}

bool IsHexList(std::string_view d) {
  if (!StartsWithWord(d, "hex")) return false;
  d.remove_prefix(3);
  if (!d.empty() && d.front() == '(') {
    const size_t close = d.find(')');
    // The index of ")" equals the digit count plus one, so 2 to 9 allows one to eight digits.
    if (close == std::string_view::npos || close < 2 || close > 9) return false;
    for (size_t i = 1; i < close; ++i)
      if (!IsHex(d[i])) return false;
    d.remove_prefix(close + 1);
  }
  if (d.empty() || d.front() != ':') return false;
  return IsByteRun(d.substr(1));
}

std::string_view ListPiece(std::string_view s, bool& goesOn) {
  s = TrimBlanks(s.substr(0, s.find(';')));
  goesOn = !s.empty() && s.back() == '\\';
  return goesOn ? TrimBlanks(s.substr(0, s.size() - 1)) : s;
}

}  // namespace RegText
