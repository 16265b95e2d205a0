#include "FileTarget.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <fstream>
#include <string>

#include "Exceptions.h"
#include "Files.h"
#include "ReadFile.h"
#include "WinBase.h"

namespace {

class FileTarget : public ::testing::Test {
 protected:
  String Path(const char* name) const { return dir.filePath(name).toStdString(); }
  String Make(const char* name, const std::string& bytes, mode_t mode = 0644) const {
    const String p = Path(name);
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_EQ(::chmod(p.c_str(), mode), 0);
    return p;
  }
  static mode_t Mode(const String& path, bool link = false) {
    struct stat st {};
    EXPECT_EQ(link ? ::lstat(path.c_str(), &st) : ::stat(path.c_str(), &st), 0) << path;
    return st.st_mode;
  }

  QTemporaryDir dir;
};

// A path's folder and last part, as bytes: the root keeps its '/', a bare
// name lies in ".", a name ending in '/' has an empty last part.
TEST_F(FileTarget, APathSplitsIntoItsFolderAndItsLastPart) {
  struct Case {
    const char* path;
    const char* dir;
    const char* base;
  };
  const Case cases[] = {
      {"KAV01.SAV", ".", "KAV01.SAV"},
      {"/KAV01.SAV", "/", "KAV01.SAV"},
      {"/home/a/KAV01.SAV", "/home/a", "KAV01.SAV"},
      {"a/b/", "a/b", ""},
      {"/", "/", ""},
      {"", ".", ""},
      {"\x82\xa0/\x83J", "\x82\xa0", "\x83J"},
  };
  for (const Case& c : cases) {
    String d = "old", b = "old";
    SplitPath(c.path, d, b);
    EXPECT_EQ(d, c.dir) << c.path;
    EXPECT_EQ(b, c.base) << c.path;
  }
}

// The file a name stands for: the file at the end of its links, or the link
// itself when not followed; a missing file at a name that could be written
// is a target that does not exist yet. A name that can stand for no file to
// write is refused, with errno saying why.
TEST_F(FileTarget, ANameLeadsToTheFileAtTheEndOfItsLinks) {
  const String save = Make("KAV01.SAV", "the save");
  ASSERT_EQ(::symlink("KAV01.SAV", Path("link").c_str()), 0);
  ASSERT_EQ(::symlink(Path("link").c_str(), Path("link2").c_str()), 0);
  ASSERT_EQ(::symlink("loop", Path("loop").c_str()), 0);
  ASSERT_EQ(::symlink("new.SAV", Path("dangling").c_str()), 0);
  TFileTarget t;
  ASSERT_TRUE(ResolveTarget(Path("link2"), t));
  EXPECT_EQ(t.path, save);
  EXPECT_EQ(t.dir, dir.path().toStdString());
  EXPECT_EQ(t.base, "KAV01.SAV");
  EXPECT_TRUE(t.exists);
  EXPECT_TRUE(S_ISREG(t.st.st_mode));
  ASSERT_TRUE(ResolveTarget(Path("link"), t, false));
  EXPECT_TRUE(S_ISLNK(t.st.st_mode));
  EXPECT_EQ(t.base, "link");
  ASSERT_TRUE(ResolveTarget(Path("KAV01.BAK"), t));
  EXPECT_FALSE(t.exists);
  EXPECT_EQ(t.base, "KAV01.BAK");
  ASSERT_TRUE(ResolveTarget(Path("dangling"), t));  // the file a write through it makes
  EXPECT_FALSE(t.exists);
  EXPECT_EQ(t.path, Path("new.SAV"));

  struct Refused {
    String name;
    int error;  // 0: any
  };
  const Refused refused[] = {{"", 0}, {Path("folder") + "/", EISDIR}, {Path("loop"), ELOOP}, {save + "/x", ENOTDIR}};
  for (const Refused& r : refused) {
    errno = 0;
    EXPECT_FALSE(ResolveTarget(r.name, t)) << r.name;
    if (r.error != 0) {
      EXPECT_EQ(errno, r.error) << r.name;
    }
  }
  EXPECT_TRUE(CurrentFileStamp(save).valid);
  EXPECT_TRUE(SameStamp(CurrentFileStamp(Path("link2")), CurrentFileStamp(save)));
  EXPECT_FALSE(CurrentFileStamp(Path("KAV01.BAK")).valid);
  EXPECT_FALSE(CurrentFileStamp(dir.path().toStdString()).valid);
}

// Links these functions read themselves are followed only as the kernel's
// rule for links would let this user (root included) follow them: the link
// is the user's own, or its folder is not both sticky and writable by all,
// or the folder's owner owns the link. Each case plants a link to a file of
// root's; where the link may not be followed, the save, the copy onto it and
// the copy from it all fail and the file keeps every byte and its mode.
TEST_F(FileTarget, LinksAreFollowedOnlyAsTheKernelsRuleAllows) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to own links as another user";
  const uid_t other = 12345;
  struct Case {
    const char* what;
    mode_t folderMode;
    uid_t folderOwner, linkOwner;
    bool followed;
  };
  const Case cases[] = {
      {"the user's own link in a shared folder", 01777, 0, 0, true},
      {"another's link in a shared folder", 01777, 0, other, false},
      {"another's link in a shared folder of theirs", 01777, other, other, true},
      {"another's link in a folder open to all, not sticky", 0777, 0, other, true},
      {"another's link in a sticky folder not open to all", 01770, 0, other, true},
  };
  ASSERT_EQ(::chmod(dir.path().toStdString().c_str(), 0755), 0);
  const String mine = Make("root.dat", "root's own file", 0600);
  const std::string data = "the editor's save";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir parent(dir.filePath("f-XXXXXX"));
    const String folder = parent.path().toStdString();
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
    ASSERT_EQ(::chown(folder.c_str(), c.folderOwner, 0), 0);
    const String link = folder + "/KAV01.SAV";
    ASSERT_EQ(::symlink(mine.c_str(), link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
    const String source = Make("source.SAV", data);
    if (c.followed) {
      EXPECT_NO_THROW(ReplaceFileContent(link, data.data(), static_cast<int64_t>(data.size())));
      EXPECT_EQ(ReadAll(mine), data);
      EXPECT_TRUE(CurrentFileStamp(link).valid);
      Make("root.dat", "root's own file", 0600);
      continue;
    }
    EXPECT_THROW(ReplaceFileContent(link, data.data(), static_cast<int64_t>(data.size())), EFCreateError);
    EXPECT_FALSE(CopyFileA(source.c_str(), link.c_str(), false));
    EXPECT_FALSE(CopyFileA(link.c_str(), Path("copy.BAK").c_str(), false));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(CurrentFileStamp(link).valid);
    EXPECT_EQ(ReadAll(mine), "root's own file");
    EXPECT_EQ(Mode(mine) & 07777, 0600u);
    EXPECT_TRUE(S_ISLNK(Mode(link, true)));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Path("copy.BAK"))));
  }
}

}  // namespace
