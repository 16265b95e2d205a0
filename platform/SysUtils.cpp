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

namespace {

// The full-width forms a Japanese input method left on gives (UTF-8 EF BC xx,
// EF BD xx: U+FF00 to U+FF7F) of the characters a number is written with,
// as their half-width forms; everything else as it is.
String HalfWidthNumber(const String& s) {
  String out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 == 0xEF && i + 2 < s.size()) {
      const auto b1 = static_cast<unsigned char>(s[i + 1]), b2 = static_cast<unsigned char>(s[i + 2]);
      if ((b1 == 0xBC || b1 == 0xBD) && b2 >= 0x80 && b2 <= 0xBF) {
        const char half = static_cast<char>(0x20 + ((b1 - 0xBC) << 6) + (b2 - 0x80));
        const bool numeric = (half >= '0' && half <= '9') || half == '+' || half == '-' || half == '$' || half == 'x' ||
                             half == 'X' || (half >= 'A' && half <= 'F') || (half >= 'a' && half <= 'f');
        if (numeric) {
          out += half;
          i += 2;
          continue;
        }
      }
    }
    out += s[i];
  }
  return out;
}

}  // namespace

// Full-width digits, signs and hexadecimal prefixes and letters read as
// their half-width forms (ours: the original's text is Shift-JIS, where an
// input method left on is off for number boxes); the error names the text as
// it was given.
int32_t StrToInt(const String& given) {
  const String s = HalfWidthNumber(given);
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
  if (p == end || *p == '+' || *p == '-') throw EConvertError(given);
  auto [last, ec] = std::from_chars(p, end, magnitude, base);
  if (ec != std::errc() || last != end) throw EConvertError(given);
  const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
  if (magnitude > limit) throw EConvertError(given);
  return negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude)) : static_cast<int32_t>(magnitude);
}

String IntToStr(int64_t value) { return std::to_string(value); }

String FormatStr(const String& fmt, const String& arg) {
  String out = fmt;
  if (auto at = out.find("%s"); at != String::npos) out.replace(at, 2, arg);
  return out;
}
