/*
 * Checks fnsplit, which cuts a path into drive, folder, name and extension and returns flags for
 * the parts found. One table covers the splitting; a second test passes null for unwanted outputs.
 */
#include "Dir.h"

#include <gtest/gtest.h>

TEST(fnsplit, SplitsIntoItsFourPartsAndFlags) {
  struct Case {
    String path, drive, dir, name, ext;
    int flags;
  };
  // The last dot starts the extension, so "a.b.c" gives "a.b" and ".c", but a final "." or ".."
  // counts as folder. A drive needs a letter, so "1:x" is a name. A wildcard in the folder sets
  // WILDCARDS too.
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
    // Starting from "?" shows that parts not found are set to empty, not left untouched.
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
