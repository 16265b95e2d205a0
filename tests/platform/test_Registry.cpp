#include "Registry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <optional>

#include "AsNonRoot.h"
#include "ReadFile.h"
#include "StoreLock.h"
#include "StoreLockHolder.h"

namespace {

// Key paths carry neither the root's name nor a leading backslash, so they can be compared
// directly with CurrentPath() and pasted between brackets to form a key line.
const String kUnit1 = "SOFTWARE\\VAQ\\KAVRO_E\\UNIT1";
const String kAbout = "SOFTWARE\\VAQ\\KAVRO_E\\Aboutman";

// Keeps an unset variable (nullopt) apart from one set to an empty string, so that Restore can
// bring back either state. The text is copied because a later setenv or unsetenv may invalidate
// the pointer getenv returned.
std::optional<String> Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<String>(v) : std::nullopt;
}

void Restore(const char* name, const std::optional<String>& v) {
  if (v)
    setenv(name, v->c_str(), 1);
  else
    unsetenv(name);
}

// Creates the missing parent folders first, taking all before the last slash as the folder, so the
// path must contain one. The stream is a temporary: it is flushed and closed when the statement
// ends, and an accessor used on the next line sees the whole text. Binary mode and String's own
// length keep CR, NUL and invalid UTF-8 as given.
void WriteAll(const String& path, const String& bytes) {
  QDir().mkpath(QString::fromStdString(path.substr(0, path.rfind('/'))));
  std::ofstream(path, std::ios::binary) << bytes;
}

// stat follows symbolic links, so a link that leads nowhere counts as not existing.
bool Exists(const String& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Each test gets its own configuration directory.
class Registry : public ::testing::Test {
 protected:
  // The directory is only named here and not created, which lets tests check that the store makes
  // it on the first write and leaves it unmade on a failed open.
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    FOldXdg = Env("XDG_CONFIG_HOME");
    setenv("XDG_CONFIG_HOME", Config().c_str(), 1);
  }
  void TearDown() override { Restore("XDG_CONFIG_HOME", FOldXdg); }

  String Config() const { return FDir.filePath("config").toStdString(); }
  String StoreDir() const { return Config() + "/kavro"; }
  String Hklm() const { return StoreDir() + "/HKEY_LOCAL_MACHINE.reg"; }
  String Hkcu() const { return StoreDir() + "/HKEY_CURRENT_USER.reg"; }

  // Removed with its contents when the fixture object is destroyed. googletest builds a new
  // fixture for each test, so no store carries over from one test to the next.
  QTemporaryDir FDir;
  std::optional<String> FOldXdg;
};

// The message of the registry error raised by f, or "" when none is raised.
template <class F>
String RegistryError(F f) {
  // Only registry errors are turned into text; any other exception passes on to the caller. Since
  // no error gives an empty string, comparing the result with a message checks both that the call
  // raised and which value it named.
  try {
    f();
  } catch (const ERegistryException& e) {
    return e.Message;
  }
  return String();
}

TEST_F(Registry, FileIsPerRootUnderTheConfigDirectory) {
  EXPECT_EQ(RegistryFileName(HKEY_LOCAL_MACHINE), Hklm());
  EXPECT_EQ(RegistryFileName(HKEY_CURRENT_USER), Hkcu());

  // Unset or relative: ~/.config.
  auto oldHome = Env("HOME");
  // HOME is replaced so that the expected path is fixed on any machine. Only the file name is
  // asked for and no key is opened, so nothing is looked up or created under this made-up home.
  setenv("HOME", "/home/someone", 1);
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(RegistryFileName(HKEY_LOCAL_MACHINE), "/home/someone/.config/kavro/HKEY_LOCAL_MACHINE.reg");
  setenv("XDG_CONFIG_HOME", "relative/dir", 1);
  EXPECT_EQ(RegistryFileName(HKEY_CURRENT_USER), "/home/someone/.config/kavro/HKEY_CURRENT_USER.reg");
  Restore("HOME", oldHome);
}

TEST_F(Registry, IntegersAndStringsReadBackFromTheFile) {
  const int32_t ints[] = {0, 1, 0x85, -1, -640, 123456789, INT32_MIN, INT32_MAX};
  const String strings[] = {
      "",   "text",           "quote \" and \\ backslash", "C:\\dir\\", "カヴロ ｶｳﾞﾛ", "tab\there", "[not a key]",
      "\"", "=dword:00000001"};
  {
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(reg.OpenKey(kUnit1, true));
    EXPECT_EQ(reg.CurrentPath(), kUnit1);
    // The values are named by index, I0 to I7 here and S0 to S8 below, so I6 is INT32_MIN. The
    // strings include text that looks like a key line or a dword, which must come back as plain
    // data.
    for (size_t i = 0; i < std::size(ints); ++i) reg.WriteInteger("I" + IntToStr(int64_t(i)), ints[i]);
    for (size_t i = 0; i < std::size(strings); ++i) reg.WriteString("S" + IntToStr(int64_t(i)), strings[i]);
    // An empty name is a value of its own, the key's default value, and must not be mistaken for a
    // missing name.
    reg.WriteString("", "default value");
    // Read back through the same accessor as well.
    EXPECT_EQ(reg.ReadInteger("I6"), INT32_MIN);
    reg.CloseKey();
    EXPECT_EQ(reg.CurrentPath(), "");
  }
  TRegistry reg;
  reg.RootKey = HKEY_LOCAL_MACHINE;
  ASSERT_TRUE(reg.OpenKey(kUnit1, false));
  for (size_t i = 0; i < std::size(ints); ++i) EXPECT_EQ(reg.ReadInteger("I" + IntToStr(int64_t(i))), ints[i]);
  for (size_t i = 0; i < std::size(strings); ++i) EXPECT_EQ(reg.ReadString("S" + IntToStr(int64_t(i))), strings[i]);
  EXPECT_EQ(reg.ReadString(""), "default value");
  EXPECT_TRUE(reg.ValueExists("I0"));
  EXPECT_FALSE(reg.ValueExists("I99"));

  // Overwriting keeps one value of the new type.
  reg.WriteString("I0", "now a string");
  // The types are swapped: I0 held the integer 0 and becomes a string, S0 held an empty string and
  // becomes 5. A write replaces the type along with the data instead of refusing the mismatch.
  reg.WriteInteger("S0", 5);
  TRegistry again;
  again.RootKey = HKEY_LOCAL_MACHINE;
  ASSERT_TRUE(again.OpenKey(kUnit1, false));
  EXPECT_EQ(again.ReadString("I0"), "now a string");
  EXPECT_EQ(again.ReadInteger("S0"), 5);
  String text = ReadAll(Hklm());
  // The first and last occurrence are at the same place only if the name stands in the file once.
  // The reads just above have shown that it is there at all, so two failed searches cannot pass
  // for a match.
  EXPECT_EQ(text.find("\"I0\"="), text.rfind("\"I0\"="));
}

// Three messages are told apart: the data could not be fetched, the value could not be set, and
// the data type is wrong. ReadInteger raises the first when no key is open or the value is
// missing, while ReadString returns an empty string in both cases. A value of the wrong type
// raises in either reader.
TEST_F(Registry, ReadErrorsNameTheValue) {
  TRegistry reg;
  reg.RootKey = HKEY_LOCAL_MACHINE;
  // No key open.
  EXPECT_EQ(RegistryError([&] { reg.ReadInteger("Top"); }), "'Top' のデータの取得に失敗しました");
  EXPECT_EQ(reg.ReadString("Top"), "");
  EXPECT_FALSE(reg.ValueExists("Top"));
  EXPECT_EQ(RegistryError([&] { reg.WriteInteger("Top", 1); }), "'Top' の設定に失敗しました");

  ASSERT_TRUE(reg.OpenKey(kUnit1, true));
  reg.WriteInteger("Top", 10);
  // The digits are deliberate: a string that looks like a number is still not converted when read
  // as an integer.
  reg.WriteString("Width", "640");
  // A string is not an integer, nor an integer a string.
  EXPECT_EQ(RegistryError([&] { reg.ReadInteger("Width"); }), "'Width' のデータ型が不正です");
  EXPECT_EQ(RegistryError([&] { reg.ReadString("Top"); }), "'Top' のデータ型が不正です");
  // Missing.
  EXPECT_EQ(RegistryError([&] { reg.ReadInteger("Height"); }), "'Height' のデータの取得に失敗しました");
  EXPECT_EQ(reg.ReadString("Height"), "");
  // The exception is one of the class library's.
  EXPECT_THROW(reg.ReadInteger("Height"), Exception);
}

TEST_F(Registry, KeysAndNamesIgnoreCaseAndKeepTheirFirstSpelling) {
  {
    TRegistry reg;
    // No root is set, so the default HKEY_CURRENT_USER applies, and the text compared at the end
    // is that root's file.
    ASSERT_TRUE(reg.OpenKey(kUnit1, true));
    reg.WriteInteger("Top", 1);
  }
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("software\\vaq\\kavro_e\\unit1", false));
  EXPECT_EQ(reg.ReadInteger("TOP"), 1);
  EXPECT_TRUE(reg.ValueExists("tOp"));
  // Written as TOP, the value found is still the one first stored as Top. Its data becomes 2 while
  // the line keeps the old spelling, as the file text below shows.
  reg.WriteInteger("TOP", 2);
  reg.CloseKey();
  // A leading backslash is taken from the root.
  ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\VAQ\\KAVRO_E\\UNIT1", false));
  EXPECT_EQ(reg.ReadInteger("top"), 2);
  EXPECT_EQ(ReadAll(Hkcu()), "REGEDIT4\n\n[SOFTWARE\\VAQ\\KAVRO_E\\UNIT1]\n\"Top\"=dword:00000002\n\n");
}

TEST_F(Registry, ParentsAreCreatedAndRelativeKeysOpenBelowTheOpenOne) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kUnit1, true));
  reg.CloseKey();
  // OpenKey created the whole path at once, yet the file has a key line only for the deepest key.
  // Its parents open because they are implied by that line; a trailing backslash is accepted too.
  for (const char* parent : {"SOFTWARE", "SOFTWARE\\VAQ", "software\\vaq\\kavro_e", "SOFTWARE\\VAQ\\"}) {
    EXPECT_TRUE(reg.OpenKey(parent, false)) << parent;
    reg.CloseKey();
  }
  // A path matches by whole components, so the first letters of VAQ do not name a key.
  EXPECT_FALSE(reg.OpenKey("SOFTWARE\\VA", false));
  ASSERT_TRUE(reg.OpenKey("SOFTWARE\\VAQ", false));
  // Without a leading backslash the path is joined to the open key: SOFTWARE\VAQ and KAVRO_E\UNIT1
  // give the full path checked next. With one, as in the next open, the open key is ignored.
  ASSERT_TRUE(reg.OpenKey("KAVRO_E\\UNIT1", false));
  EXPECT_EQ(reg.CurrentPath(), "SOFTWARE\\VAQ\\KAVRO_E\\UNIT1");
  ASSERT_TRUE(reg.OpenKey("\\SOFTWARE", false));
  EXPECT_EQ(reg.CurrentPath(), "SOFTWARE");
  // Not keys.
  reg.CloseKey();
  // An empty path, a lone backslash, an empty component and a control character are each refused
  // with false, not an exception, even when creation is asked for.
  for (const char* bad : {"", "\\", "SOFTWARE\\\\VAQ", "SOFT\nWARE"}) EXPECT_FALSE(reg.OpenKey(bad, true)) << bad;
}

TEST_F(Registry, MissingKeyDoesNotOpenWithoutCreate) {
  TRegistry reg;
  reg.RootKey = HKEY_LOCAL_MACHINE;
  EXPECT_FALSE(reg.OpenKey(kUnit1, false));
  // A failed open that was not allowed to create must leave the disk untouched, down to the
  // directory itself.
  EXPECT_FALSE(Exists(StoreDir()));
  EXPECT_EQ(RegistryError([&] { reg.ReadInteger("Top"); }), "'Top' のデータの取得に失敗しました");
  ASSERT_TRUE(reg.OpenKey(kAbout, true));
  reg.CloseKey();
  // The parents now exist through the sibling key, which must not make this one appear to exist.
  EXPECT_FALSE(reg.OpenKey(kUnit1, false));
  // Creating an empty key stores it at once; the directory is private.
  EXPECT_EQ(ReadAll(Hklm()), "REGEDIT4\n\n[SOFTWARE\\VAQ\\KAVRO_E\\Aboutman]\n\n");
  struct stat st;
  ASSERT_EQ(::stat(StoreDir().c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions: full access for the owner and none
  // for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(Registry, WriteKeepsEveryOtherKeyAndValue) {
  // The text mixes what the program itself would not write: CRLF line ends, a comment, a byte list
  // over two lines, a foreign key, and no blank line at the end. Left is replaced where it stands
  // (20 is 0x14), Width goes after it (30 is 0x1e), and the new key is put after a blank line at
  // the end (40 is 0x28).
  WriteAll(Hklm(),
           "REGEDIT4\r\n\r\n"
           "; a comment\r\n"
           "[SOFTWARE\\Other]\r\n"
           "\"Bin\"=hex:01,02,ff,\\\r\n"
           "  03\r\n"
           "\"Multi\"=hex(7):41,00,00,00\r\n"
           "\"Name\"=\"keep \\\"me\\\"\"\r\n"
           "\r\n"
           "[SOFTWARE\\VAQ\\KAVRO_E\\UNIT1]\r\n"
           "\"Top\"=dword:00000001\r\n"
           "\"Left\"=dword:00000002\r\n");
  {
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(reg.OpenKey(kUnit1, false));
    reg.WriteInteger("Left", 20);
    reg.WriteInteger("Width", 30);
    reg.CloseKey();
    ASSERT_TRUE(reg.OpenKey(kAbout, true));
    reg.WriteInteger("Top", 40);
  }
  // Every line stays as it stood, line ends included; the new lines end as
  // the file's do.
  EXPECT_EQ(ReadAll(Hklm()),
            "REGEDIT4\r\n\r\n"
            "; a comment\r\n"
            "[SOFTWARE\\Other]\r\n"
            "\"Bin\"=hex:01,02,ff,\\\r\n"
            "  03\r\n"
            "\"Multi\"=hex(7):41,00,00,00\r\n"
            "\"Name\"=\"keep \\\"me\\\"\"\r\n"
            "\r\n"
            "[SOFTWARE\\VAQ\\KAVRO_E\\UNIT1]\r\n"
            "\"Top\"=dword:00000001\r\n"
            "\"Left\"=dword:00000014\r\n"
            "\"Width\"=dword:0000001e\r\n"
            "\r\n"
            "[SOFTWARE\\VAQ\\KAVRO_E\\Aboutman]\r\n"
            "\"Top\"=dword:00000028\r\n"
            "\r\n");
  TRegistry reg;
  reg.RootKey = HKEY_LOCAL_MACHINE;
  ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Other", false));
  EXPECT_EQ(reg.ReadString("Name"), "keep \"me\"");
  // A byte list is kept in the file and known to exist, but it is no integer, so the error is
  // about its type and not about a missing value.
  EXPECT_EQ(RegistryError([&] { reg.ReadInteger("Bin"); }), "'Bin' のデータ型が不正です");
  // Nothing but the store is left in the directory.
  EXPECT_EQ(QDir(QString::fromStdString(StoreDir())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{"HKEY_LOCAL_MACHINE.reg"});
}

TEST_F(Registry, TheTwoRootsAreSeparate) {
  TRegistry reg;
  EXPECT_EQ(reg.RootKey, HKEY_CURRENT_USER);
  ASSERT_TRUE(reg.OpenKey(kUnit1, true));
  reg.WriteInteger("Top", 1);
  // Changing the root closes the key.
  reg.RootKey = HKEY_LOCAL_MACHINE;
  EXPECT_EQ(reg.CurrentPath(), "");
  EXPECT_EQ(RegistryError([&] { reg.ReadInteger("Top"); }), "'Top' のデータの取得に失敗しました");
  // The key made under the first root must not be visible here, so the open without create has to
  // fail before the next line creates it.
  EXPECT_FALSE(reg.OpenKey(kUnit1, false));
  ASSERT_TRUE(reg.OpenKey(kUnit1, true));
  reg.WriteInteger("Top", 2);

  TRegistry cu, lm;
  lm.RootKey = HKEY_LOCAL_MACHINE;
  ASSERT_TRUE(cu.OpenKey(kUnit1, false));
  ASSERT_TRUE(lm.OpenKey(kUnit1, false));
  EXPECT_EQ(cu.ReadInteger("Top"), 1);
  EXPECT_EQ(lm.ReadInteger("Top"), 2);
  EXPECT_NE(ReadAll(Hkcu()), ReadAll(Hklm()));
}

TEST_F(Registry, WrittenFileIsExactlyTheExportText) {
  TRegistry reg;
  reg.RootKey = HKEY_LOCAL_MACHINE;
  ASSERT_TRUE(reg.OpenKey(kUnit1, true));
  // The dwords are written as eight lower-case hex digits in the order of the calls: -1 becomes
  // ffffffff in two's complement, 640 is 0x280 and 480 is 0x1e0. In the string, backslashes and
  // quotes gain a backslash and the other characters stay as they are.
  reg.WriteInteger("Top", 0x85);
  reg.WriteInteger("Left", -1);
  reg.WriteInteger("Width", 640);
  reg.WriteInteger("Height", 480);
  reg.WriteString("Name", "a\\b \"c\" カヴロ");
  EXPECT_EQ(ReadAll(Hklm()),
            "REGEDIT4\n\n"
            "[SOFTWARE\\VAQ\\KAVRO_E\\UNIT1]\n"
            "\"Top\"=dword:00000085\n"
            "\"Left\"=dword:ffffffff\n"
            "\"Width\"=dword:00000280\n"
            "\"Height\"=dword:000001e0\n"
            "\"Name\"=\"a\\\\b \\\"c\\\" カヴロ\"\n"
            "\n");
}

// Forms the store accepts beyond the ones it writes.
TEST_F(Registry, LenientFormsRead) {
  struct Case {
    const char* what;
    String text;
    int32_t top;
  };
  const String head = "[SOFTWARE\\VAQ\\KAVRO_E\\UNIT1]";
  const Case cases[] = {
      {"CRLF", "REGEDIT4\r\n\r\n" + head + "\r\n\"Top\"=dword:00000085\r\n", 0x85},
      {"BOM", "\xEF\xBB\xBFREGEDIT4\n\n" + head + "\n\"Top\"=dword:00000085\n", 0x85},
      {"no newline at end", "REGEDIT4\n\n" + head + "\n\"Top\"=dword:00000085", 0x85},
      {"fewer digits", "REGEDIT4\n" + head + "\n\"Top\"=dword:85\n", 0x85},
      {"upper case", "REGEDIT4\n" + head + "\n\"Top\"=DWORD:FFFFFFFE\n", -2},
      {"blanks and comments", "REGEDIT4\n; c\n  " + head + "  \n\t\"Top\" = dword:7 \n;x\n", 7},
      {"duplicate key and value: last wins",
       "REGEDIT4\n" + head + "\n\"Top\"=dword:1\n[software\\vaq\\kavro_e\\unit1]\n\"top\"=dword:2\n", 2},
      {"no header", head + "\n\"Top\"=dword:00000085\n", 0x85},
      {"version 5 header", "Windows Registry Editor Version 5.00\r\n\r\n" + head + "\r\n\"Top\"=dword:00000085\r\n",
       0x85},
  };
  // Each case replaces the whole file and reads it through a new accessor, so nothing read for the
  // case before can answer for this one.
  for (const Case& c : cases) {
    WriteAll(Hklm(), c.text);
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(reg.OpenKey(kUnit1, false)) << c.what;
    EXPECT_EQ(reg.ReadInteger("Top"), c.top) << c.what;
  }
}

// Damage never costs a good key or value: what cannot be read stays in the
// file as it stood through every write, and the keys and values around it are
// read and kept.
TEST_F(Registry, DamageKeepsEveryGoodKeyAndValueThroughAWrite) {
  enum Damage { Line, Value };  // Line: "Top" is missing; Value: "Top" has no valid type
  enum Where { InUnit1, AtEnd, BeforeKeys };
  struct Case {
    const char* what;
    String bad;
    Damage damage;
    Where where;
    String kept = {};
  };
  const String keys =
      "[SOFTWARE\\VAQ\\KAVRO_E\\Aboutman]\n\"Top\"=dword:00000001\n\n"
      "[SOFTWARE\\VAQ\\KAVRO_E\\UNIT1]\n\"Width\"=dword:00000280\n";
  const String more = "\"Height\"=dword:000001e0\n\n[SOFTWARE\\Other]\n\"Name\"=\"keep\"\n";
  const Case cases[] = {
      {"truncated in the key", "[SOFTWARE\\VAQ\\KAV", Line, AtEnd},
      {"truncated in a name", "\"To", Line, AtEnd},
      {"truncated in the data", "\"Top\"=dwo", Value, AtEnd},
      {"truncated in a string", "\"Top\"=\"ab", Value, AtEnd},
      {"garbage line", "\xde\xad\xbe\xef\n", Line, InUnit1},
      {"NULs", String(4, '\0'), Line, AtEnd},
      {"NUL inside a value", String("\"Top\"=dword:0000") + '\0' + "085\n", Value, InUnit1},
      {"value before any key", "\"Top\"=dword:00000085\n", Line, BeforeKeys},
      {"bad escape in a name", "\"T\\op\"=dword:00000085\n", Line, InUnit1},
      {"line that is not a value", "Top=133\n", Line, InUnit1},
      {"DEL in a string",
       "\"Top\"=\"8\x7f"
       "5\"\n",
       Value, InUnit1},
      {"key that cannot be read, with its values",
       "[SOFTWARE\\\\VAQ]\n\"Top\"=dword:1\n[SOFTWARE\\VAQ\\KAVRO_E\\UNIT1]\n", Line, InUnit1,
       "[SOFTWARE\\\\VAQ]\n\"Top\"=dword:1\n"},
      {"hex instead of dword", "\"Top\"=hex:85,00,00,00\n", Value, InUnit1},
      {"a byte list left open before a value", "\"Top\"=hex:78,00,\\\n", Value, InUnit1},
      {"no bytes before the backslash", "\"Top\"=hex,\\\n", Value, InUnit1},
      {"expand string", "\"Top\"=hex(2):38,00,35,00,00,00\n", Value, InUnit1},
      {"broken hex", "\"Top\"=hex:8g,00\n", Value, InUnit1},
      {"9 digits", "\"Top\"=dword:000000085\n", Value, InUnit1},
      {"huge dword", "\"Top\"=dword:" + String(10000, 'f') + "\n", Value, InUnit1},
      {"not hex", "\"Top\"=dword:0000008g\n", Value, InUnit1},
      {"signed", "\"Top\"=dword:-1\n", Value, InUnit1},
      {"no digits", "\"Top\"=dword:\n", Value, InUnit1},
      {"decimal", "\"Top\"=133\n", Value, InUnit1},
      {"text after a string", "\"Top\"=\"a\"b\n", Value, InUnit1},
      {"long line without end", "\"Top\"=\"" + String(500000, 'a'), Value, AtEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const String text = c.where == BeforeKeys ? "REGEDIT4\n\n" + c.bad + keys + more
                        : c.where == AtEnd    ? "REGEDIT4\n\n" + keys + c.bad
                                              : "REGEDIT4\n\n" + keys + c.bad + more;
    // The damaged lines, whole.
    const String kept = "\n" + (c.kept.empty() ? c.bad : c.kept);
    // Whether the text holds the damaged lines as whole lines.
    auto holdsKept = [&](const String& text) {
      for (size_t at = text.find(kept); at != String::npos; at = text.find(kept, at + 1)) {
        const size_t end = at + kept.size();
        if (end == text.size() || kept.back() == '\n' || text[end] == '\n') return true;
      }
      return false;
    };
    WriteAll(Hklm(), text);

    // The good values read; the damaged one fails as it always did.
    auto expectGood = [&](TRegistry& reg) {
      reg.RootKey = HKEY_LOCAL_MACHINE;
      ASSERT_TRUE(reg.OpenKey(kAbout, false));
      EXPECT_EQ(reg.ReadInteger("Top"), 1);
      reg.CloseKey();
      if (c.where != AtEnd) {
        ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Other", false));
        EXPECT_EQ(reg.ReadString("Name"), "keep");
        reg.CloseKey();
      }
      ASSERT_TRUE(reg.OpenKey(kUnit1, false));
      EXPECT_EQ(reg.ReadInteger("Width"), 640);
      if (c.where != AtEnd) {
        EXPECT_EQ(reg.ReadInteger("Height"), 480);
      }
    };
    auto expectDamagedTop = [&](TRegistry& reg) {
      if (c.damage == Line) {
        EXPECT_FALSE(reg.ValueExists("Top"));
        EXPECT_EQ(RegistryError([&] { reg.ReadInteger("Top"); }), "'Top' のデータの取得に失敗しました");
      } else {
        EXPECT_TRUE(reg.ValueExists("Top"));
        EXPECT_EQ(RegistryError([&] { reg.ReadInteger("Top"); }), "'Top' のデータ型が不正です");
      }
    };
    {
      TRegistry reg;
      expectGood(reg);
      expectDamagedTop(reg);
      reg.WriteInteger("Left", 7);
    }
    EXPECT_TRUE(holdsKept(ReadAll(Hklm()))) << "the damaged part is gone:\n" << ReadAll(Hklm());
    {
      TRegistry reg;
      expectGood(reg);
      expectDamagedTop(reg);
      EXPECT_EQ(reg.ReadInteger("Left"), 7);
      // Writing the value itself replaces what could not be read of it.
      reg.WriteInteger("Top", 9);
    }
    TRegistry reg;
    expectGood(reg);
    EXPECT_EQ(reg.ReadInteger("Top"), 9);
    EXPECT_EQ(reg.ReadInteger("Left"), 7);
    EXPECT_EQ(holdsKept(ReadAll(Hklm())), c.damage == Line);
    EXPECT_EQ(
        QDir(QString::fromStdString(StoreDir())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList{"HKEY_LOCAL_MACHINE.reg"});
  }
}

// A file that is no store at all reads as empty; the first write keeps it
// beside the new one under a dated name.
TEST_F(Registry, AFileThatIsNoStoreIsKeptBesideTheNewOne) {
  struct Case {
    const char* what;
    String text;
  };
  // The texts with NUL or other raw bytes are given with their length, since a plain literal would
  // end at the first NUL. The third has a readable key and value, but its first line is no header,
  // so the whole file is refused. The last is well formed throughout and is refused for its size
  // alone.
  const Case cases[] = {
      {"UTF-16", String("\xFF\xFER\0E\0G\0", 8)},
      {"garbage", String("\x89PNG\r\n\x1a\n\xde\xad\xbe\xef\x01\x02", 14)},
      {"another program's text", "hello\n[SOFTWARE\\VAQ\\KAVRO_E\\UNIT1]\n\"Top\"=dword:00000085\n"},
      {"huge file",
       [] {
         String s = "REGEDIT4\n\n[SOFTWARE\\VAQ\\KAVRO_E\\UNIT1]\n";
         while (s.size() <= size_t(MaxRegistryFileSize)) s += "\"Top\"=dword:00000085\n";
         return s;
       }()},
  };
  // The first group is the date and time, which is compared with the clock below. The optional
  // number at the end tells apart copies made in the same second.
  const QRegularExpression dated("^HKEY_LOCAL_MACHINE\\.reg\\.damaged-(\\d{8}-\\d{6})(-\\d+)?$");
  auto today = [] {
    char s[16];
    const time_t now = time(nullptr);
    struct tm local {};
    strftime(s, sizeof s, "%Y%m%d", localtime_r(&now, &local));
    return String(s);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QDir(QString::fromStdString(StoreDir())).removeRecursively();
    WriteAll(Hklm(), c.text);
    // Taken before the write so that a run over midnight passes: the copy's date may match either
    // this day or the day at the time of the check.
    const String dayBefore = today();
    {
      TRegistry reg;
      reg.RootKey = HKEY_LOCAL_MACHINE;
      EXPECT_FALSE(reg.OpenKey(kUnit1, false));
      EXPECT_EQ(RegistryError([&] { reg.ReadInteger("Top"); }), "'Top' のデータの取得に失敗しました");
      // Creating the key is the first write, so this is where the old file is put aside. The two
      // writes that follow find a proper store and must not make further copies.
      ASSERT_TRUE(reg.OpenKey(kUnit1, true));
      EXPECT_FALSE(reg.ValueExists("Top"));
      reg.WriteInteger("Top", 7);
      reg.WriteInteger("Left", 8);
    }
    EXPECT_EQ(ReadAll(Hklm()),
              "REGEDIT4\n\n[SOFTWARE\\VAQ\\KAVRO_E\\UNIT1]\n\"Top\"=dword:00000007\n\"Left\"=dword:00000008\n\n");
    QStringList copies = QDir(QString::fromStdString(StoreDir())).entryList({"*.damaged-*"}, QDir::Files);
    ASSERT_EQ(copies.size(), 1) << "one copy, however many writes follow";
    const QRegularExpressionMatch m = dated.match(copies[0]);
    ASSERT_TRUE(m.hasMatch()) << copies[0].toStdString();
    EXPECT_TRUE(m.captured(1).startsWith(QString::fromStdString(dayBefore)) ||
                m.captured(1).startsWith(QString::fromStdString(today())));
    EXPECT_EQ(ReadAll(StoreDir() + "/" + copies[0].toStdString()), c.text);

    // Damaged again at once: a second copy beside the first, neither lost.
    WriteAll(Hklm(), c.text + "x");
    {
      TRegistry reg;
      reg.RootKey = HKEY_LOCAL_MACHINE;
      ASSERT_TRUE(reg.OpenKey(kUnit1, true));
    }
    copies = QDir(QString::fromStdString(StoreDir())).entryList({"*.damaged-*"}, QDir::Files, QDir::Name);
    ASSERT_EQ(copies.size(), 2);
    QStringList contents;
    // The copies are told apart by their last character: the second text ends in x, and none of
    // the case texts does. One copy of each must be there, whichever name sorts first.
    for (const QString& name : copies)
      contents << QString::fromStdString(ReadAll(StoreDir() + "/" + name.toStdString())).right(1);
    EXPECT_EQ(contents.count(QString::fromStdString(c.text).right(1)) + contents.count("x"), 2);
    EXPECT_TRUE(contents.contains("x"));
    EXPECT_EQ(ReadAll(Hklm()), "REGEDIT4\n\n[SOFTWARE\\VAQ\\KAVRO_E\\UNIT1]\n\n");
  }
}

// The inode of the file: a replacement gives it a new one.
ino_t Inode(const String& path) {
  // Follows links, so for a linked store this is the inode of the file it leads to. Gives 0 when
  // the file cannot be examined.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST_F(Registry, AnUpdateIsOneReplacementAndAWriteThatChangesNothingIsNone) {
  // Writing what the file holds already leaves it alone, gathered or not.
  WriteAll(Hklm(), "REGEDIT4\n\n[" + kUnit1 + "]\n\"Top\"=dword:00000001 ;by hand\n\"Name\"=\"x\"\n");
  ino_t was = Inode(Hklm());
  {
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    // Asking to create a key that exists is no change either. Together with the writes below,
    // which differ from the file only in the case of the names, it must leave the same inode, and
    // with it the comment and spelling on those lines.
    ASSERT_TRUE(reg.OpenKey(kUnit1, true));
    reg.WriteInteger("TOP", 1);
    reg.WriteString("name", "x");
    reg.BeginUpdate();
    reg.WriteInteger("Top", 1);
    reg.EndUpdate();
  }
  EXPECT_EQ(Inode(Hklm()), was);

  // A new key and its values: one replacement, made by EndUpdate; reads in
  // between see what was gathered.
  {
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    // Begun before the key is opened, so that creating the key is gathered along with its values.
    // Otherwise OpenKey would store the empty key at once and the update would take two
    // replacements.
    reg.BeginUpdate();
    ASSERT_TRUE(reg.OpenKey(kAbout, true));
    reg.WriteInteger("Top", 5);
    reg.WriteInteger("Top", 6);
    reg.WriteInteger("Left", 7);
    EXPECT_EQ(reg.ReadInteger("Top"), 6);
    reg.CloseKey();
    EXPECT_TRUE(reg.OpenKey(kAbout, false)) << "a key gathered opens";
    EXPECT_EQ(reg.ReadInteger("Left"), 7);
    EXPECT_EQ(Inode(Hklm()), was) << "written before EndUpdate";
    reg.CloseKey();
    reg.EndUpdate();
  }
  EXPECT_NE(Inode(Hklm()), was);
  EXPECT_EQ(ReadAll(Hklm()), "REGEDIT4\n\n[" + kUnit1 + "]\n\"Top\"=dword:00000001 ;by hand\n\"Name\"=\"x\"\n\n[" +
                                 kAbout + "]\n\"Top\"=dword:00000006\n\"Left\"=dword:00000007\n\n");

  // An update the store cannot take names its first value and writes none.
  const String before = ReadAll(Hklm());
  was = Inode(Hklm());
  TRegistry reg;
  reg.RootKey = HKEY_LOCAL_MACHINE;
  reg.BeginUpdate();
  ASSERT_TRUE(reg.OpenKey("SOFTWARE\\New", true));
  // Gathered writes succeed without touching the file, so trouble with the store first shows in
  // EndUpdate. Width comes first and is the name the error must carry.
  reg.WriteInteger("Width", 1);
  reg.WriteInteger("Height", 2);
  // Without write permission on the directory no file can be created or renamed in it, whatever
  // the mode of the store itself. Root is not held back by modes, hence AsNonRoot; the lambda
  // returns 0 for the expected message.
  ASSERT_EQ(::chmod(StoreDir().c_str(), 0500), 0);
  const int failed = AsNonRoot(FDir.path().toStdString(), [&] {
    return RegistryError([&] { reg.EndUpdate(); }) == "'Width' の設定に失敗しました" ? 0 : 1;
  });
  ::chmod(StoreDir().c_str(), 0700);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(ReadAll(Hklm()), before);
  EXPECT_EQ(Inode(Hklm()), was);
}

// A store reached through a symbolic link (as dotfile managers place it) is
// read and written through the link. A link that leads to no store is never
// followed to write: what it points to is neither replaced, renamed nor
// copied; the link itself is put beside the new store under the dated name.
TEST_F(Registry, ALinkIsWrittenThroughOnlyWhenItLeadsToAStore) {
  struct Case {
    const char* what;
    std::function<String(const String& aside)> make;  // makes the target, returns the link's text
    bool throughTheLink;
  };
  const String store = "REGEDIT4\n\n; mine\n[" + kUnit1 + "]\n\"Top\"=dword:00000001\n";
  const String notes = "my notes\n[" + kUnit1 + "]\n";
  const Case cases[] = {
      {"to a store",
       [&](const String& aside) {
         WriteAll(aside + "/dotfiles/kavro.reg", store);
         return aside + "/dotfiles/kavro.reg";
       },
       true},
      {"relative, through a link to a link",
       [&](const String& aside) {
         WriteAll(aside + "/dotfiles/kavro.reg", store);
         // Two relative links in a row, each resolved from the folder it lies in. From
         // config/kavro, ../../aside/hop climbs to the temporary directory and down to hop; from
         // aside, hop leads on to dotfiles/kavro.reg.
         EXPECT_EQ(::symlink("dotfiles/kavro.reg", (aside + "/hop").c_str()), 0);
         return String("../../aside/hop");
       },
       true},
      {"to a file that is no store",
       [&](const String& aside) {
         WriteAll(aside + "/notes.txt", notes);
         return aside + "/notes.txt";
       },
       false},
      {"dangling", [&](const String& aside) { return aside + "/missing/kavro.reg"; }, false},
      {"to itself", [&](const String&) { return Hklm(); }, false},
      {"a loop of two links",
       [&](const String& aside) {
         // The store's name will point to back, and back points to the store's name, so following
         // the links ends in an error and not in a file.
         EXPECT_EQ(::symlink(Hklm().c_str(), (aside + "/back").c_str()), 0);
         return aside + "/back";
       },
       false},
      {"through a file",
       [&](const String& aside) {
         WriteAll(aside + "/notes.txt", notes);
         return aside + "/notes.txt/kavro.reg";
       },
       false},
      {"to a folder",
       [&](const String& aside) {
         QDir().mkpath(QString::fromStdString(aside + "/folder"));
         return aside + "/folder";
       },
       false},
  };
  const String aside = FDir.filePath("aside").toStdString();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QDir(QString::fromStdString(StoreDir())).removeRecursively();
    QDir(QString::fromStdString(aside)).removeRecursively();
    QDir().mkpath(QString::fromStdString(aside));
    QDir().mkpath(QString::fromStdString(StoreDir()));
    // The target is made before the link, and both folders have to exist by now: some cases put
    // links of their own in the aside folder, and the store's link needs its directory.
    const String to = c.make(aside);
    ASSERT_EQ(::symlink(to.c_str(), Hklm().c_str()), 0);
    // What lies outside the store's folder, before the write.
    auto snapshot = [&] {
      String all;
      QDirIterator it(QString::fromStdString(aside),
                      QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                      QDirIterator::Subdirectories);
      while (it.hasNext()) {
        const String path = it.next().toStdString();
        // Records each entry by path, inode and modification time, and the bytes of regular files.
        // A replaced file shows in the inode, one rewritten with the same bytes in the time, and a
        // copy or a rename in the paths. lstat describes a link itself, not its target.
        struct stat st {};
        ::lstat(path.c_str(), &st);
        all += path + " " + std::to_string(st.st_ino) + " " + std::to_string(st.st_mtim.tv_nsec) + "\n";
        if (S_ISREG(st.st_mode)) all += ReadAll(path);
      }
      return all;
    };
    const String before = snapshot();
    {
      TRegistry reg;
      reg.RootKey = HKEY_LOCAL_MACHINE;
      // Opening without create succeeds only where the link leads to a real store, since that
      // store already holds the key.
      EXPECT_EQ(reg.OpenKey(kUnit1, false), c.throughTheLink);
      reg.CloseKey();
      ASSERT_TRUE(reg.OpenKey(kUnit1, true));
      reg.WriteInteger("Left", 2);
    }
    struct stat st {};
    ASSERT_EQ(::lstat(Hklm().c_str(), &st), 0);
    // QDir::System is needed because Qt leaves out links with no existing target otherwise, and
    // the link put aside may be just such a one.
    const QStringList kept =
        QDir(QString::fromStdString(StoreDir())).entryList({"*.damaged-*"}, QDir::AllEntries | QDir::System);
    if (c.throughTheLink) {
      EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
      EXPECT_EQ(ReadAll(aside + "/dotfiles/kavro.reg"), store + "\"Left\"=dword:00000002\n");
      EXPECT_TRUE(kept.isEmpty());
    } else {
      EXPECT_EQ(snapshot(), before) << "what the link leads to was changed";
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(ReadAll(Hklm()), "REGEDIT4\n\n[" + kUnit1 + "]\n\"Left\"=dword:00000002\n\n");
      ASSERT_EQ(kept.size(), 1);
      // readlink adds no terminating NUL. It may fill at most PATH_MAX bytes of a zeroed buffer
      // one byte longer, so the text is terminated at any length.
      char link[PATH_MAX + 1] = {};
      ASSERT_GT(::readlink((StoreDir() + "/" + kept[0].toStdString()).c_str(), link, PATH_MAX), 0)
          << "the link is kept, as a link";
      EXPECT_EQ(String(link), to);
    }
  }
}

// Where the dated copy cannot be made, the file is not replaced either.
TEST_F(Registry, AFileThatIsNoStoreAndCannotBeKeptIsNotReplaced) {
  const String damaged = "not a store\n";
  WriteAll(Hklm(), damaged);
  // Every dated name of the next few seconds is taken already.
  const time_t now = time(nullptr);
  for (time_t t = now; t < now + 5; ++t) {
    char when[32];
    struct tm local {};
    strftime(when, sizeof when, "%Y%m%d-%H%M%S", localtime_r(&t, &local));
    // For each of the five seconds from now on, the plain name and the suffixes -2 to -99 are
    // taken by directories. The test therefore also relies on the store giving up by then, as a
    // search that went on to -100 would find a free name.
    for (int n = 1; n < 100; ++n) {
      const String name = Hklm() + ".damaged-" + when + (n == 1 ? String() : "-" + IntToStr(n));
      ASSERT_TRUE(QDir().mkpath(QString::fromStdString(name)));
    }
  }
  TRegistry reg;
  reg.RootKey = HKEY_LOCAL_MACHINE;
  // The refusal comes back as false, like any key that cannot be created, and the unrecognised
  // file keeps its name and its bytes.
  EXPECT_FALSE(reg.OpenKey(kUnit1, true));
  EXPECT_EQ(ReadAll(Hklm()), damaged);
}

// A change that fails is not half made: the file and what the accessor read
// stay as they were, and a later write writes none of it.
TEST_F(Registry, AFailedChangeLeavesTheStoreAsItWas) {
  const String text = "REGEDIT4\n\n[" + kUnit1 + "]\n\"Top\"=dword:00000001\n";
  WriteAll(Hklm(), text);
  // As a user whom the folder's mode stops (root is not stopped).
  const int failed = AsNonRoot(FDir.path().toStdString(), [&] {
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    if (!reg.OpenKey(kUnit1, false)) return 1;
    if (::chmod(StoreDir().c_str(), 0500) != 0) return 2;
    reg.BeginUpdate();
    reg.WriteInteger("Top", 5);
    reg.WriteInteger("Left", 6);
    if (RegistryError([&] { reg.EndUpdate(); }) != "'Top' の設定に失敗しました") return 3;
    if (ReadAll(Hklm()) != text) return 4;
    if (reg.ReadInteger("Top") != 1 || reg.ValueExists("Left")) return 5;
    if (::chmod(StoreDir().c_str(), 0700) != 0) return 2;
    reg.WriteInteger("Width", 7);
    if (ReadAll(Hklm()) != text + "\"Width\"=dword:00000007\n") return 6;
    return 0;
  });
  // 3: the update did not fail; 4: the file changed; 5: the accessor reads
  // the failed values; 6: a later write wrote them.
  EXPECT_EQ(failed, 0);
}

// Each writer makes its change to the file as it is now: two accessors, or
// another program, never undo each other's values.
TEST_F(Registry, WritersKeepEachOthersChanges) {
  TRegistry a, b;
  a.RootKey = b.RootKey = HKEY_LOCAL_MACHINE;
  ASSERT_TRUE(a.OpenKey(kUnit1, true));
  // Opened before either accessor writes a value, so each would undo the other's work if it wrote
  // from what it had read here.
  ASSERT_TRUE(b.OpenKey(kUnit1, true));
  a.WriteInteger("Top", 1);
  b.WriteInteger("Left", 2);
  a.WriteInteger("Width", 3);
  // Another program adds to the file in place.
  std::ofstream(Hklm(), std::ios::binary | std::ios::app) << "[SOFTWARE\\Other]\n\"Name\"=\"x\"\n";
  // The appended key now follows UNIT1, so Height has to go in after Width and not at the end of
  // the file, where it would belong to the other key.
  b.WriteInteger("Height", 4);
  EXPECT_EQ(b.ReadInteger("Top"), 1) << "a writer sees what it wrote over";
  EXPECT_EQ(ReadAll(Hklm()),
            "REGEDIT4\n\n[SOFTWARE\\VAQ\\KAVRO_E\\UNIT1]\n\"Top\"=dword:00000001\n\"Left\"=dword:00000002\n"
            "\"Width\"=dword:00000003\n\"Height\"=dword:00000004\n\n[SOFTWARE\\Other]\n\"Name\"=\"x\"\n");
}

// Each write is read, changed and replaced under the store's lock, so
// neither process's values overwrite the other's. A write may still fail,
// saying so, when the other holds the lock past the wait's bound (a
// machine loaded enough that one writer's loop keeps winning the lock):
// that is no loss, and the writer tries it again, as a player closing the
// window again would.
TEST_F(Registry, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kValues = 200;
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  pid_t children[2];
  for (int k = 0; k < 2; ++k) {
    children[k] = ::fork();
    ASSERT_GE(children[k], 0);
    if (children[k] == 0) {
      // Both start at once, when the pipe closes.
      ::close(go[1]);
      char c;
      while (::read(go[0], &c, 1) < 0 && errno == EINTR) {
      }
      TRegistry reg;
      reg.RootKey = HKEY_LOCAL_MACHINE;
      if (!reg.OpenKey(kUnit1, true)) ::_exit(2);
      int failed = 0;
      for (int i = 0; i < kValues; ++i) {
        for (int attempt = 0;; ++attempt) {
          try {
            reg.WriteInteger(String(1, char('A' + k)) + IntToStr(i), i);
            break;
          } catch (const Exception&) {
            if (attempt == 20) {
              ++failed;
              break;
            }
          }
        }
      }
      ::_exit(failed ? 1 : 0);
    }
  }
  ::close(go[0]);
  ::close(go[1]);
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  TRegistry reg;
  reg.RootKey = HKEY_LOCAL_MACHINE;
  ASSERT_TRUE(reg.OpenKey(kUnit1, false));
  int lost = 0;
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < kValues; ++i)
      if (!reg.ValueExists(String(1, char('A' + k)) + IntToStr(i)) ||
          reg.ReadInteger(String(1, char('A' + k)) + IntToStr(i)) != i)
        ++lost;
  EXPECT_EQ(lost, 0);
}

// A holder of the store's lock that never lets go (a stopped process, one
// hung on the file system) costs a write StoreLockWait and the set-data
// error, never a hang; once it is gone, writes go through again.
TEST_F(Registry, AHolderThatNeverLetsGoFailsTheWriteInBoundedTime) {
  TRegistry reg;
  reg.RootKey = HKEY_LOCAL_MACHINE;
  ASSERT_TRUE(reg.OpenKey(kUnit1, true));
  reg.WriteInteger("Top", 1);
  const String before = ReadAll(Hklm());
  const pid_t holder = HoldTheLock(StoreDir());
  ASSERT_GT(holder, 0) << "the holder took the lock";

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RegistryError([&] { reg.WriteInteger("Top", 2); }), "'Top' の設定に失敗しました");
  const auto waited = std::chrono::steady_clock::now() - start;
  // The wait is the behaviour: all of StoreLockWait (load only makes it
  // longer), then an error; the upper bound is generous for a loaded machine.
  EXPECT_GE(waited, StoreLockWait);
  EXPECT_LT(waited, StoreLockWait + std::chrono::seconds(20));
  TRegistry other;
  other.RootKey = HKEY_LOCAL_MACHINE;
  EXPECT_FALSE(other.OpenKey(kAbout, true)) << "a key to create is a write too";
  EXPECT_EQ(ReadAll(Hklm()), before);

  ::kill(holder, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  reg.WriteInteger("Top", 3);
  EXPECT_EQ(reg.ReadInteger("Top"), 3);
  EXPECT_TRUE(other.OpenKey(kAbout, true));
}

TEST_F(Registry, UnwritableStoreRaisesTheSetDataError) {
  // The directory's place is taken by a regular file (stops root as well).
  WriteAll(Config() + "/kavro", "not a directory");
  {
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    EXPECT_FALSE(reg.OpenKey(kUnit1, false));
    EXPECT_FALSE(reg.OpenKey(kUnit1, true));
    EXPECT_EQ(RegistryError([&] { reg.WriteInteger("Top", 1); }), "'Top' の設定に失敗しました");
  }
  ::unlink((Config() + "/kavro").c_str());

  // The key opened, then the directory became unusable: each write fails, and
  // the store moved away is left as it was.
  TRegistry reg;
  reg.RootKey = HKEY_LOCAL_MACHINE;
  ASSERT_TRUE(reg.OpenKey(kUnit1, true));
  reg.WriteInteger("Top", 1);
  const String before = ReadAll(Hklm());
  // The accessor keeps its key open while the directory moves away under it. Its next writes must
  // go by the path, where a regular file now stands, and not reach the store at its new place.
  ASSERT_EQ(::rename(StoreDir().c_str(), (Config() + "/moved").c_str()), 0);
  WriteAll(Config() + "/kavro", "not a directory");
  EXPECT_EQ(RegistryError([&] { reg.WriteInteger("Top", 2); }), "'Top' の設定に失敗しました");
  EXPECT_EQ(RegistryError([&] { reg.WriteString("Left", "x"); }), "'Left' の設定に失敗しました");
  EXPECT_EQ(ReadAll(Config() + "/moved/HKEY_LOCAL_MACHINE.reg"), before);
  ::unlink((Config() + "/kavro").c_str());
  reg.CloseKey();

  // The store's own name is taken by a directory.
  ASSERT_TRUE(reg.OpenKey(kUnit1, true));
  ::unlink(Hklm().c_str());
  // The key was opened on a new store, which is then deleted and its name given to a directory.
  // Neither a write nor a later open, with or without create, may succeed or take the directory
  // for an empty store.
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Hklm())));
  EXPECT_EQ(RegistryError([&] { reg.WriteInteger("Top", 3); }), "'Top' の設定に失敗しました");
  reg.CloseKey();
  EXPECT_FALSE(reg.OpenKey(kUnit1, false));
  EXPECT_FALSE(reg.OpenKey(kUnit1, true));
}

TEST_F(Registry, TextsTheFileCannotHoldAreNotWritten) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kUnit1, true));
  reg.WriteInteger("Top", 1);
  const String before = ReadAll(Hkcu());
  EXPECT_EQ(RegistryError([&] { reg.WriteString("Name", "two\nlines"); }), "'Name' の設定に失敗しました");
  // The explicit length of 4 keeps the NUL in the string; without it the text would be a plain and
  // writable one. A line break would end the value's line early, and the same holds for a name, as
  // the next check shows.
  EXPECT_EQ(RegistryError([&] { reg.WriteString("Name", String("nul\0", 4)); }), "'Name' の設定に失敗しました");
  EXPECT_EQ(RegistryError([&] { reg.WriteInteger("a\rb", 1); }), "'a\rb' の設定に失敗しました");
  EXPECT_EQ(ReadAll(Hkcu()), before);
}

TEST_F(Registry, UnreadableStoreIsNotReplaced) {
  const String text = "REGEDIT4\n\n[SOFTWARE\\VAQ\\KAVRO_E\\UNIT1]\n\"Top\"=dword:00000001\n\n";
  WriteAll(Hklm(), text);
  // As a user whom the store's mode stops (root is not stopped).
  const int failed = AsNonRoot(FDir.path().toStdString(), [&] {
    // Write-only mode is the telling case: the file could be overwritten but not read, so a store
    // that took a failed read for an empty file would wipe it.
    if (::chmod(Hklm().c_str(), 0200) != 0) return 1;
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    if (reg.OpenKey(kUnit1, false)) return 2;
    if (reg.OpenKey(kUnit1, true)) return 3;
    ::chmod(Hklm().c_str(), 0600);
    // The same store opens once it can be read, which shows that the refusals came from its mode.
    // The mode is then taken away again with the key open, so the write has to notice by itself
    // that it cannot read the current text.
    if (!reg.OpenKey(kUnit1, false)) return 4;
    if (::chmod(Hklm().c_str(), 0200) != 0) return 5;
    if (RegistryError([&] { reg.WriteInteger("Top", 2); }) != "'Top' の設定に失敗しました") return 6;
    ::chmod(Hklm().c_str(), 0600);
    // Compared only after read permission is back, because ReadAll needs it as well.
    if (ReadAll(Hklm()) != text) return 7;
    return 0;
  });
  // 2, 3: an unreadable store opened; 4: the readable one not; 6: a write to
  // an unreadable store did not fail; 7: the store changed.
  EXPECT_EQ(failed, 0);
}

}  // namespace
