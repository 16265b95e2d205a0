/*
 * Checks trimming, conversion between text and 32-bit integers, and caseless comparison against
 * fixed inputs and expected results. The tests share no state, so they can run in any order. Table
 * rows use non-fatal checks, so one bad row does not hide those after it; the refusal test turns
 * this round and counts a normal return as the failure.
 */
#include "SysUtils.h"

#include <gtest/gtest.h>

#include "Exceptions.h"

TEST(Trim, RemovesEveryCodeUpTo32AndKeepsTheRest) {
  struct Case {
    String in, out;
  };
  // The NUL row passes its length, 3, because a bare literal would end at its first NUL and arrive
  // empty. 0x7f is above 32, so it stays even at the end.
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"  42  ", "42"},
      {"\t\r\n 7\x01\x1f", "7"},
      {String("\0x\0", 3), "x"},
      {"a b", "a b"},
      // UTF-8 bytes are above 127 and must survive a signed char.
      {" 乳房 ", "乳房"},
      {"ｶﾅ\x7f", "ｶﾅ\x7f"},
  };
  for (const auto& c : cases) EXPECT_EQ(Trim(c.in), c.out) << '"' << c.in << '"';
}

TEST(StrToInt, AcceptsDecimalAndTheHexForms) {
  struct Case {
    String in;
    int32_t out;
  };
  // The sign has to count before the range check: -$80000000 fits as INT32_MIN, while $80000000
  // alone is refused below and does not wrap. Leading zeros may exceed ten digits, so length alone
  // is no overflow test.
  const Case cases[] = {
      {"0", 0},
      {"42", 42},
      {"   42", 42},
      {"+5", 5},
      {"-5", -5},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"$10", 16},
      {"$ff", 255},
      {"x1F", 31},
      {"X1f", 31},
      {"0x10", 16},
      {"0X7FFFFFFF", INT32_MAX},
      {"-$80000000", INT32_MIN},
      {"-0x10", -16},
      {"00000000000000000000123", 123},
      // Full-width, as an input method left on types them, alone or mixed.
      {"１０１", 101},
      {"１0１", 101},
      {"   ４２", 42},
      {"＋５", 5},
      {"－５", -5},
      {"＄ｆｆ", 255},
      {"＄ＦＦ", 255},
      {"ｘ１Ｆ", 31},
      {"Ｘ１ｆ", 31},
      {"０ｘ１０", 16},
      {"０Ｘ７ＦＦＦＦＦＦＦ", INT32_MAX},
      {"－２１４７４８３６４８", INT32_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(StrToInt(c.in), c.out) << c.in;
}

TEST(StrToInt, RefusesAnythingElseWithTheTextGiven) {
  // Leading ASCII spaces are accepted above, but trailing ones, a tab and the wide space U+3000
  // are not. The \xEF\xBC rows end inside a three-byte UTF-8 character, so a reader must not run
  // past the end.
  const String bad[] = {"",
                        " ",
                        "-",
                        "+",
                        "$",
                        "0x",
                        "x",
                        "42 ",
                        "4 2",
                        "1.5",
                        "--1",
                        "+-1",
                        "-+1",
                        "$-1",
                        "0x+1",
                        "2147483648",
                        "-2147483649",
                        "$80000000",
                        "99999999999999999999999",
                        "abc",
                        "１．５",
                        "１\u3000",
                        "\u3000１",
                        "１２ａ",
                        "－－１",
                        "＋-1",
                        "２１４７４８３６４８",
                        "０ｂ１０１",
                        "ｇ",
                        "\xEF\xBC",
                        "1\xEF\xBC\x91\xEF",
                        "\t1",
                        "0b101",
                        "1e3"};
  for (const auto& text : bad) {
    try {
      StrToInt(text);
      ADD_FAILURE() << "accepted \"" << text << '"';
    } catch (const EConvertError& e) {
      // The message quotes the input untouched, with full-width characters and blanks as they were
      // typed.
      EXPECT_EQ(e.Message, "'" + text + "' は整数ではありません");
    }
  }
}

TEST(IntToStr, PlainDigits) {
  EXPECT_EQ(IntToStr(0), "0");
  EXPECT_EQ(IntToStr(200), "200");
  EXPECT_EQ(IntToStr(-17), "-17");
  // The magnitude, 2147483648, does not fit in int32_t, so negating first would overflow.
  EXPECT_EQ(IntToStr(INT32_MIN), "-2147483648");
}

// Only ASCII letters fold: the bytes beside them ('@', '[', '`', '{') and
// the bytes of a Shift JIS or UTF-8 name compare as they are.
TEST(SameText, FoldsTheCaseOfAsciiLettersOnly) {
  struct Case {
    std::string_view a, b;
    bool same;
  };
  // '@' (0x40) and '`' (0x60) differ by 0x20 just as 'A' and 'a' do, so a fold that only sets that
  // bit would wrongly match them.
  for (const Case c : {Case{"Software\\KAVRO", "software\\kavro", true}, Case{"", "", true}, Case{"A", "a", true},
                       Case{"Z", "z", true}, Case{"ab", "abc", false}, Case{"@", "`", false}, Case{"[", "{", false},
                       Case{"\x82\x60", "\x82\x81", false}, Case{"\xC3\x89", "\xC3\xA9", false}}) {
    EXPECT_EQ(SameText(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(SameText(c.b, c.a), c.same);
  }
}
