#include "vaqbkup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <fstream>
#include <vector>

#include "AsNonRoot.h"
#include "ReadFile.h"
#include "vaqfileio.h"

namespace {

bool Exists(const String& path) { return QFileInfo::exists(QString::fromStdString(path)); }

const char* const kNoOrg = "バックアップ対象のファイル名が指定されていません。";
const char* const kWildcard = "ファイル名にワイルドカードが含まれています。";
const char* const kBackUpFailed = "バックアップ処理でエラーが発生しました。";
const char* const kNoRestoreTarget = "復元先のファイル名が指定されていません。";
const char* const kNoRestoreSource = "復元もとのファイル名が指定されていません。";
const char* const kRestoreFailed = "復元処理でエラーが発生しました。";
const char* const kNoDelete = "削除するファイル名が指定されていません。";

class VaqBackUpFile : public ::testing::Test {
 protected:
  String Path(const char* name) const { return dir.filePath(name).toStdString(); }
  String Make(const char* name, const std::string& bytes) {
    const String p = Path(name);
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
    return p;
  }

  QTemporaryDir dir;
  TVaqBackUpFile bkup{nullptr};
};

}  // namespace

TEST_F(VaqBackUpFile, StartsBlank) {
  EXPECT_EQ(bkup.OrgFileName, "");
  EXPECT_EQ(bkup.BackUpFileName, "");
  EXPECT_EQ(bkup.ErrMsg, "");
}

TEST_F(VaqBackUpFile, MakeBackUpFileNameReplacesTheExtensionByBak) {
  struct Case {
    String path, backUp;
  };
  const Case cases[] = {
      {"C:/GAME/KAV01.SAV", "C:/GAME/KAV01.BAK"},
      {"KAV01.SAV", "KAV01.BAK"},
      {"C:/GAME/", "C:/GAME/.BAK"},
      {"", "~VAQBKUP.BAK"},
      {"/home/p/game/KAV01.SAV", "/home/p/game/KAV01.BAK"},
      {"/home/p/game/KAV01", "/home/p/game/KAV01.BAK"},
      {"KAV01.BAK", "KAV01.BAK"},
      {"a.b.SAV", "a.b.BAK"},
      {".SAV", "~VAQBKUP.BAK"},
      {"C:", "C:.BAK"},
      {"/home/ユーザ/セーブ.SAV", "/home/ユーザ/セーブ.BAK"},
      {"KAV*.SAV", ""},
      {"KAV0?.SAV", ""},
      {"/g*/KAV01.SAV", ""},
  };
  for (const auto& c : cases) {
    bkup.ErrMsg = "before";
    EXPECT_EQ(bkup.MakeBackUpFileName(c.path), c.backUp) << c.path;
    EXPECT_EQ(bkup.ErrMsg, c.backUp.empty() ? kWildcard : "before") << c.path;
  }
}

TEST_F(VaqBackUpFile, BackUpCopiesToTheDerivedNameReplacingAnOldCopy) {
  const String save = Make("KAV01.SAV", std::string("save\0data", 9));
  Make("KAV01.BAK", "an older backup, longer than the save");
  bkup.OrgFileName = "  " + save + " \t";
  bkup.BackUpFileName = " \t ";
  ASSERT_TRUE(bkup.BackUp());
  EXPECT_EQ(bkup.BackUpFileName, Path("KAV01.BAK"));
  EXPECT_EQ(bkup.OrgFileName, "  " + save + " \t");  // the property keeps its blanks
  EXPECT_EQ(ReadAll(Path("KAV01.BAK")), std::string("save\0data", 9));
  EXPECT_EQ(bkup.ErrMsg, "");

  // A second BackUp reuses the derived name.
  Make("KAV01.SAV", "second");
  bkup.OrgFileName = Path("KAV01.SAV");
  ASSERT_TRUE(bkup.BackUp());
  EXPECT_EQ(ReadAll(Path("KAV01.BAK")), "second");
}

TEST_F(VaqBackUpFile, BackUpToAGivenNameTrimsIt) {
  Make("KAV01.SAV", "data");
  bkup.OrgFileName = Path("KAV01.SAV");
  bkup.BackUpFileName = " " + Path("copy.old") + "  ";
  ASSERT_TRUE(bkup.BackUp());
  EXPECT_EQ(bkup.BackUpFileName, " " + Path("copy.old") + "  ");
  EXPECT_EQ(ReadAll(Path("copy.old")), "data");
  EXPECT_FALSE(Exists(Path("KAV01.BAK")));
}

TEST_F(VaqBackUpFile, BackUpFailures) {
  Make("X.BAK", "itself");
  Make("RO.SAV", "new");
  Make("RO.BAK", "old");
  ASSERT_EQ(::chmod(Path("RO.BAK").c_str(), 0444), 0);
  struct Case {
    String org, backUp, message, backUpAfter;
  };
  const Case cases[] = {
      {"", "", kNoOrg, ""},
      {" \t\r\n ", Path("a.BAK"), kNoOrg, Path("a.BAK")},
      {Path("KAV*.SAV"), "", kWildcard, ""},
      {Path("GAME*/KAV01.SAV"), " ", kWildcard, ""},  // names nothing: a pattern
      {Path("missing.SAV"), "", kBackUpFailed, Path("missing.BAK")},
      {Path("X.BAK"), "", kBackUpFailed, Path("X.BAK")},    // the backup would be the file itself
      {Path("RO.SAV"), "", kBackUpFailed, Path("RO.BAK")},  // read-only backup file
      {Path("RO.SAV"), Path("nodir/RO.BAK"), kBackUpFailed, Path("nodir/RO.BAK")},
  };
  for (const auto& c : cases) {
    bkup.OrgFileName = c.org;
    bkup.BackUpFileName = c.backUp;
    bkup.ErrMsg = "";
    EXPECT_FALSE(bkup.BackUp()) << c.org;
    EXPECT_EQ(bkup.ErrMsg, c.message) << c.org;
    EXPECT_EQ(bkup.BackUpFileName, c.backUpAfter) << c.org;
  }
  EXPECT_FALSE(Exists(Path("a.BAK")));
  EXPECT_FALSE(Exists(Path("missing.BAK")));
  EXPECT_FALSE(Exists(Path("GAME*/KAV01.BAK")));
  EXPECT_EQ(ReadAll(Path("X.BAK")), "itself");
  EXPECT_EQ(ReadAll(Path("RO.BAK")), "old");
}

TEST_F(VaqBackUpFile, RestoreCopiesTheBackUpBack) {
  Make("KAV01.SAV", "damaged");
  Make("KAV01.BAK", "good");
  bkup.OrgFileName = " " + Path("KAV01.SAV");
  bkup.BackUpFileName = Path("KAV01.BAK") + " ";
  ASSERT_TRUE(bkup.Restore());
  EXPECT_EQ(ReadAll(Path("KAV01.SAV")), "good");
  EXPECT_EQ(ReadAll(Path("KAV01.BAK")), "good");
  EXPECT_EQ(bkup.ErrMsg, "");
}

TEST_F(VaqBackUpFile, RestoreFailures) {
  Make("KAV01.SAV", "current");
  struct Case {
    String org, backUp, message;
  };
  const Case cases[] = {
      {" ", Path("KAV01.BAK"), kNoRestoreTarget},
      {Path("KAV01.SAV"), "\t", kNoRestoreSource},
      {"", "", kNoRestoreTarget},
      {Path("KAV01.SAV"), Path("missing.BAK"), kRestoreFailed},
      {Path("KAV01.SAV"), Path("KAV01.SAV"), kRestoreFailed},
  };
  for (const auto& c : cases) {
    bkup.OrgFileName = c.org;
    bkup.BackUpFileName = c.backUp;
    EXPECT_FALSE(bkup.Restore()) << c.org << " " << c.backUp;
    EXPECT_EQ(bkup.ErrMsg, c.message) << c.org << " " << c.backUp;
  }
  EXPECT_EQ(ReadAll(Path("KAV01.SAV")), "current");
}

TEST_F(VaqBackUpFile, DeleteBackUpDeletesAndDoesNotConsultTheResult) {
  Make("KAV01.BAK", "x");
  bkup.BackUpFileName = "  ";
  EXPECT_FALSE(bkup.DeleteBackUp());
  EXPECT_EQ(bkup.ErrMsg, kNoDelete);

  bkup.ErrMsg = "";
  bkup.BackUpFileName = " " + Path("KAV01.BAK") + " ";
  EXPECT_TRUE(bkup.DeleteBackUp());
  EXPECT_FALSE(Exists(Path("KAV01.BAK")));
  EXPECT_TRUE(bkup.DeleteBackUp());  // no longer there
  EXPECT_EQ(bkup.ErrMsg, "");
}

// Blanks at either end of a name are trimmed, as a name typed with a stray
// blank still means its file; but where the name as given names a file, its
// blanks are its own: that file is copied, under its own backup name, and
// neither the file the trimmed name names nor that file's backup is touched.
TEST_F(VaqBackUpFile, BlanksThatArePartOfANameStayPartOfIt) {
  struct Case {
    const char* what;
    std::vector<std::string> files;  // made before, each with its own content
    std::string org;                 // as assigned, relative to the folder
    std::string copied;              // the file that must be copied
    std::string backUp;              // where to
  };
  const Case cases[] = {
      {"a stray blank", {"KAV01.SAV"}, "KAV01.SAV ", "KAV01.SAV", "KAV01.BAK"},
      {"a leading blank of the name",
       {" KAV01.SAV", "KAV01.SAV", "KAV01.BAK"},
       " KAV01.SAV",
       " KAV01.SAV",
       " KAV01.BAK"},
      {"a trailing blank beside its trimmed twin",
       {"KAV01.SAV ", "KAV01.SAV", "KAV01.BAK"},
       "KAV01.SAV ",
       "KAV01.SAV ",
       "KAV01.BAK "},
      {"a trailing newline beside its twin", {"KAV01.SAV\n", "KAV01.SAV"}, "KAV01.SAV\n", "KAV01.SAV\n", "KAV01.BAK\n"},
      {"a trailing blank alone", {"KAV01.SAV "}, "KAV01.SAV ", "KAV01.SAV ", "KAV01.BAK"},
      {"no extension", {"KAV01 ", "KAV01"}, "KAV01 ", "KAV01 ", "KAV01 .BAK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir folder;
    const std::string at = folder.path().toStdString() + "/";
    for (const std::string& f : c.files) std::ofstream(at + f, std::ios::binary) << "content of [" << f << "]";
    TVaqBackUpFile b(nullptr);
    b.OrgFileName = at + c.org;
    ASSERT_TRUE(b.BackUp()) << b.ErrMsg;
    EXPECT_EQ(b.BackUpFileName, at + c.backUp);
    EXPECT_EQ(ReadAll(at + c.backUp), "content of [" + c.copied + "]");
    for (const std::string& f : c.files) {
      if (f != c.backUp) {
        EXPECT_EQ(ReadAll(at + f), "content of [" + f + "]") << f;
      }
    }
    // Restore and delete use the same names.
    std::ofstream(at + c.copied, std::ios::binary) << "changed";
    ASSERT_TRUE(b.Restore());
    EXPECT_EQ(ReadAll(at + c.copied), "content of [" + c.copied + "]");
    ASSERT_TRUE(b.DeleteBackUp());
    EXPECT_FALSE(Exists(at + c.backUp));
    for (const std::string& f : c.files) {
      if (f != c.backUp) {
        EXPECT_TRUE(Exists(at + f)) << f;
      }
    }
  }
}

// A read-only save leaves a backup its owner may write, so that the next
// backup replaces it instead of failing.
TEST_F(VaqBackUpFile, AReadOnlySaveDoesNotBlockTheNextBackUp) {
  const String save = Make("KAV01.SAV", "first");
  ASSERT_EQ(::chmod(save.c_str(), 0444), 0);
  bkup.OrgFileName = save;
  ASSERT_TRUE(bkup.BackUp());
  ASSERT_EQ(::chmod(save.c_str(), 0644), 0);
  Make("KAV01.SAV", "second");
  ASSERT_EQ(::chmod(save.c_str(), 0444), 0);
  bkup.BackUpFileName = "";
  ASSERT_TRUE(bkup.BackUp()) << bkup.ErrMsg;
  EXPECT_EQ(ReadAll(Path("KAV01.BAK")), "second");
  struct stat st {};
  ASSERT_EQ(::stat(Path("KAV01.BAK").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  ASSERT_EQ(::chmod(save.c_str(), 0644), 0);
}

// '*', '?' and '[' are ordinary characters of a name here: a name that names
// a file is backed up whatever it holds; only one that names nothing is
// taken for a pattern ('*', '?') and refused.
TEST_F(VaqBackUpFile, AWildcardCharacterOfAnExistingNameIsPartOfIt) {
  struct Case {
    const char* folder;  // made first, "" for none
    const char* org;
    const char* backUp;  // "" when refused as a pattern
  };
  const Case cases[] = {
      {"", "KAV*.SAV", "KAV*.BAK"},
      {"", "KAV0?.SAV", "KAV0?.BAK"},
      {"", "KAV[1].SAV", "KAV[1].BAK"},
      {"Who's there?", "Who's there?/KAV01.SAV", "Who's there?/KAV01.BAK"},
      {"GAME*", "GAME*/KAV01.SAV", "GAME*/KAV01.BAK"},
      {"[x]", "[x]/KAV01.SAV", "[x]/KAV01.BAK"},
      {"a*b?c[d]", "a*b?c[d]/*?[.SAV", "a*b?c[d]/*?[.BAK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.org);
    if (*c.folder) {
      ASSERT_EQ(::mkdir(Path(c.folder).c_str(), 0755), 0);
    }
    Make(c.org, std::string("save of ") + c.org);
    TVaqBackUpFile b(nullptr);
    b.OrgFileName = Path(c.org);
    ASSERT_TRUE(b.BackUp()) << b.ErrMsg;
    EXPECT_EQ(b.ErrMsg, "");
    EXPECT_EQ(b.BackUpFileName, Path(c.backUp));
    EXPECT_EQ(ReadAll(Path(c.backUp)), std::string("save of ") + c.org);
    EXPECT_EQ(b.MakeBackUpFileName(Path(c.org)), Path(c.backUp));
  }
  // Names of nothing: '*' and '?' make a pattern, '[' does not.
  const Case none[] = {
      {"", "none*.SAV", ""},
      {"", "none?.SAV", ""},
      {"", "Who's there?/none.SAV", ""},
      {"", "nothing?/KAV01.SAV", ""},
  };
  for (const Case& c : none) {
    TVaqBackUpFile b(nullptr);
    b.OrgFileName = Path(c.org);
    EXPECT_FALSE(b.BackUp()) << c.org;
    EXPECT_EQ(b.ErrMsg, kWildcard) << c.org;
  }
  TVaqBackUpFile b(nullptr);
  b.OrgFileName = Path("none[1].SAV");
  EXPECT_FALSE(b.BackUp());
  EXPECT_EQ(b.ErrMsg, kBackUpFailed);
  EXPECT_EQ(b.BackUpFileName, Path("none[1].BAK"));
}

// The backup's name is never a way to another file. Another user's link
// planted in a shared sticky folder (as /tmp) under the backup's name: root,
// who may replace any name there, replaces the link itself by the copy; a
// user who may not fails, with its message. Either way the file the link
// points to keeps every byte and its mode.
TEST_F(VaqBackUpFile, ABackUpThatIsALinkIsReplacedNeverWrittenThrough) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  const String shared = Path("shared"), own = Path("own");
  ASSERT_EQ(::chmod(dir.path().toStdString().c_str(), 0755), 0);  // the user reaches both
  ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
  const uid_t other = 12345;  // the user who plants the link
  struct Victim {
    const char* what;
    bool root;
  };
  for (const Victim v : {Victim{"root", true}, Victim{"a user", false}}) {
    SCOPED_TRACE(v.what);
    const String victim = own + "/secret", save = shared + "/KAV01.SAV", bak = shared + "/KAV01.BAK";
    ::unlink(save.c_str());
    ::unlink(bak.c_str());
    Make("own/secret", "the victim's own file");
    ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
    ASSERT_EQ(::symlink(victim.c_str(), bak.c_str()), 0);
    ASSERT_EQ(::lchown(bak.c_str(), other, other), 0);
    auto check = [&]() -> int {
      std::ofstream(save, std::ios::binary) << "the victim's save";
      TVaqBackUpFile b(nullptr);
      b.OrgFileName = save;
      const bool made = b.BackUp();
      if (ReadAll(victim) != "the victim's own file") return 1;
      struct stat st {};
      if (::stat(victim.c_str(), &st) != 0 || (st.st_mode & 07777) != 0600) return 2;
      if (::geteuid() == 0) {
        if (!made || ::lstat(bak.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 3;
        if (ReadAll(bak) != "the victim's save") return 4;
      } else {
        if (made || b.ErrMsg != kBackUpFailed) return 5;
        if (::lstat(bak.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 6;
      }
      return 0;
    };
    if (v.root) {
      EXPECT_EQ(check(), 0);
    } else {
      EXPECT_EQ(AsNonRoot(own, check), 0);
      ASSERT_EQ(::chown(own.c_str(), 0, 0), 0);
    }
  }
}

// Root (an administrator fixing a player's save) writes another user's
// set-user-ID program left as a save in a shared folder, sticky or not, as
// Write does: the backup is root's own file and so carries no set-ID bit; the
// save, written, stays the user's, with its mode.
TEST_F(VaqBackUpFile, RootsBackUpOfAnotherUsersSetIdSaveIsNoSetIdProgram) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to write another user's file";
  const uid_t other = 12345;
  ASSERT_EQ(::chmod(dir.path().toStdString().c_str(), 0755), 0);
  for (mode_t folderMode : {01777, 0777}) {
    SCOPED_TRACE(folderMode == 01777 ? "a sticky folder" : "a folder open to all");
    QTemporaryDir parent(dir.filePath("f-XXXXXX"));
    const String folder = parent.path().toStdString();
    ASSERT_EQ(::chmod(folder.c_str(), folderMode), 0);
    const String save = folder + "/KAV01.SAV", bak = folder + "/KAV01.BAK";
    std::ofstream(save, std::ios::binary) << "\x7f"
                                             "ELF"
                                          << std::string(1355, 'x');
    ASSERT_EQ(::chown(save.c_str(), other, other), 0);
    ASSERT_EQ(::chmod(save.c_str(), 04755), 0);
    TVaqFileDump dump(nullptr);
    dump.FileName = save;
    ASSERT_TRUE(dump.Load());
    bkup.OrgFileName = save;
    bkup.BackUpFileName = "";
    bkup.OrgStamp = dump.Stamp();
    ASSERT_TRUE(bkup.BackUp()) << bkup.ErrMsg;
    dump.WriteUChar(77, 1224);
    ASSERT_TRUE(dump.Save()) << dump.ErrMsg;
    struct stat st {};
    ASSERT_EQ(::stat(bak.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    ASSERT_EQ(::stat(save.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, other);
    EXPECT_EQ(st.st_mode & 07777, 04755u);
  }
}

// The copy is faithful: a save rewritten in place while it is copied (a game
// saving) is copied again; with the save's expected stamp set, nothing is
// put in place and the backup fails, an older backup kept as it was.
TEST_F(VaqBackUpFile, ASaveThatChangesWhileCopiedIsCopiedAgainOrNotAtAll) {
  const String save = Make("KAV01.SAV", std::string(4096, 'a'));
  Make("KAV01.BAK", "older backup");
  struct stat st {};
  ASSERT_EQ(::stat(save.c_str(), &st), 0);
  bkup.OrgFileName = save;
  bkup.OrgStamp = FileStampOf(st);
  // The stamp of another state (a file changed since it was read).
  std::ofstream(save, std::ios::binary | std::ios::trunc) << std::string(4096, 'b');
  EXPECT_FALSE(bkup.BackUp());
  EXPECT_EQ(bkup.ErrMsg, kBackUpFailed);
  EXPECT_EQ(ReadAll(Path("KAV01.BAK")), "older backup");
  // Without a stamp, what is there now is copied.
  bkup.OrgStamp = {};
  bkup.BackUpFileName = "";
  ASSERT_TRUE(bkup.BackUp()) << bkup.ErrMsg;
  EXPECT_EQ(ReadAll(Path("KAV01.BAK")), std::string(4096, 'b'));
}
