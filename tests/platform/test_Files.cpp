#include "Files.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <vector>

#include "Exceptions.h"
#include "FailingFsync.h"
#include "ReadFile.h"
#include "SlowCopy.h"
#include "WinBase.h"

// Fault injection: a function set in AtRename runs once when the next
// rename begins (a write killed just before its new file takes the old one's
// place). This rename takes the place of the C library's for the program.
inline std::function<void()> AtRename;

extern "C" int rename(const char* from, const char* to) {
  using Rename = int (*)(const char*, const char*);
  static const auto real = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
  if (AtRename) {
    const std::function<void()> run = std::move(AtRename);
    AtRename = nullptr;
    run();
  }
  return real(from, to);
}

namespace {

void WriteAll(const String& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Pattern(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 31 + seed);
  return s;
}

struct stat Stat(const String& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

struct stat LStat(const String& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

class Files : public ::testing::Test {
 protected:
  String Path(const char* name) const { return dir.filePath(name).toStdString(); }
  String Make(const char* name, const std::string& bytes, mode_t mode = 0644) {
    const String p = Path(name);
    WriteAll(p, bytes);
    EXPECT_EQ(::chmod(p.c_str(), mode), 0);
    return p;
  }
  // Temporary files left in the directory.
  int Strays() const {
    return static_cast<int>(
        QDir(dir.path()).entryList({"*.~kavro.*"}, QDir::Files | QDir::Hidden | QDir::System).size());
  }
  void SetMTime(const String& p, time_t sec, long nsec) {
    const struct timespec times[2] = {{sec, nsec}, {sec, nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  }

  QTemporaryDir dir;
};

// Each failure names its cause as the original calls do; success clears it.
TEST_F(Files, CopyAndDeleteSetTheLastError) {
  const String src = Make("src", "abc");
  const String other = Make("other", "xyz");
  const String readOnly = Make("readonly", "r", 0444);
  ASSERT_EQ(::mkdir(Path("folder").c_str(), 0755), 0);
  struct Case {
    const char* what;
    std::function<bool()> call;
    uint32_t error;
  };
  const Case cases[] = {
      {"copy", [&] { return CopyFileA(src.c_str(), Path("copy").c_str(), false); }, ERROR_SUCCESS},
      {"copy from nothing", [&] { return CopyFileA(Path("missing").c_str(), Path("x").c_str(), false); },
       ERROR_FILE_NOT_FOUND},
      {"copy onto itself", [&] { return CopyFileA(src.c_str(), src.c_str(), false); }, ERROR_SHARING_VIOLATION},
      {"copy onto an existing file, asked not to", [&] { return CopyFileA(src.c_str(), other.c_str(), true); },
       ERROR_FILE_EXISTS},
      {"copy onto a read-only file", [&] { return CopyFileA(src.c_str(), readOnly.c_str(), false); },
       ERROR_ACCESS_DENIED},
      {"copy without names", [&] { return CopyFileA(nullptr, src.c_str(), false); }, ERROR_INVALID_PARAMETER},
      {"delete", [&] { return DeleteFileA(Path("copy").c_str()); }, ERROR_SUCCESS},
      {"delete nothing", [&] { return DeleteFileA(Path("missing").c_str()); }, ERROR_FILE_NOT_FOUND},
      {"delete below a file", [&] { return DeleteFileA((src + "/x").c_str()); }, ERROR_PATH_NOT_FOUND},
      {"delete a folder", [&] { return DeleteFileA(Path("folder").c_str()); }, ERROR_ACCESS_DENIED},
      {"delete a read-only file", [&] { return DeleteFileA(readOnly.c_str()); }, ERROR_ACCESS_DENIED},
      {"delete without a name", [&] { return DeleteFileA(nullptr); }, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SetLastError(12345);
    EXPECT_EQ(c.call(), c.error == ERROR_SUCCESS) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
}

}  // namespace

TEST_F(Files, CopyGivesTheTargetBytesModeAndModificationTime) {
  struct Case {
    const char* target;
    bool existed;
    mode_t mode;
    size_t size;
  };
  const Case cases[] = {
      {"new.BAK", false, 0640, 1359},
      {"old.BAK", true, 0755, 3 << 20},  // larger than one copy buffer
      {"empty.BAK", true, 0600, 0},
  };
  for (const auto& c : cases) {
    const std::string bytes = Pattern(c.size, 7);
    const String src = Make("KAV01.SAV", bytes, c.mode);
    SetMTime(src, 1'000'000'000, 123'456'789);
    const String dst = Path(c.target);
    if (c.existed) Make(c.target, Pattern(5000, 1), 0666);
    ASSERT_TRUE(CopyFileA(src.c_str(), dst.c_str(), false)) << c.target;
    EXPECT_EQ(ReadAll(dst), bytes) << c.target;
    const struct stat st = Stat(dst);
    EXPECT_EQ(st.st_mode & 07777, c.mode) << c.target;
    EXPECT_EQ(st.st_mtim.tv_sec, 1'000'000'000) << c.target;
    EXPECT_EQ(st.st_mtim.tv_nsec, 123'456'789) << c.target;
    EXPECT_EQ(ReadAll(src), bytes);
  }
  EXPECT_EQ(Strays(), 0);
}

TEST_F(Files, CopyOntoTheSourceItselfFailsAndTouchesNothing) {
  const std::string bytes = Pattern(1359, 3);
  const String src = Make("KAV01.SAV", bytes, 0640);
  SetMTime(src, 1'200'000'000, 5);
  ASSERT_EQ(::mkdir(Path("sub").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("KAV01.SAV", Path("link.SAV").c_str()), 0);
  ASSERT_EQ(::link(src.c_str(), Path("hard.SAV").c_str()), 0);
  const String d = dir.path().toStdString();
  const String targets[] = {
      src, d + "/./KAV01.SAV", d + "//KAV01.SAV", d + "/sub/../KAV01.SAV", Path("link.SAV"), Path("hard.SAV"),
  };
  for (const auto& target : targets) {
    EXPECT_FALSE(CopyFileA(src.c_str(), target.c_str(), false)) << target;
    EXPECT_FALSE(CopyFileA(target.c_str(), src.c_str(), false)) << target;
    EXPECT_EQ(ReadAll(src), bytes) << target;
    const struct stat st = Stat(src);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'200'000'000) << target;
    EXPECT_EQ(st.st_nlink, 2u) << target;  // the hard link is still the same file
  }
  EXPECT_TRUE(S_ISLNK(LStat(Path("link.SAV")).st_mode));
  EXPECT_EQ(Strays(), 0);
}

TEST_F(Files, CopyOntoAReadOnlyTargetFails) {
  const String src = Make("KAV01.SAV", Pattern(100, 1));
  // Read-only: no write bit for anyone, whoever runs the test (root included).
  for (mode_t mode : {0444, 0400, 0000, 0555}) {
    const String dst = Make("KAV01.BAK", "old", mode);
    EXPECT_FALSE(CopyFileA(src.c_str(), dst.c_str(), false)) << std::oct << mode;
    EXPECT_EQ(Stat(dst).st_mode & 07777, mode);
    EXPECT_EQ(ReadAllOfAnyMode(dst), "old");
    ASSERT_EQ(::chmod(dst.c_str(), 0644), 0);
  }
  EXPECT_EQ(Strays(), 0);
}

TEST_F(Files, CopyThroughASymbolicLinkReplacesTheFileItPointsTo) {
  const std::string bytes = Pattern(2000, 9);
  const String src = Make("KAV01.SAV", bytes);
  ASSERT_EQ(::mkdir(Path("real").c_str(), 0755), 0);
  Make("real/KAV01.BAK", "old", 0600);
  ASSERT_EQ(::symlink("real/KAV01.BAK", Path("KAV01.BAK").c_str()), 0);
  ASSERT_TRUE(CopyFileA(src.c_str(), Path("KAV01.BAK").c_str(), false));
  EXPECT_TRUE(S_ISLNK(LStat(Path("KAV01.BAK")).st_mode));
  EXPECT_EQ(ReadAll(Path("real/KAV01.BAK")), bytes);
  // A dangling link gets its target created.
  ASSERT_EQ(::symlink("real/missing.BAK", Path("dangling.BAK").c_str()), 0);
  ASSERT_TRUE(CopyFileA(src.c_str(), Path("dangling.BAK").c_str(), false));
  EXPECT_TRUE(S_ISLNK(LStat(Path("dangling.BAK")).st_mode));
  EXPECT_EQ(ReadAll(Path("real/missing.BAK")), bytes);
  EXPECT_EQ(Strays(), 0);
  EXPECT_EQ(QDir(QString::fromStdString(Path("real"))).entryList({"*.~kavro.*"}, QDir::Files | QDir::Hidden).size(), 0);
}

TEST_F(Files, CopyFailuresChangeNothing) {
  const String src = Make("KAV01.SAV", "new");
  Make("KAV01.BAK", "old");
  ASSERT_EQ(::mkdir(Path("adir").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("loop", Path("loop").c_str()), 0);
  struct Case {
    String from, to;
    bool failIfExists;
  };
  const Case cases[] = {
      {Path("missing.SAV"), Path("x.BAK"), false},
      {Path("adir"), Path("x.BAK"), false},
      {src, Path("adir"), false},
      {src, Path("adir/"), false},
      {src, Path("nodir/x.BAK"), false},
      {src, Path("KAV01.SAV/x"), false},
      {src, Path("loop"), false},
      {src, "", false},
      {"", Path("x.BAK"), false},
      {src, Path("KAV01.BAK"), true},
  };
  for (const auto& c : cases)
    EXPECT_FALSE(CopyFileA(c.from.c_str(), c.to.c_str(), c.failIfExists)) << c.from << " " << c.to;
  EXPECT_FALSE(CopyFileA(nullptr, src.c_str(), false));
  EXPECT_FALSE(CopyFileA(src.c_str(), nullptr, false));
  EXPECT_EQ(ReadAll(Path("KAV01.BAK")), "old");
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Path("x.BAK"))));
  EXPECT_EQ(Strays(), 0);
  // failIfExists still copies onto a new name.
  EXPECT_TRUE(CopyFileA(src.c_str(), Path("x.BAK").c_str(), true));
  EXPECT_EQ(ReadAll(Path("x.BAK")), "new");
}

TEST_F(Files, CopyCutShortByAFileSizeLimitLeavesTheTargetAsItWas) {
  const String src = Make("KAV01.SAV", Pattern(100'000, 2));
  const String dst = Make("KAV01.BAK", "old");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const struct rlimit limit = {50'000, 50'000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    _exit(CopyFileA(src.c_str(), dst.c_str(), false) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the copy reported success";
  EXPECT_EQ(ReadAll(dst), "old");
  EXPECT_EQ(Strays(), 0);
}

TEST_F(Files, DeleteRemovesFilesAndLinksButNotReadOnlyFilesOrDirectories) {
  const String file = Make("KAV01.BAK", "x");
  ASSERT_EQ(::symlink("KAV01.BAK", Path("link").c_str()), 0);
  EXPECT_TRUE(DeleteFileA(Path("link").c_str()));
  EXPECT_EQ(ReadAll(file), "x");
  EXPECT_TRUE(DeleteFileA(file.c_str()));
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(file)));
  EXPECT_FALSE(DeleteFileA(file.c_str()));  // missing

  const String readOnly = Make("ro.BAK", "keep", 0444);
  EXPECT_FALSE(DeleteFileA(readOnly.c_str()));
  EXPECT_EQ(ReadAll(readOnly), "keep");
  ASSERT_EQ(::mkdir(Path("adir").c_str(), 0755), 0);
  EXPECT_FALSE(DeleteFileA(Path("adir").c_str()));
  EXPECT_FALSE(DeleteFileA(""));
  EXPECT_FALSE(DeleteFileA(nullptr));
}

namespace {

// Runs work in a child process as the user uid (with gid and the extra
// groups) and hands back what it returns. Needs root.
std::string AsUser(uid_t uid, gid_t gid, std::vector<gid_t> groups, const std::function<std::string()>& work) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child < 0) return "fork failed";
  if (child == 0) {
    ::close(out[0]);
    std::string result = "could not become the test user";
    if (::setgroups(groups.size(), groups.data()) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0) result = work();
    (void)!::write(out[1], result.data(), result.size());
    _exit(0);
  }
  ::close(out[1]);
  std::string result;
  char buffer[512];
  ssize_t n;
  while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) result.append(buffer, static_cast<size_t>(n));
  ::close(out[0]);
  ::waitpid(child, nullptr, 0);
  return result;
}

// Ids no account uses, unique to this process.
uid_t TestUid(int n) { return 1'000'000 + static_cast<uid_t>(::getpid()) * 4 + n; }

std::string TryReplace(const String& path, const std::string& bytes) {
  try {
    ReplaceFileContent(path, bytes.data(), static_cast<int64_t>(bytes.size()));
    return "saved";
  } catch (const Exception& e) {
    return e.Message;
  }
}

}  // namespace

// The group is kept where the writer belongs to it; where not, the new file
// has the writer's group and the group's bits are cleared, so that a save
// open to its old group is not opened to the writer's (often a shared one).
TEST_F(Files, ReplaceKeepsTheGroupOrClosesTheFileToTheNewOne) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to write as a member of another user's group";
  const uid_t other = TestUid(0), writer = TestUid(1);
  const gid_t shared = TestUid(2), writersOwn = TestUid(3);
  // A folder both may write into, as a shared game folder.
  ASSERT_EQ(::chmod(dir.path().toLocal8Bit().constData(), 0777), 0);
  struct Case {
    const char* what;
    uid_t owner;
    std::vector<gid_t> groups;  // the writer's extra groups
    mode_t mode;
    gid_t expectGroup;
    mode_t expectMode;
  };
  const Case cases[] = {
      {"another's file, a member of its group", other, {shared}, 0664, shared, 0664},
      // Another's owner is not kept: no set-ID bit on the writer's file.
      {"another's file, a member, setgid", other, {shared}, 02664, shared, 0664},
      {"another's program, a member, setgid", other, {shared}, 02775, shared, 0775},
      {"the writer's own file, a member, setgid", writer, {shared}, 02660, shared, 02660},
      {"another's file open to all, not a member", other, {}, 0666, writersOwn, 0606},
      {"the writer's own file, a member of its group", writer, {shared}, 0660, shared, 0660},
      {"the writer's own file, no longer a member", writer, {}, 0660, writersOwn, 0600},
      {"the writer's own file, not a member, setgid", writer, {}, 02670, writersOwn, 0600},
      {"the writer's own file, closed to its group anyway", writer, {}, 0604, writersOwn, 0604},
  };
  for (const auto& c : cases) {
    const String save = Make("KAV01.SAV", Pattern(1359, 1), 0664);
    ASSERT_EQ(::chown(save.c_str(), c.owner, shared), 0);
    ASSERT_EQ(::chmod(save.c_str(), c.mode), 0);
    const std::string bytes = Pattern(1359, 2);
    EXPECT_EQ(AsUser(writer, writersOwn, c.groups, [&] { return TryReplace(save, bytes); }), "saved") << c.what;
    EXPECT_EQ(ReadAll(save), bytes) << c.what;
    const struct stat st = Stat(save);
    EXPECT_EQ(st.st_uid, writer) << c.what;  // another's is not the writer's to give away
    EXPECT_EQ(st.st_gid, c.expectGroup) << c.what;
    EXPECT_EQ(st.st_mode & 07777, c.expectMode) << c.what;
    ASSERT_EQ(::unlink(save.c_str()), 0);
  }
  EXPECT_EQ(Strays(), 0);
}

// A backup copy follows the same rule: it is never open to a group the save
// was not open to.
TEST_F(Files, CopyKeepsTheGroupOrClosesTheCopyToTheNewOne) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to copy as a member of another user's group";
  const uid_t writer = TestUid(1);
  const gid_t shared = TestUid(2), writersOwn = TestUid(3);
  ASSERT_EQ(::chmod(dir.path().toLocal8Bit().constData(), 0777), 0);
  struct Case {
    const char* what;
    std::vector<gid_t> groups;
    gid_t expectGroup;
    mode_t expectMode;
  };
  const Case cases[] = {
      {"a member of the save's group", {shared}, shared, 0640},
      {"not a member", {}, writersOwn, 0600},
  };
  for (const auto& c : cases) {
    const String save = Make("KAV01.SAV", Pattern(1359, 1), 0640);
    ASSERT_EQ(::chown(save.c_str(), writer, shared), 0);
    const String backUp = Path("KAV01.BAK");
    EXPECT_EQ(AsUser(writer, writersOwn, c.groups,
                     [&] { return std::string(CopyFileA(save.c_str(), backUp.c_str(), false) ? "copied" : "failed"); }),
              "copied")
        << c.what;
    const struct stat st = Stat(backUp);
    EXPECT_EQ(st.st_gid, c.expectGroup) << c.what;
    EXPECT_EQ(st.st_mode & 07777, c.expectMode) << c.what;
    ASSERT_EQ(::unlink(backUp.c_str()), 0);
    ASSERT_EQ(::unlink(save.c_str()), 0);
  }
}

// A file these functions create carries a set-user-ID or set-group-ID bit
// only where it keeps both the owner and the group of the file it comes from.
// Root backing up another user's set-ID program in a shared folder, sticky or
// not, makes a backup of root's own: without them, or it would run as root.
// The save itself, replaced, stays that user's and keeps them; a copy of
// root's own set-ID file keeps them too.
TEST_F(Files, SetIdBitsStayOnlyWithTheOwnerAndTheGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to write another user's file";
  const uid_t other = TestUid(0);
  const gid_t theirs = TestUid(1);
  ASSERT_EQ(::chmod(dir.path().toStdString().c_str(), 0755), 0);
  const std::string program =
      "\x7f"
      "ELF" +
      Pattern(1355, 1);
  for (mode_t folderMode : {01777, 0777}) {
    for (mode_t mode : {04755, 02755, 06755}) {
      SCOPED_TRACE(std::to_string(folderMode) + " folder, " + std::to_string(mode) + " program");
      QTemporaryDir parent(dir.filePath("f-XXXXXX"));
      const String folder = parent.path().toStdString();
      ASSERT_EQ(::chmod(folder.c_str(), folderMode), 0);
      const String save = folder + "/KAV01.SAV", backUp = folder + "/KAV01.BAK", copy = folder + "/copy";
      WriteAll(save, program);
      ASSERT_EQ(::chown(save.c_str(), other, theirs), 0);
      ASSERT_EQ(::chmod(save.c_str(), mode), 0);
      ASSERT_TRUE(CopyFileToBackUp(save.c_str(), backUp.c_str()));
      ASSERT_TRUE(CopyFileA(save.c_str(), copy.c_str(), false));
      for (const String& made : {backUp, copy}) {
        const struct stat st = Stat(made);
        EXPECT_EQ(st.st_uid, 0u) << made;
        EXPECT_EQ(st.st_gid, theirs) << made;
        EXPECT_EQ(st.st_mode & 07777, 0755u) << made;
        EXPECT_EQ(ReadAll(made), program) << made;
      }
      EXPECT_EQ(TryReplace(save, program), "saved");
      const struct stat st = Stat(save);
      EXPECT_EQ(st.st_uid, other);
      EXPECT_EQ(st.st_gid, theirs);
      EXPECT_EQ(st.st_mode & 07777, mode);
      ASSERT_EQ(::chown(save.c_str(), 0, 0), 0);
      ASSERT_EQ(::chmod(save.c_str(), mode), 0);
      ASSERT_TRUE(CopyFileToBackUp(save.c_str(), backUp.c_str()));
      EXPECT_EQ(Stat(backUp).st_mode & 07777, mode);
    }
  }
  EXPECT_EQ(Strays(), 0);
}

// The same for a user without root's rights: a copy of another user's set-ID
// file is the copier's and carries no set-ID bit, whatever the kernel's own
// write would have cleared (it clears nothing in an empty file, and keeps a
// set-group-ID bit for a member of the group).
TEST_F(Files, AnotherUsersCopyCarriesNoSetIdBit) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to own the file as another user";
  const uid_t other = TestUid(0), writer = TestUid(1);
  const gid_t shared = TestUid(2), writersOwn = TestUid(3);
  ASSERT_EQ(::chmod(dir.path().toLocal8Bit().constData(), 0777), 0);
  struct Case {
    const char* what;
    mode_t mode;
    std::string bytes;
  };
  const Case cases[] = {
      {"an empty set-user-ID program", 04755, ""},
      {"a set-group-ID program of the copier's group", 02775, Pattern(1359, 1)},
      {"an empty program with both", 06775, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const String save = Make("KAV01.SAV", c.bytes);
    ASSERT_EQ(::chown(save.c_str(), other, shared), 0);
    ASSERT_EQ(::chmod(save.c_str(), c.mode), 0);
    const String backUp = Path("KAV01.BAK");
    EXPECT_EQ(AsUser(writer, writersOwn, {shared},
                     [&] { return std::string(CopyFileToBackUp(save.c_str(), backUp.c_str()) ? "copied" : "failed"); }),
              "copied");
    const struct stat st = Stat(backUp);
    EXPECT_EQ(st.st_uid, writer);
    EXPECT_EQ(st.st_gid, shared);
    EXPECT_EQ(st.st_mode & 07777, c.mode & 0777);
    EXPECT_EQ(ReadAll(backUp), c.bytes);
    ASSERT_EQ(::unlink(backUp.c_str()), 0);
    ASSERT_EQ(::unlink(save.c_str()), 0);
  }
}

TEST_F(Files, ReplaceKeepsExtendedAttributesAndTheAcl) {
  const String save = Make("KAV01.SAV", Pattern(1359, 1), 0640);
  const std::string note = "kept across saves";
  if (::setxattr(save.c_str(), "user.kavro.note", note.data(), note.size(), 0) != 0)
    GTEST_SKIP() << "the file system here has no user extended attributes: " << std::strerror(errno);
  // An access ACL in the kernel's attribute form: the owner, one named user
  // and the group, the mask, others.
  struct Entry {
    uint16_t tag, perm;
    uint32_t id;
  };
  const uint32_t version = 2;
  const Entry entries[] = {{0x01, 6, ~0u}, {0x02, 6, 12345}, {0x04, 4, ~0u}, {0x10, 6, ~0u}, {0x20, 0, ~0u}};
  std::string acl(reinterpret_cast<const char*>(&version), sizeof version);
  acl.append(reinterpret_cast<const char*>(entries), sizeof entries);
  const bool withAcl = ::setxattr(save.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
  const mode_t mode = Stat(save).st_mode & 07777;

  const std::string bytes = Pattern(1359, 5);
  EXPECT_EQ(TryReplace(save, bytes), "saved");
  EXPECT_EQ(ReadAll(save), bytes);
  auto get = [&](const char* name) {
    std::string value(256, '\0');
    const ssize_t n = ::getxattr(save.c_str(), name, value.data(), value.size());
    value.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return value;
  };
  EXPECT_EQ(get("user.kavro.note"), note);
  if (withAcl) {
    EXPECT_EQ(get("system.posix_acl_access"), acl);
  } else {
    std::cout << "[ SKIPPED  ] the ACL part: this file system has no ACLs\n";
  }
  EXPECT_EQ(Stat(save).st_mode & 07777, mode);
  EXPECT_EQ(Strays(), 0);
}

TEST_F(Files, ReplaceInAFolderThatCannotTakeTheNewFileSaysSoAndWritesNothing) {
  // The folder is closed to the writer: as root, a child that runs as a
  // user with no rights on it; otherwise the folder made read-only.
  const bool root = ::geteuid() == 0;
  const String folder = Path("game");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(dir.path().toLocal8Bit().constData(), 0755), 0);
  const std::string old = Pattern(1359, 1);
  struct Case {
    const char* name;
    mode_t mode;  // 0: no such file
    const char* expect;
  };
  const Case cases[] = {
      {"KAV01.SAV", 0666, "ﾌｫﾙﾀﾞ %d に書き込めないため ﾌｧｲﾙ %f を保存できません"},
      {"KAV02.SAV", 0444, "ﾌｧｲﾙ %f を作成できません"},
      {"KAV03.SAV", 0, "ﾌｧｲﾙ %f を作成できません"},
  };
  for (const auto& c : cases) {
    if (c.mode) {
      WriteAll(folder + "/" + c.name, old);
      ASSERT_EQ(::chmod((folder + "/" + c.name).c_str(), c.mode), 0);
    }
  }
  if (!root) {
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  }
  for (const auto& c : cases) {
    const String save = folder + "/" + c.name;
    String expect = c.expect;
    if (const size_t at = expect.find("%d"); at != String::npos) expect.replace(at, 2, folder);
    expect.replace(expect.find("%f"), 2, save);
    auto work = [&] { return TryReplace(save, Pattern(1359, 2)); };
    EXPECT_EQ(root ? AsUser(TestUid(0), TestUid(0), {}, work) : work(), expect) << c.name;
    if (c.mode) {
      EXPECT_EQ(ReadAll(save), old) << c.name;
      EXPECT_EQ(Stat(save).st_mode & 07777, c.mode) << c.name;
    } else {
      EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(save))) << c.name;
    }
  }
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  EXPECT_EQ(QDir(QString::fromStdString(folder)).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
}

// The folder's flush is what keeps a rename across a crash: when it fails the
// write is a failure, although the new content is already in place. A file
// system that cannot flush a folder at all (EINVAL) is no failure.
TEST_F(Files, AFolderThatCannotBeFlushedIsAFailure) {
  struct Case {
    int error;
    bool fails;
  };
  for (const Case c : {Case{EIO, true}, Case{ENOSPC, true}, Case{EINVAL, false}}) {
    SCOPED_TRACE(std::strerror(c.error));
    const String save = Make("KAV01.SAV", Pattern(1359, 1));
    const std::string bytes = Pattern(1359, 2);
    FailFolderSync = c.error;
    const std::string saved = TryReplace(save, bytes);
    SetLastError(0);
    const bool copied = CopyFileA(save.c_str(), Path("KAV01.BAK").c_str(), false);
    const uint32_t copyError = GetLastError();
    FailFolderSync = 0;
    EXPECT_EQ(saved,
              c.fails ? "ﾌｧｲﾙ " + save + " は書き換えましたが、ﾃﾞｨｽｸに書き込まれていないおそれがあります" : "saved");
    EXPECT_EQ(copied, !c.fails);
    EXPECT_EQ(copyError, c.fails ? ERROR_WRITE_FAULT : ERROR_SUCCESS);
    // In place either way.
    EXPECT_EQ(ReadAll(save), bytes);
    EXPECT_EQ(ReadAll(Path("KAV01.BAK")), bytes);
    EXPECT_EQ(Strays(), 0);
  }
}

// Replacing a file removes the temporary files that killed writes of that
// same file left, found by their names (".<name>.~kavro.0" to ".3"): this
// user's regular files, and nothing else. A name held by something else is
// passed over, the write going through under the next one.
TEST_F(Files, ReplaceRemovesWhatKilledWritesOfTheSameFileLeftAndNothingElse) {
  const String save = Make("KAV01.SAV", Pattern(1359, 1));
  const char* const ours[] = {".KAV01.SAV.~kavro.0", ".KAV01.SAV.~kavro.1"};
  std::vector<String> kept = {
      ".KAV01.BAK.~kavro.0",                 // another file's: its own next write removes it
      ".other.~kavro.0",                     //
      ".KAV01.SAV.~kavro.0123456789abcdef",  // a random name: never looked for
      ".KAV01.SAV.~kavro.4",                 // not one of the four
      "KAV01.SAV.~kavro.0",                  // no leading dot
  };
  for (const char* name : ours) Make(name, "left");
  for (const String& name : kept) Make(name.c_str(), "mine");
  const std::string bytes = Pattern(1359, 2);
  EXPECT_EQ(TryReplace(save, bytes), "saved");
  EXPECT_EQ(ReadAll(save), bytes);
  for (const char* name : ours) EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Path(name)))) << name;
  for (const String& name : kept) EXPECT_EQ(ReadAll(Path(name.c_str())), "mine") << name;

  // Of the names, but a folder, a link (whose target stays) and, where the
  // test may make one, another user's file, and a fifo: all four taken, the
  // write takes a random name, and each stays as it was.
  ASSERT_EQ(::mkdir(Path(".KAV01.SAV.~kavro.0").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("KAV01.SAV", Path(".KAV01.SAV.~kavro.1").c_str()), 0);
  Make(".KAV01.SAV.~kavro.2", "theirs");
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(Path(".KAV01.SAV.~kavro.2").c_str(), TestUid(0), TestUid(0)), 0);
  }
  ASSERT_EQ(::mkfifo(Path(".KAV01.SAV.~kavro.3").c_str(), 0600), 0);
  EXPECT_EQ(TryReplace(save, Pattern(1359, 3)), "saved");
  EXPECT_EQ(ReadAll(save), Pattern(1359, 3));
  EXPECT_TRUE(S_ISDIR(LStat(Path(".KAV01.SAV.~kavro.0")).st_mode));
  EXPECT_TRUE(S_ISLNK(LStat(Path(".KAV01.SAV.~kavro.1")).st_mode));
  EXPECT_TRUE(S_ISFIFO(LStat(Path(".KAV01.SAV.~kavro.3")).st_mode));
  // Another's file stays; the test's own, left by no one, is removed too.
  EXPECT_EQ(QFileInfo::exists(QString::fromStdString(Path(".KAV01.SAV.~kavro.2"))), root);
  // The link and the fifo, and no file of the write's own.
  EXPECT_EQ(Strays(), static_cast<int>(kept.size()) + 2 + (root ? 1 : 0));

  // A copy removes its own target's: the backup's write of KAV01.BAK.
  ASSERT_TRUE(CopyFileToBackUp(save.c_str(), Path("KAV01.BAK").c_str()));
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Path(".KAV01.BAK.~kavro.0"))));
  EXPECT_EQ(ReadAll(Path("KAV01.BAK")), Pattern(1359, 3));
}

// A write killed after its file got its name leaves that one file; the next
// write of the same file removes it, and the next again finds nothing left.
TEST_F(Files, AKilledWritesFileIsRemovedByTheNextWriteOfTheSameFile) {
  const String save = Make("KAV01.SAV", Pattern(1359, 1));
  for (int kills = 1; kills <= 4; ++kills) {
    SCOPED_TRACE(std::to_string(kills) + " killed in a row");
    for (int k = 0; k < kills; ++k) {
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        // Killed just before the rename: the named temporary file stays.
        AtRename = [] { ::raise(SIGKILL); };
        (void)TryReplace(save, Pattern(1359, 9));
        _exit(0);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status));
    }
    EXPECT_EQ(Strays(), kills);
    for (const QString& name : QDir(dir.path()).entryList({"*.~kavro.*"}, QDir::Files | QDir::Hidden))
      EXPECT_TRUE(IsTemporaryFileName(name.toStdString().c_str())) << name.toStdString();
    EXPECT_EQ(ReadAll(save), Pattern(1359, 1));
    EXPECT_EQ(TryReplace(save, Pattern(1359, 2)), "saved");
    EXPECT_EQ(Strays(), 0);
    EXPECT_EQ(TryReplace(save, Pattern(1359, 1)), "saved");
    EXPECT_EQ(Strays(), 0);
  }
}

// The names of temporary files, of any target, for an owner that lists a
// folder of its own: the four usual ones and the random ones, nothing else.
TEST_F(Files, TemporaryFileNamesAreKnownByTheirPattern) {
  const std::pair<const char*, bool> cases[] = {
      {".KAV01.SAV.~kavro.0", true},
      {".2027-01-01 18.30.12.SAV.~kavro.3", true},
      {".x.~kavro.0123456789abcdef", true},
      {".x.~kavro.4", false},
      {".x.~kavro.0123456789ABCDEF", false},
      {".x.~kavro.0123456789abcde", false},
      {".x.~kavro.0~", false},
      {"x.~kavro.0", false},
      {".~kavro.0", false},
      {".x.~other.0", false},
      {"2027-01-01 18.30.12.SAV", false},
  };
  for (const auto& [name, temporary] : cases) EXPECT_EQ(IsTemporaryFileName(name), temporary) << name;
}

// A backup copy is writable by its owner whatever the original's mode, its
// other bits as the original's: a read-only save does not leave a backup
// that the next backup cannot replace. A plain copy keeps the mode as it is.
TEST_F(Files, ABackUpCopyIsWritableByItsOwner) {
  for (mode_t mode : {0444, 0400, 0440, 0555, 0644}) {
    SCOPED_TRACE(std::to_string(mode));
    const String save = Make("KAV01.SAV", Pattern(1359, 1), mode);
    const String backUp = Path("KAV01.BAK");
    for (int time = 0; time < 2; ++time) {
      ASSERT_TRUE(CopyFileToBackUp(save.c_str(), backUp.c_str())) << "backup " << time;
      EXPECT_EQ(Stat(backUp).st_mode & 07777, mode | S_IWUSR);
      EXPECT_EQ(ReadAll(backUp), Pattern(1359, 1));
    }
    EXPECT_EQ(Stat(save).st_mode & 07777, mode);
    ASSERT_TRUE(CopyFileA(save.c_str(), Path("copy").c_str(), false));
    EXPECT_EQ(Stat(Path("copy")).st_mode & 07777, mode);
    ASSERT_EQ(::chmod(save.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(Path("copy").c_str(), 0644), 0);
    ASSERT_EQ(::unlink(Path("copy").c_str()), 0);
    ASSERT_EQ(::unlink(backUp.c_str()), 0);
  }
}

// A copy from another file system, where the kernel may not copy between
// them itself, goes through a buffer: all the bytes all the same, more of
// them than the buffer holds.
TEST_F(Files, CopyFromAnotherFileSystemCopiesEveryByte) {
  QTemporaryDir other(QStringLiteral("/dev/shm/kavro-test-XXXXXX"));
  if (!other.isValid()) GTEST_SKIP() << "no /dev/shm here";
  for (size_t size : {size_t{0}, size_t{1359}, size_t{(3 << 20) + 5}}) {
    const std::string bytes = Pattern(size, 4);
    const String src = other.filePath("KAV01.SAV").toStdString();
    WriteAll(src, bytes);
    ASSERT_TRUE(CopyFileA(src.c_str(), Path("KAV01.BAK").c_str(), false)) << size;
    EXPECT_EQ(ReadAll(Path("KAV01.BAK")), bytes) << size;
  }
  EXPECT_EQ(Strays(), 0);
}

// A backup's name is never followed: a link there, even the user's own, is
// replaced by the copy, and the file it pointed to stays as it was.
TEST_F(Files, ABackUpCopyReplacesALinkItself) {
  const String src = Make("KAV01.SAV", "the save");
  const String elsewhere = Make("elsewhere.dat", "not a backup", 0600);
  for (const char* to : {"elsewhere.dat", "missing.dat", "KAV01.SAV"}) {
    SCOPED_TRACE(to);
    ::unlink(Path("KAV01.BAK").c_str());
    ASSERT_EQ(::symlink(to, Path("KAV01.BAK").c_str()), 0);
    ASSERT_TRUE(CopyFileToBackUp(src.c_str(), Path("KAV01.BAK").c_str()));
    EXPECT_TRUE(S_ISREG(LStat(Path("KAV01.BAK")).st_mode));
    EXPECT_EQ(ReadAll(Path("KAV01.BAK")), "the save");
  }
  EXPECT_EQ(ReadAll(elsewhere), "not a backup");
  EXPECT_EQ(ReadAll(src), "the save");
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Path("missing.dat"))));
  EXPECT_EQ(Strays(), 0);
}

// A source rewritten in place while it is copied: copied again, so the copy
// is the new content whole; one that keeps changing, or that had to stay the
// expected file, gives ERROR_FILE_INVALID and leaves the target as it was.
TEST_F(Files, ACopyOfASourceThatChangesMeanwhileIsFaithfulOrFails) {
  const std::string first = Pattern(50000, 1), second = Pattern(50000, 2);
  const String src = Make("KAV01.SAV", first);
  Make("KAV01.BAK", "old");
  auto rewrite = [&](const std::string& bytes) {
    return [&, bytes] { std::fstream(src, std::ios::in | std::ios::out | std::ios::binary) << bytes; };
  };
  SetMTime(src, 1'000'000'000, 0);  // an older save: the rewrite shows in its time
  DuringCopy = rewrite(second);
  ASSERT_TRUE(CopyFileToBackUp(src.c_str(), Path("KAV01.BAK").c_str()));
  EXPECT_EQ(ReadAll(Path("KAV01.BAK")), second);
  EXPECT_EQ(Stat(Path("KAV01.BAK")).st_mtim.tv_sec, Stat(src).st_mtim.tv_sec);

  // Changing at every try.
  Make("KAV01.BAK", "old");
  int rewrites = 0;
  std::function<void()> again = [&] {
    ++rewrites;
    SetMTime(src, 1'000'000'000 + rewrites, 0);
    DuringCopy = again;
  };
  DuringCopy = again;
  EXPECT_FALSE(CopyFileToBackUp(src.c_str(), Path("KAV01.BAK").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_INVALID);
  EXPECT_EQ(rewrites, 3);
  DuringCopy = nullptr;
  EXPECT_EQ(ReadAll(Path("KAV01.BAK")), "old");

  // The expected file: any change fails at once.
  const TFileStamp stamp = CurrentFileStamp(src);
  ASSERT_TRUE(stamp.valid);
  SetMTime(src, 1'000'000'000, 0);
  EXPECT_FALSE(CopyFileToBackUp(src.c_str(), Path("KAV01.BAK").c_str(), &stamp));  // changed before
  EXPECT_EQ(GetLastError(), ERROR_FILE_INVALID);
  const TFileStamp now = CurrentFileStamp(src);
  DuringCopy = rewrite(first);
  EXPECT_FALSE(CopyFileToBackUp(src.c_str(), Path("KAV01.BAK").c_str(), &now));  // changed during
  EXPECT_EQ(GetLastError(), ERROR_FILE_INVALID);
  EXPECT_EQ(ReadAll(Path("KAV01.BAK")), "old");
  const TFileStamp last = CurrentFileStamp(src);
  ASSERT_TRUE(CopyFileToBackUp(src.c_str(), Path("KAV01.BAK").c_str(), &last));
  EXPECT_EQ(ReadAll(Path("KAV01.BAK")), first);
  EXPECT_EQ(Strays(), 0);
}

// A replacement with an expected stamp writes only over that file in that
// state: another file put in its place (renamed over it, as games save), a
// change in place, a changed mode, a removed file all raise the changed
// error and leave what is there as it is. The stamp returned is the new
// file's, so the next replacement with it goes through.
TEST_F(Files, ReplaceWithAnExpectedStampWritesOnlyOverThatFile) {
  const std::string image = "the editor's image";
  struct Case {
    const char* what;
    std::function<void(const String&)> change;
  };
  const Case cases[] = {
      {"renamed over",
       [&](const String& p) {
         WriteAll(p + ".new", "the game's newer save");
         ASSERT_EQ(::rename((p + ".new").c_str(), p.c_str()), 0);
       }},
      {"rewritten in place", [&](const String& p) { std::fstream(p, std::ios::in | std::ios::out) << "THE"; }},
      {"grown", [&](const String& p) { std::ofstream(p, std::ios::app) << "more"; }},
      {"mode changed", [&](const String& p) { ASSERT_EQ(::chmod(p.c_str(), 0600), 0); }},
      {"removed", [&](const String& p) { ASSERT_EQ(::unlink(p.c_str()), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const String p = Make("KAV01.SAV", "the save as read");
    SetMTime(p, 1'000'000'000, 0);
    const TFileStamp read = CurrentFileStamp(p);
    ASSERT_TRUE(read.valid);
    c.change(p);
    struct stat before {};
    const bool there = ::stat(p.c_str(), &before) == 0;
    const std::string content = there ? ReadAll(p) : std::string();
    try {
      ReplaceFileContent(p, image.data(), static_cast<int64_t>(image.size()), &read);
      ADD_FAILURE() << "written";
    } catch (const EFChangedError& e) {
      EXPECT_EQ(e.Message, "ﾌｧｲﾙ " + p + " は読み込んだ後に変更されています。");
    }
    struct stat after {};
    EXPECT_EQ(::stat(p.c_str(), &after) == 0, there);
    if (there) {
      EXPECT_EQ(ReadAll(p), content);
      EXPECT_EQ(after.st_ino, before.st_ino);
    }
    EXPECT_EQ(Strays(), 0);
  }
  const String p = Make("KAV01.SAV", "the save as read");
  TFileStamp stamp = CurrentFileStamp(p);
  for (int i = 0; i < 3; ++i) {
    stamp = ReplaceFileContent(p, image.data(), static_cast<int64_t>(image.size()), &stamp);
    EXPECT_TRUE(SameStamp(stamp, CurrentFileStamp(p))) << i;
  }
  EXPECT_EQ(ReadAll(p), image);
}
