// Strings and conversions: the class library's helpers for its 8-bit string
// (System.h).
#pragma once

#include <cstdint>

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
