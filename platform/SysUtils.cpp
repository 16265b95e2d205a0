#include "SysUtils.h"

#include <charconv>
#include <limits>

#include "Exceptions.h"

String Trim(const String& s) {
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  size_t b = 0, e = s.size();
  while (b < e && blank(s[b])) ++b;
  while (e > b && blank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

int32_t StrToInt(const String& s) {
  const char* p = s.data();
  const char* end = p + s.size();
  while (p < end && *p == ' ') ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = (*p++ == '-');
  int base = 10;
  if (p < end && (*p == '$' || *p == 'x' || *p == 'X')) {
    base = 16, ++p;
  } else if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16, p += 2;
  }
  // from_chars takes no sign of its own here, so a second sign is refused.
  uint64_t magnitude = 0;
  if (p == end || *p == '+' || *p == '-') throw EConvertError(s);
  auto [last, ec] = std::from_chars(p, end, magnitude, base);
  if (ec != std::errc() || last != end) throw EConvertError(s);
  const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
  if (magnitude > limit) throw EConvertError(s);
  return negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude)) : static_cast<int32_t>(magnitude);
}

String IntToStr(int64_t value) { return std::to_string(value); }

String FormatStr(const String& fmt, const String& arg) {
  String out = fmt;
  if (auto at = out.find("%s"); at != String::npos) out.replace(at, 2, arg);
  return out;
}
