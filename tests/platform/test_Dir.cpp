/*
 * Checks how a path is split into drive, folder, name and extension, and how names are resolved
 * once the program has moved to the root. The split cases come from a table that gives the four
 * parts and the flags for each path. The start folder cases run in child processes, which hand
 * their result back as an exit code.
 */
#include "Dir.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

TEST(fnsplit, SplitsIntoItsFourPartsAndFlags) {
  struct Case {
    String path, drive, dir, name, ext;
    int flags;
  };
  // The last dot of the last part starts the extension, so "a.b.c" gives "a.b" and ".c", while the
  // dot in "dir.x/file" counts for nothing. A last part of "." or ".." belongs to the folder, and
  // a wildcard in the folder sets WILDCARDS too.
  const Case cases[] = {
      {"", "", "", "", "", 0},
      {"KAV01.SAV", "", "", "KAV01", ".SAV", FILENAME | EXTENSION},
      {"/home/p/game/KAV01.SAV", "", "/home/p/game/", "KAV01", ".SAV", DIRECTORY | FILENAME | EXTENSION},
      {"C:/GAME/KAV01.SAV", "C:", "/GAME/", "KAV01", ".SAV", DRIVE | DIRECTORY | FILENAME | EXTENSION},
      {"C:KAV01.SAV", "C:", "", "KAV01", ".SAV", DRIVE | FILENAME | EXTENSION},
      {"C:/GAME/", "C:", "/GAME/", "", "", DRIVE | DIRECTORY},
      {"/", "", "/", "", "", DIRECTORY},
      {"game/KAV01", "", "game/", "KAV01", "", DIRECTORY | FILENAME},
      {"a.b.c", "", "", "a.b", ".c", FILENAME | EXTENSION},
      {"dir.x/file", "", "dir.x/", "file", "", DIRECTORY | FILENAME},
      {".BAK", "", "", "", ".BAK", EXTENSION},
      {"name.", "", "", "name", ".", FILENAME | EXTENSION},
      {"/tmp/..", "", "/tmp/..", "", "", DIRECTORY},
      {".", "", ".", "", "", DIRECTORY},
      {"KAV*.SAV", "", "", "KAV*", ".SAV", WILDCARDS | FILENAME | EXTENSION},
      {"/g?/KAV01.SAV", "", "/g?/", "KAV01", ".SAV", WILDCARDS | DIRECTORY | FILENAME | EXTENSION},
      {"1:x", "", "", "1:x", "", FILENAME},
      {"/home/ユーザ/セーブ.SAV", "", "/home/ユーザ/", "セーブ", ".SAV", DIRECTORY | FILENAME | EXTENSION},
  };
  for (const auto& c : cases) {
    // Filled beforehand so that an absent part must be overwritten with an empty string, not just
    // left alone.
    String drive = "?", dir = "?", name = "?", ext = "?";
    int flags = fnsplit(c.path, &drive, &dir, &name, &ext);
    EXPECT_EQ(drive, c.drive) << c.path;
    EXPECT_EQ(dir, c.dir) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
    EXPECT_EQ(ext, c.ext) << c.path;
    EXPECT_EQ(flags, c.flags) << c.path;
  }
}

TEST(fnsplit, OutputsMayBeLeftOut) {
  String name;
  EXPECT_EQ(fnsplit("/a/b.c", nullptr, nullptr, &name, nullptr), DIRECTORY | FILENAME | EXTENSION);
  EXPECT_EQ(name, "b");
}

namespace {

// In the folder start, the program leaves it and resolves names against it;
// says on standard error what did not hold.
bool LeavesAndResolves(const String& start) {
  auto check = [](bool ok, const char* what) {
    if (!ok) std::fprintf(stderr, "not so: %s\n", what);
    return ok;
  };
  char cwd[256];
  // The chain stops at the first failure, so getcwd's buffer is read only after it succeeded.
  bool ok = check(::chdir(start.c_str()) == 0, "chdir") && check(StartFolder() == start, "before") &&
            check(LeaveStartFolder(), "left") &&
            check(::getcwd(cwd, sizeof cwd) && String(cwd) == "/", "at the root") &&
            check(StartFolder() == start, "kept");
  // The root already ends in a slash; adding another would expect "//KAV01.SAV".
  const String in = start == "/" ? "/" : start + "/";
  const struct {
    String name, resolved;
  } names[] = {
      {"KAV01.SAV", in + "KAV01.SAV"},
      {" KAV01.SAV", in + " KAV01.SAV"},
      {"-x/../\x83Z.SAV", in + "-x/../\x83Z.SAV"},
      {"/saves/KAV01.SAV", "/saves/KAV01.SAV"},
      {"", ""},
  };
  // With check on the left of &&, later names are still tried and reported after a failure.
  for (const auto& n : names) ok = check(FromStartFolder(n.name) == n.resolved, n.name.c_str()) && ok;
  return ok;
}

}  // namespace

// The program leaves the folder it was started in for the root, and a name
// given relative to that folder still means the same file. In a child of its
// own: the test's process keeps its folder.
TEST(StartFolder, LeftForTheRootAndStillResolvedAgainst) {
  // An array, since mkdtemp writes the final name over the X's.
  char made[] = "/tmp/kavro-start.XXXXXX";
  ASSERT_NE(::mkdtemp(made), nullptr);
  for (const String& start : {String(made), String("/")})
    EXPECT_EXIT(std::_Exit(LeavesAndResolves(start) ? 0 : 1), ::testing::ExitedWithCode(0), "") << start;
  ::rmdir(made);
}
