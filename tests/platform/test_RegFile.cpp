// The registry export text on strings: what is read, what is written back,
// and that lines which cannot be read come back as they stood.
#include "RegFile.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using Value = TRegFile::Value;

const String kUnit1 = "SOFTWARE\\VAQ\\KAVRO_E\\UNIT1";

// Format(Parse(x)), checked to be a fixed point: written again, it stays.
String Rewritten(std::string_view text) {
  const String once = TRegFile::Parse(text).Format();
  EXPECT_EQ(TRegFile::Parse(once).Format(), once) << "not stable for:\n" << text;
  return once;
}

std::optional<int32_t> Dword(const TRegFile& f, std::string_view path, std::string_view name) {
  const Value* v = f.Find(path, name);
  if (!v || v->kind != Value::Dword) return std::nullopt;
  return v->dword;
}

TEST(RegFile, WellFormedTextsAreWrittenInTheCanonicalForm) {
  struct Case {
    const char* what;
    String in, out;
  };
  const Case cases[] = {
      {"empty", "", "REGEDIT4\n\n"},
      {"only the header", "REGEDIT4\n", "REGEDIT4\n\n"},
      {"canonical", "REGEDIT4\n\n[A]\n\"x\"=dword:00000001\n\n", "REGEDIT4\n\n[A]\n\"x\"=dword:00000001\n\n"},
      {"CRLF, BOM, blanks, comments, short dword",
       "\xEF\xBB\xBFREGEDIT4\r\n; c\r\n  [A]  \r\n\t\"x\" = DWORD:7 \r\n;x\r\n",
       "REGEDIT4\n\n[A]\n\"x\"=dword:00000007\n\n"},
      {"strings, default value, other types",
       "REGEDIT4\n[A]\n@=\"d\"\n\"s\"=\"q \\\" b \\\\ \"\n\"b\"=hex:01,02,\\\n  03\n\"m\"=hex(7):41,00\n",
       "REGEDIT4\n\n[A]\n@=\"d\"\n\"s\"=\"q \\\" b \\\\ \"\n\"b\"=hex:01,02,03\n\"m\"=hex(7):41,00\n\n"},
      {"second section of a key and later value win in place",
       "REGEDIT4\n[A]\n\"x\"=dword:1\n\"y\"=dword:2\n[B]\n[a]\n\"X\"=dword:3\n\"z\"=dword:4\n",
       "REGEDIT4\n\n[A]\n\"x\"=dword:00000003\n\"y\"=dword:00000002\n\"z\"=dword:00000004\n\n[B]\n\n"},
      {"no header: starts with a key", "[A]\n\"x\"=dword:1\n", "REGEDIT4\n\n[A]\n\"x\"=dword:00000001\n\n"},
      {"version 5 header is kept", "Windows Registry Editor Version 5.00\r\n\r\n[A]\r\n\"x\"=dword:1\r\n",
       "Windows Registry Editor Version 5.00\n\n[A]\n\"x\"=dword:00000001\n\n"},
      {"blank lines before the header", "\n \r\nREGEDIT4\n[A]\n", "REGEDIT4\n\n[A]\n\n"},
      {"blank lines before a first key", "\n\n[A]\n", "REGEDIT4\n\n[A]\n\n"},
      {"one slash around a key path is dropped", "REGEDIT4\n[\\A\\B\\]\n", "REGEDIT4\n\n[A\\B]\n\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Rewritten(c.in), c.out) << c.what;
}

// Every line that cannot be read is written back as it stood, where it stood;
// the good keys and values around it are read.
TEST(RegFile, LinesThatCannotBeReadComeBackAsTheyStood) {
  struct Case {
    const char* what;
    String in, out;
  };
  const String head = "REGEDIT4\n\n[A]\n\"good\"=dword:00000001\n";
  const String tail = "\"after\"=dword:00000002\n\n[B]\n\"b\"=\"kept\"\n\n";
  const Case cases[] = {
      {"unknown escape in a name", head + "\"T\\op\"=dword:1\n" + tail, head + "\"T\\op\"=dword:1\n" + tail},
      {"name without its quote", head + "\"To\n" + tail, head + "\"To\n" + tail},
      {"name without =", head + "\"x\" dword:1\n" + tail, head + "\"x\" dword:1\n" + tail},
      {"not a value", head + "  \xde\xad\xbe\xef garbage\t\n" + tail, head + "  \xde\xad\xbe\xef garbage\t\n" + tail},
      {"NUL bytes", head + String("\0\0\0\0\n", 5) + tail, head + String("\0\0\0\0\n", 5) + tail},
      {"CR inside a line, CRs at its end dropped", head + "a\rb\r\r\n" + tail, head + "a\rb\n" + tail},
      {"value before any key", "REGEDIT4\n\n\"x\"=dword:1\nwords\n[A]\n\"good\"=dword:00000001\n" + tail,
       "REGEDIT4\n\n\"x\"=dword:1\nwords\n[A]\n\"good\"=dword:00000001\n" + tail},
      {"key line that cannot be read, with its lines",
       head + tail + "[B\\\\C]\n\"in\"=dword:1\n\n; note\n[C]\n\"c\"=dword:3\n",
       head + tail + "[B\\\\C]\n\"in\"=dword:1\n\n; note\n[C]\n\"c\"=dword:00000003\n\n"},
      {"key line cut short at the end", head + tail + "[SOFTWARE\\VAQ\\KAV", head + tail + "[SOFTWARE\\VAQ\\KAV\n"},
      {"DEL in a string", head + "\"s\"=\"a\x7f b\"\n" + tail, head + "\"s\"=\"a\x7f b\"\n" + tail},
      {"dword of 9 digits", head + "\"d\"=dword:000000085\n" + tail, head + "\"d\"=dword:000000085\n" + tail},
      {"string cut short", head + tail + "[C]\n\"s\"=\"ab", head + tail + "[C]\n\"s\"=\"ab\n\n"},
      {"broken byte list over two lines", head + "\"h\"=hex:8g,\\\n  00\n" + tail,
       head + "\"h\"=hex:8g,\\\n  00\n" + tail},
      // A continuation never takes a blank line or a key line; one left open
      // is written with a blank line after it, so that it stays open.
      {"byte list left open at the end", head + tail + "[C]\n\"h\"=hex:01,\\",
       head + tail + "[C]\n\"h\"=hex:01,\\\n\n\n"},
      {"byte list left open before a key", "REGEDIT4\n[A]\n\"h\"=hex:01,\\\n[B]\n\"b\"=dword:1\n",
       "REGEDIT4\n\n[A]\n\"h\"=hex:01,\\\n\n\n[B]\n\"b\"=dword:00000001\n\n"},
      // A later value of a name that could not be read does not wipe it out.
      {"a damaged value overridden later stays", "REGEDIT4\n[A]\n\"x\"=dword:zz\n\"y\"=dword:1\n\"X\"=dword:2\n",
       "REGEDIT4\n\n[A]\n\"x\"=dword:zz\n\"y\"=dword:00000001\n\"X\"=dword:00000002\n\n"},
      {"a good value overridden by a damaged one", "REGEDIT4\n[A]\n\"x\"=dword:1\n\"y\"=dword:1\n\"X\"=dword:zz\n",
       "REGEDIT4\n\n[A]\n\"X\"=dword:zz\n\"y\"=dword:00000001\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Rewritten(c.in), c.out);
    const TRegFile f = TRegFile::Parse(c.in);
    EXPECT_FALSE(f.NotAStore());
    if (c.in.find("\"good\"=") != String::npos) {
      EXPECT_EQ(Dword(f, "A", "good"), 1);
    }
    if (c.in.find("\"after\"=") != String::npos) {
      EXPECT_EQ(Dword(f, "a", "AFTER"), 2);
    }
    if (c.in.find("\"b\"=\"kept\"") != String::npos) {
      const Value* b = f.Find("B", "b");
      ASSERT_TRUE(b);
      EXPECT_EQ(b->kind, Value::Sz);
      EXPECT_EQ(b->text, "kept");
    }
  }
}

TEST(RegFile, ValuesWhoseDataCannotBeReadExistWithoutAType) {
  const String texts[] = {"\"v\"=dwo",
                          "\"v\"=\"ab",
                          "\"v\"=hex:85,00,00,00x",
                          "\"v\"=dword:000000085",
                          "\"v\"=dword:-1",
                          "\"v\"=dword:",
                          "\"v\"=133",
                          "\"v\"=\"a\"b",
                          "\"v\"=\"a\x7f\"",
                          String("\"v\"=dword:0000") + '\0' + "085",
                          "\"v\"=dword:" + String(10000, 'f')};
  for (const String& line : texts) {
    const TRegFile f = TRegFile::Parse("REGEDIT4\n[A]\n" + line + "\n");
    const Value* v = f.Find("A", "V");
    ASSERT_TRUE(v) << line;
    EXPECT_EQ(v->kind, Value::Damaged) << line;
    EXPECT_EQ(v->text, line);
  }
  // Read as they are: other types, and every dword and string form.
  const TRegFile f =
      TRegFile::Parse("REGEDIT4\n[A]\n\"h\"=hex(2):38,00,00,00\n\"d\"=dword:FFFFFFFE\n\"s\"=\"tab\there\"\n@=\"\"\n");
  EXPECT_EQ(f.Find("A", "h")->kind, Value::Other);
  EXPECT_EQ(f.Find("A", "h")->text, "hex(2):38,00,00,00");
  EXPECT_EQ(Dword(f, "A", "d"), -2);
  EXPECT_EQ(f.Find("A", "s")->text, "tab\there");
  EXPECT_EQ(f.Find("A", "")->kind, Value::Sz);
}

TEST(RegFile, TextsThatAreNoStoreReadAsEmpty) {
  const String texts[] = {String("\xFF\xFER\0E\0G\0", 8), String("\x89PNG\r\n\x1a\n\xde\xad\xbe\xef\x01\x02", 14),
                          "REGEDIT5\n[A]\n", "hello\n[A]\n\"x\"=dword:1\n", "[SOFTWARE\\\\X]\n"};
  for (const String& text : texts) {
    const TRegFile f = TRegFile::Parse(text);
    EXPECT_TRUE(f.NotAStore()) << text;
    EXPECT_FALSE(f.KeyExists("A"));
    EXPECT_EQ(f.Format(), "REGEDIT4\n\n");
  }
  EXPECT_FALSE(TRegFile::Parse("").NotAStore());
}

TEST(RegFile, KeysAndNamesIgnoreCaseKeepTheirFirstSpellingAndImplyParents) {
  TRegFile f = TRegFile::Parse("REGEDIT4\n[Software\\Vaq\\KAVRO_E\\Unit1]\n\"Top\"=dword:1\n");
  for (const char* key : {"software", "SOFTWARE\\VAQ", "software\\vaq\\kavro_e\\unit1"})
    EXPECT_TRUE(f.KeyExists(key)) << key;
  for (const char* key : {"SOFT", "SOFTWARE\\VA", "SOFTWARE\\VAQ\\KAVRO_E\\UNIT1\\X"})
    EXPECT_FALSE(f.KeyExists(key)) << key;
  EXPECT_EQ(Dword(f, kUnit1, "TOP"), 1);
  EXPECT_EQ(f.Find(kUnit1, "x"), nullptr);
  EXPECT_EQ(f.Find("SOFTWARE", "Top"), nullptr) << "a parent holds no values of its children";

  ASSERT_TRUE(f.SetValue(kUnit1, Value{Value::Dword, "TOP", 2, ""}));
  ASSERT_TRUE(f.SetValue("software\\other", Value{Value::Sz, "Name", 0, "x"}));
  ASSERT_TRUE(f.SetValue("SOFTWARE\\OTHER", Value{Value::Sz, "NAME", 0, "y"}));
  EXPECT_EQ(f.Format(),
            "REGEDIT4\n\n[Software\\Vaq\\KAVRO_E\\Unit1]\n\"Top\"=dword:00000002\n\n"
            "[software\\other]\n\"Name\"=\"y\"\n\n");
}

TEST(RegFile, SetValueReplacesADamagedValueAndRefusesWhatALineCannotCarry) {
  const String text = "REGEDIT4\n[A]\n\"x\"=dword:zz\nnot a value\n";
  TRegFile f = TRegFile::Parse(text);
  const Value bad[] = {
      {Value::Sz, "two\nlines", 0, ""}, {Value::Sz, "n", 0, "a\rb"},  {Value::Sz, "n", 0, String("\0", 1)},
      {Value::Dword, "d\x7f", 0, ""},   {Value::Damaged, "n", 0, ""}, {Value::Other, "n", 0, "hex:1\n2"},
  };
  for (const Value& v : bad) EXPECT_FALSE(f.SetValue("A", v)) << v.name;
  EXPECT_FALSE(f.KeyExists("B"));
  EXPECT_EQ(f.Format(), "REGEDIT4\n\n[A]\n\"x\"=dword:zz\nnot a value\n\n");

  ASSERT_TRUE(f.SetValue("A", Value{Value::Dword, "X", 5, ""}));
  ASSERT_TRUE(f.SetValue("A", Value{Value::Other, "h", 0, "hex:01,02"}));
  EXPECT_EQ(f.Format(), "REGEDIT4\n\n[A]\n\"x\"=dword:00000005\nnot a value\n\"h\"=hex:01,02\n\n");
}

}  // namespace
