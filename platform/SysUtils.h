// Strings and conversions: the class library's helpers for its 8-bit string
// (System.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "System.h"

// Removes every leading and trailing character whose code is 32 or less.
String Trim(const String& s);

// Leading spaces, an optional sign, then decimal digits or a hexadecimal number
// introduced by '$', 'x', 'X', "0x" or "0X"; the value must fit 32 signed bits.
// Their full-width forms (U+FF10 to U+FF19, U+FF0B, U+FF0D, ＄, ｘ, Ｘ and
// the letters Ａ to Ｆ, ａ to ｆ) count as these. Anything else raises
// EConvertError "'%s' は整数ではありません", with s as given.
int32_t StrToInt(const String& s);

String IntToStr(int64_t value);

// Replaces the first "%s" of fmt by arg.
String FormatStr(const String& fmt, const String& arg);

// Whether the two are the same text but for the case of ASCII letters.
inline bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    const char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
    if (x != y) return false;
  }
  return true;
}
