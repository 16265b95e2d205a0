// The registry export text on strings: what is read, what is written back,
// and that every line the program does not replace comes back as it stood.
#include "RegFile.h"

#include <gtest/gtest.h>

#include <optional>
#include <variant>

namespace {

using Value = TRegFile::Value;

const String kUnit1 = "SOFTWARE\\VAQ\\KAVRO_E\\UNIT1";

// Format(Parse(x)), checked to be a fixed point: written again, it stays.
String Rewritten(const TRegFile& f) {
  String once = f.Format();
  EXPECT_EQ(TRegFile::Parse(once).Format(), once) << "not stable for:\n" << once;
  return once;
}

std::optional<int32_t> Dword(const TRegFile& f, std::string_view path, std::string_view name) {
  const Value* v = f.Find(path, name);
  if (!v || v->kind != Value::Dword) return std::nullopt;
  return v->dword;
}

TRegFile SetTop(std::string_view text, int32_t top) {
  TRegFile f = TRegFile::Parse(text);
  EXPECT_TRUE(f.SetValue(kUnit1, Value{Value::Dword, "Top", top, {}}));
  return f;
}

TEST(RegFile, ATextReadAndLeftAloneIsWrittenBackByteForByte) {
  const String texts[] = {
      "REGEDIT4\n",
      "REGEDIT4\n\n[A]\n\"x\"=dword:00000001\n\n",
      "\xEF\xBB\xBFREGEDIT4\r\n; c\r\n  [A]  \r\n\t\"x\" = DWORD:7 \r\n;x\r\n",
      "REGEDIT4\n[A]\n@=\"d\"\n\"s\"=\"q \\\" b \\\\ \"\n\"b\"=hex:01,02,\\\n  03\n\"m\"=hex(7):41,00\n",
      "Windows Registry Editor Version 5.00\r\n\r\n[A]\r\n\"x\"=dword:1\r\n",
      "\n \r\nREGEDIT4\n[A]\n",
      "REGEDIT4\n\n# hash comment\n; semicolon comment\n\n\n[A]\n  ; indented\n\"x\"=dword:1 ;why\n\n\n",
      "REGEDIT4\n\n[-A]\n\"x\"=dword:1\n[A]\n\"y\"=-\n\"z\"=dword:2\n",
      "REGEDIT4\n[A]\n\"x\"=dword:zz\n\"x\"=dword:1\nwords\n[B\\\\C]\n\"in\"=dword:1\n",
      "REGEDIT4\n[A]\n\"h\"=hex:01,\\\n\n  ;c\n  02\n\"no newline at the end\"=dword:1",
      String("REGEDIT4\n[A]\n\0\0\x7f\xde\xad\n\"s\"=\"a\rb\"\r\r\n", 30),
  };
  for (const String& text : texts) {
    const TRegFile f = TRegFile::Parse(text);
    EXPECT_FALSE(f.NotAStore()) << text;
    EXPECT_EQ(Rewritten(f), text);
  }
  // Without a header the text is given one.
  EXPECT_EQ(Rewritten(TRegFile::Parse("")), "REGEDIT4\n\n");
  EXPECT_EQ(Rewritten(TRegFile::Parse("\n[A]\n\"x\"=dword:1\n")), "REGEDIT4\n\n\n[A]\n\"x\"=dword:1\n");
  EXPECT_EQ(Rewritten(TRegFile::Parse("[A]\r\n")), "REGEDIT4\r\n\r\n[A]\r\n");
}

// Hand-edited value lines, as the usual readers of such files take them: the
// value each must read as (a dword, a string, or none: it cannot be read),
// with the lines around them kept through a write.
TEST(RegFile, HandEditedValueLinesReadAsTheUsualReadersReadThem) {
  using Expect = std::variant<std::monostate, int32_t, const char*>;
  struct Case {
    const char* line;
    Expect value;
  };
  const Case cases[] = {
      {"\"v\"=dword:00000078 ;moved by hand", 0x78},
      {"\"v\"=dword:02040608 ;comment", 0x2040608},
      {"\"v\"=dword:00000004;comment", 4},
      {"\"v\"=dword:1234;5678", 0x1234},
      {"\"v\"=dword:1234 ;5678", 0x1234},
      {"\"v\"=dword:1", 1},
      {"\"v\"=dword:4444", 0x4444},
      {"\"v\" = DWORD:FFFFFFFE", -2},
      {"\t\"v\"=dword:7\t", 7},
      {"\"v\"=dword:01020304 #comment", {}},
      {"\"v\"=dword:00000003#comment", {}},
      {"\"v\"=dword:1234#5678", {}},
      {"\"v\"=dword:", {}},
      {"\"v\"=dword:hello", {}},
      {"\"v\"=dword:123456789", {}},
      {"\"v\"=dword:000000001", {}},
      {"\"v\"=dword:12345678abc", {}},
      {"\"v\"=dword:12345678 abc", {}},
      {"\"v\"=dword:0x123", {}},
      {"\"v\"=dword:123 456", {}},
      {"\"v\"=dword:-1", {}},
      {"\"v\"=#dword:00000001", {}},
      {"\"v\"=;dword:00000002", {}},
      {"\"v\"=\"Value 2\";comment", "Value 2"},
      {"\"v\"=\"Value1\"  ;comment", "Value1"},
      {"\"v\"=\"Value2\"\t\t;comment", "Value2"},
      {"\"v\"=\"Value;comment4\"", "Value;comment4"},
      {"\"v\"=\"#comment1\"", "#comment1"},
      {"\"v\"=\"\"", ""},
      {"\"v\"=\"Value 1\"#comment", {}},
      {"\"v\"=\"Value3\"  #comment", {}},
      {"\"v\"=\"foo\"bar\"", {}},
      {"\"v\"=\"Asdffdsa", {}},
      {"\"v\"=Asdffdsa", {}},
      {"\"v\"=", {}},
      {"\"v\"=\"Test \\", {}},
      {"\"v\"=\"a\x7f\"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const String text = "REGEDIT4\n\n[" + kUnit1 + "]\n; a note\n" + c.line + "\n# another\n\n";
    const TRegFile f = TRegFile::Parse(text);
    const Value* v = f.Find(kUnit1, "V");
    ASSERT_TRUE(v);
    if (std::holds_alternative<int32_t>(c.value)) {
      EXPECT_EQ(Dword(f, kUnit1, "v"), std::get<int32_t>(c.value));
    } else if (std::holds_alternative<const char*>(c.value)) {
      EXPECT_EQ(v->kind, Value::Sz);
      EXPECT_EQ(v->text, std::get<const char*>(c.value));
    } else {
      // Exists without a valid type, and keeps the line as it stood.
      EXPECT_EQ(v->kind, Value::Damaged);
      EXPECT_EQ(v->text, c.line);
    }
    // A close writes Top; every line of the text stays where it was.
    EXPECT_EQ(Rewritten(SetTop(text, 5)),
              "REGEDIT4\n\n[" + kUnit1 + "]\n; a note\n" + c.line + "\n\"Top\"=dword:00000005\n# another\n\n");
  }
}

// Byte lists over several lines: a line ending in ",\" goes on on the next
// line that holds bytes, blank and ";" lines in between are skipped; a break
// between two bytes spoils the value, and so does a list left open: any other
// line ends it there and is read on its own, and stays when the value is
// written over.
TEST(RegFile, ContinuedByteListsReadAsTheUsualReadersReadThem) {
  struct Case {
    const char* what;
    const char* lines;
    const char* value;  // the joined list; nullptr: it cannot be read
    const char* kept;   // the lines of `lines` that are not the value's
  };
  const Case cases[] = {
      {"plain", "\"v\"=hex(7):4c,69,\\\n  6e,65\n", "hex(7):4c,69,6e,65", ""},
      {"comments after the backslash", "\"v\"=hex(7):4c,\\;comment\n  69,\\;#c\n  6e\n", "hex(7):4c,69,6e", ""},
      {"; and blank lines inside", "\"v\"=hex:4c,\\\n  ;comment\n\n  69\n", "hex:4c,69", ""},
      {"a list ended early by a comment", "\"v\"=hex(7):4c,\\;c\n  69,;comment\n", "hex(7):4c,69,", ""},
      {"#comment after the backslash", "\"v\"=hex:4c,\\#comment\n", nullptr, ""},
      {"broken between two bytes", "\"v\"=hex:4c,69\\\n", nullptr, ""},
      {"# line next", "\"v\"=hex:4c,\\\n  #comment\n  69\n", nullptr, "  #comment\n  69\n"},
      {"a value next", "\"v\"=hex:78,00,\\\n\"Mine\"=\"keep me\"\n", nullptr, "\"Mine\"=\"keep me\"\n"},
      {"no bytes before the backslash", "\"v\"=hex,\\\n5\n", nullptr, "5\n"},
      {"a comment, then no bytes", "\"v\"=hex:4c,\\\n  ;c\n\n  zz,00\n", nullptr, "  ;c\n\n  zz,00\n"},
      {"a bad byte next", "\"v\"=hex:4c,\\\n  4g\n", nullptr, "  4g\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const String after = "\"n\"=dword:1\n[B]\n\"b\"=dword:2\n";
    const String text = String("REGEDIT4\n[A]\n") + c.lines + after;
    TRegFile f = TRegFile::Parse(text);
    const Value* v = f.Find("A", "v");
    ASSERT_TRUE(v);
    if (c.value) {
      EXPECT_EQ(v->kind, Value::Other);
      EXPECT_EQ(v->text, c.value);
    } else {
      EXPECT_EQ(v->kind, Value::Damaged);
    }
    EXPECT_EQ(Dword(f, "A", "n"), 1) << "the line after the list is read";
    EXPECT_EQ(Dword(f, "B", "b"), 2) << "a key line ends any list";
    EXPECT_EQ(Rewritten(f), text);
    // Written over, the value's own lines go; every other line stays.
    ASSERT_TRUE(f.SetValue("A", Value{Value::Dword, "v", 5, {}}));
    EXPECT_EQ(Rewritten(f), String("REGEDIT4\n[A]\n\"v\"=dword:00000005\n") + c.kept + after);
  }
  const TRegFile mine = TRegFile::Parse("REGEDIT4\n[A]\n\"Top\"=hex:78,00,\\\n\"Mine\"=\"keep me\"\n");
  ASSERT_TRUE(mine.Find("A", "Mine"));
  EXPECT_EQ(mine.Find("A", "Mine")->text, "keep me");
  // A new value after a list left open at the end of its key's lines goes
  // under a key line of its own, or it would read as more of the list.
  TRegFile open = TRegFile::Parse("REGEDIT4\n[A]\n\"h\"=hex:01,\\\n\n[B]\n");
  ASSERT_TRUE(open.SetValue("A", Value{Value::Dword, "x", 1, {}}));
  EXPECT_EQ(Rewritten(open), "REGEDIT4\n[A]\n\"h\"=hex:01,\\\n\n[A]\n\"x\"=dword:00000001\n[B]\n");
  EXPECT_EQ(Dword(TRegFile::Parse(open.Format()), "A", "x"), 1);
}

TEST(RegFile, ALaterLineThatCannotBeReadNeitherHidesNorDestroysAReadableOne) {
  const String text =
      "REGEDIT4\n\n[" + kUnit1 + "]\n\"Top\"=dword:00000010\n\"Left\"=dword:00000020\n\"Left\"=dword:hello\n\n";
  const TRegFile f = TRegFile::Parse(text);
  EXPECT_EQ(Dword(f, kUnit1, "Left"), 0x20);
  TRegFile g = TRegFile::Parse(text);
  ASSERT_TRUE(g.SetValue(kUnit1, Value{Value::Dword, "Left", 0x30, {}}));
  EXPECT_EQ(Rewritten(g),
            "REGEDIT4\n\n[" + kUnit1 + "]\n\"Top\"=dword:00000010\n\"Left\"=dword:00000030\n\"Left\"=dword:hello\n\n");
  // Of two readable lines the later holds the value, and is the one written;
  // with none readable, the last line of the name is.
  TRegFile two = TRegFile::Parse("REGEDIT4\n[A]\n\"x\"=dword:1\n\"y\"=dword:1\n\"X\"=dword:2\n\"x\"=zz\n");
  EXPECT_EQ(Dword(two, "A", "x"), 2);
  ASSERT_TRUE(two.SetValue("A", Value{Value::Dword, "x", 3, {}}));
  EXPECT_EQ(Rewritten(two), "REGEDIT4\n[A]\n\"x\"=dword:1\n\"y\"=dword:1\n\"X\"=dword:00000003\n\"x\"=zz\n");
  TRegFile none = TRegFile::Parse("REGEDIT4\n[A]\n\"x\"=dword:zz\n\"x\"=\"open\n");
  EXPECT_EQ(none.Find("A", "x")->kind, Value::Damaged);
  ASSERT_TRUE(none.SetValue("A", Value{Value::Dword, "x", 3, {}}));
  EXPECT_EQ(Rewritten(none), "REGEDIT4\n[A]\n\"x\"=dword:zz\n\"x\"=dword:00000003\n");
}

TEST(RegFile, DeletionLinesAreKeptAndNeverRead) {
  const String text = "REGEDIT4\n\n[-" + kUnit1 + "]\n\"Top\"=dword:1\n\n[" + kUnit1 +
                      "]\n\"Left\"=-\n\"Left\" = - ;gone\n\"Width\"=dword:2\n";
  TRegFile f = TRegFile::Parse(text);
  EXPECT_FALSE(f.KeyExists("-" + kUnit1));
  EXPECT_EQ(f.Find(kUnit1, "Top"), nullptr) << "lines under a deletion belong to no key";
  EXPECT_EQ(f.Find(kUnit1, "Left"), nullptr);
  EXPECT_EQ(Dword(f, kUnit1, "Width"), 2);
  ASSERT_TRUE(f.SetValue(kUnit1, Value{Value::Dword, "Left", 9, {}}));
  EXPECT_EQ(Rewritten(f), text + "\"Left\"=dword:00000009\n");
}

TEST(RegFile, WritesChangeOnlyTheirOwnLines) {
  // A line written over keeps its indentation and comment; new values follow
  // the last line of their key's last section that is no comment or blank;
  // new keys go at the end, after a blank line; new lines end as the first.
  TRegFile f = TRegFile::Parse(
      "REGEDIT4\r\n\r\n[A]\r\n  \"x\"=dword:00000001 ;by hand\r\n\r\n; about B\r\n[B]\r\n[a]\r\n\"y\"=dword:2\r\n"
      "not a value\r\n; trailing\r\n");
  ASSERT_TRUE(f.SetValue("A", Value{Value::Dword, "X", 0x20, {}}));
  ASSERT_TRUE(f.SetValue("a", Value{Value::Sz, "new", 0, "q\""}));
  ASSERT_TRUE(f.SetValue("B", Value{Value::Other, "h", 0, "hex:01,02"}));
  ASSERT_TRUE(f.SetValue("C\\D", Value{Value::Dword, "z", 3, {}}));
  f.AddKey("E");
  EXPECT_TRUE(f.KeyExists("c"));
  EXPECT_EQ(Rewritten(f),
            "REGEDIT4\r\n\r\n[A]\r\n  \"x\"=dword:00000020 ;by hand\r\n\r\n; about B\r\n[B]\r\n\"h\"=hex:01,02\r\n"
            "[a]\r\n\"y\"=dword:2\r\nnot a value\r\n\"new\"=\"q\\\"\"\r\n; trailing\r\n"
            "\r\n[C\\D]\r\n\"z\"=dword:00000003\r\n\r\n[E]\r\n\r\n");
  // After a last line without its end, the new line starts a line of its own.
  TRegFile cut = TRegFile::Parse("REGEDIT4\n[A]\n\"x\"=dword:1");
  ASSERT_TRUE(cut.SetValue("A", Value{Value::Dword, "y", 2, {}}));
  ASSERT_TRUE(cut.SetValue("B", Value{Value::Dword, "y", 2, {}}));
  EXPECT_EQ(Rewritten(cut), "REGEDIT4\n[A]\n\"x\"=dword:1\n\"y\"=dword:00000002\n\n[B]\n\"y\"=dword:00000002\n\n");
}

TEST(RegFile, ALineWrittenOverKeepsItsIndentationAndCommentWhateverItsName) {
  // The data is found after the name, however it is spelt; only a line read
  // as a dword or a string keeps its comment.
  struct Case {
    const char* line;
    Value value;
    const char* written;
  };
  const Case cases[] = {
      {"@ = \"old\" ;c", Value{Value::Sz, "", 0, "new"}, "@=\"new\" ;c"},
      {"\t\"a\\\"b\"\t=\tdword:1\t;c", Value{Value::Dword, "a\"b", 2, {}}, "\t\"a\\\"b\"=dword:00000002\t;c"},
      {" \"s\" = \"a;b\" ;c", Value{Value::Sz, "s", 0, "t"}, " \"s\"=\"t\" ;c"},
      {"\"x\"=dword:zz ;c", Value{Value::Dword, "x", 3, {}}, "\"x\"=dword:00000003"},
      {"\"h\"=hex:01 ;c", Value{Value::Dword, "h", 1, {}}, "\"h\"=dword:00000001"},
  };
  for (const Case& c : cases) {
    TRegFile f = TRegFile::Parse(String("REGEDIT4\n[A]\n") + c.line + "\n");
    ASSERT_TRUE(f.SetValue("A", c.value)) << c.line;
    EXPECT_EQ(Rewritten(f), String("REGEDIT4\n[A]\n") + c.written + "\n") << c.line;
  }
}

TEST(RegFile, TextsThatAreNoStoreReadAsEmpty) {
  const String texts[] = {String("\xFF\xFER\0E\0G\0", 8),
                          String("\x89PNG\r\n\x1a\n\xde\xad\xbe\xef\x01\x02", 14),
                          "REGEDIT5\n[A]\n",
                          "hello\n[A]\n\"x\"=dword:1\n",
                          "[SOFTWARE\\\\X]\n",
                          "root:x:0:0:root:/root:/bin/bash\n"};
  for (const String& text : texts) {
    const TRegFile f = TRegFile::Parse(text);
    EXPECT_TRUE(f.NotAStore()) << text;
    EXPECT_FALSE(f.KeyExists("A"));
    EXPECT_EQ(f.Format(), "REGEDIT4\n\n");
  }
  EXPECT_FALSE(TRegFile::Parse("").NotAStore());
  EXPECT_FALSE(TRegFile::Parse("\n\n").NotAStore());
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
            "REGEDIT4\n[Software\\Vaq\\KAVRO_E\\Unit1]\n\"Top\"=dword:00000002\n\n"
            "[software\\other]\n\"Name\"=\"y\"\n\n");
}

TEST(RegFile, SetValueRefusesWhatALineCannotCarry) {
  const String text = "REGEDIT4\n[A]\n\"x\"=dword:zz\nnot a value\n";
  TRegFile f = TRegFile::Parse(text);
  const Value bad[] = {
      {Value::Sz, "two\nlines", 0, ""}, {Value::Sz, "n", 0, "a\rb"},  {Value::Sz, "n", 0, String("\0", 1)},
      {Value::Dword, "d\x7f", 0, ""},   {Value::Damaged, "n", 0, ""}, {Value::Other, "n", 0, "hex:1\n2"},
  };
  for (const Value& v : bad) EXPECT_FALSE(f.SetValue("A", v)) << v.name;
  EXPECT_FALSE(f.KeyExists("B"));
  EXPECT_EQ(f.Format(), text);
}

TEST(RegFile, SameDataComparesTypeAndData) {
  const Value d1{Value::Dword, "a", 1, {}}, d1b{Value::Dword, "B", 1, "ignored"}, d2{Value::Dword, "a", 2, {}};
  const Value s1{Value::Sz, "a", 0, "1"}, bad{Value::Damaged, "a", 0, "x"};
  EXPECT_TRUE(TRegFile::SameData(d1, d1b));
  EXPECT_FALSE(TRegFile::SameData(d1, d2));
  EXPECT_FALSE(TRegFile::SameData(d1, s1));
  EXPECT_FALSE(TRegFile::SameData(bad, bad));
}

// Values are read from their lines at the first look-up: what Find hands out
// stays valid while other values are looked up, a copy reads its own, and a
// name with escapes is found and written over in its own spelling.
TEST(RegFile, LookedUpValuesStayWhileOthersAreReadAndCopiesReadTheirOwn) {
  const String text =
      "REGEDIT4\n[A]\n\"q\\\"b\"=\"x \\\\ y\"\n\"h\"=hex:01,\\\n  ;c\n  02\n\"d\"=dword:zz\n\"n\"=dword:7\n";
  TRegFile f = TRegFile::Parse(text);
  const Value* s = f.Find("A", "Q\"B");
  const Value* h = f.Find("A", "h");
  const Value* d = f.Find("A", "d");
  const Value* n = f.Find("A", "n");
  ASSERT_TRUE(s && h && d && n);
  EXPECT_EQ(f.Find("A", "q\"b"), s) << "decoded once";
  EXPECT_EQ(s->kind, Value::Sz);
  EXPECT_EQ(s->name, "q\"b");
  EXPECT_EQ(s->text, "x \\ y");
  EXPECT_EQ(h->kind, Value::Other);
  EXPECT_EQ(h->text, "hex:01,02");
  EXPECT_EQ(d->kind, Value::Damaged);
  EXPECT_EQ(d->text, "\"d\"=dword:zz");
  EXPECT_EQ(n->dword, 7);

  const TRegFile copy = f;
  ASSERT_TRUE(f.SetValue("A", Value{Value::Sz, "Q\"B", 0, "new"}));
  EXPECT_EQ(f.Find("A", "q\"b")->text, "new");
  EXPECT_EQ(copy.Find("A", "q\"b")->text, "x \\ y") << "the copy keeps what it read";
  EXPECT_EQ(h->text, "hex:01,02") << "still valid: another value was changed";
  EXPECT_EQ(Rewritten(f),
            "REGEDIT4\n[A]\n\"q\\\"b\"=\"new\"\n\"h\"=hex:01,\\\n  ;c\n  02\n\"d\"=dword:zz\n\"n\"=dword:7\n");
  EXPECT_EQ(copy.Format(), text);
}

}  // namespace
