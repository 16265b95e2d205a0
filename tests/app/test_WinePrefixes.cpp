// The Wine prefixes the open dialog offers, where they are kept and what each
// is called.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "SysUtils.h"
#include "TempHome.h"
#include "WinePrefixes.h"

namespace {

using WinePrefixesTest = TTempHomeTest;

// Every kind of prefix in its known place is found; what only looks like one
// (no drive_c, drive_c a file, a prefix nested deeper) is not.
TEST_F(WinePrefixesTest, WinePrefixesInTheKnownPlaces) {
  for (const char* dir :
       {".wine/drive_c", ".steam/steam/steamapps/compatdata/1234/pfx/drive_c",
        ".steam/steam/steamapps/compatdata/99/pfx/drive_c", ".local/share/Steam/steamapps/compatdata/5/pfx/drive_c",
        ".var/app/com.valvesoftware.Steam/.local/share/Steam/steamapps/compatdata/7/pfx/drive_c", "Games/kavro/drive_c",
        ".local/share/bottles/bottles/Games/drive_c", ".var/app/com.usebottles.bottles/data/bottles/bottles/B/drive_c",
        // Not prefixes, or not where one is looked for:
        ".steam/steam/steamapps/compatdata/0/pfx", "Games/notes", "deep/a/b/.wine/drive_c",
        "Games/kavro/drive_c/users/x/.wine/drive_c"})
    MakeDir(dir);
  MakeDir("Games/fake");
  MakeFile("Games/fake/drive_c");
  MakeDir("wineprefix/drive_c");
  setenv("WINEPREFIX", (Home() + "/wineprefix").c_str(), 1);
  const String h = Home();
  EXPECT_EQ(WinePrefixDrives(h), (std::vector<String>{
                                     h + "/.local/share/Steam/steamapps/compatdata/5/pfx/drive_c",
                                     h + "/.local/share/bottles/bottles/Games/drive_c",
                                     h + "/.steam/steam/steamapps/compatdata/1234/pfx/drive_c",
                                     h + "/.steam/steam/steamapps/compatdata/99/pfx/drive_c",
                                     h + "/.var/app/com.usebottles.bottles/data/bottles/bottles/B/drive_c",
                                     h + "/.var/app/com.valvesoftware.Steam/.local/share/Steam/steamapps/compatdata/7/"
                                         "pfx/drive_c",
                                     h + "/.wine/drive_c",
                                     h + "/Games/kavro/drive_c",
                                     h + "/wineprefix/drive_c",
                                 }));
  // Each under a name that tells it apart: a Steam game by its manifest's
  // name (its id without one), a Lutris or Bottles prefix by its folder, a
  // Wine prefix by its path from the home; a name two share gets the path.
  std::ofstream(h + "/.steam/steam/steamapps/appmanifest_1234.acf")
      << "\"AppState\"\n{\n\t\"appid\"\t\t\"1234\"\n\t\"name\"\t\t\"KAVRO \\\"2\\\"\"\n}\n";
  std::ofstream(h + "/.local/share/Steam/steamapps/appmanifest_5.acf")
      << "\"AppState\" { \"name\" \"KAVRO \\\"2\\\"\" }";
  std::vector<String> names;
  for (const TWinePrefix& p : WinePrefixes(h)) names.push_back(p.Name);
  EXPECT_EQ(names, (std::vector<String>{
                       "KAVRO \"2\"（Steam） ~/.local/share/Steam/steamapps/compatdata/5/pfx",
                       "Games（Bottles）",
                       "KAVRO \"2\"（Steam） ~/.steam/steam/steamapps/compatdata/1234/pfx",
                       "99（Steam）",
                       "B（Bottles）",
                       "7（Steam）",
                       "~/.wine（Wine）",
                       "kavro（Lutris）",
                       "~/wineprefix（Wine）",
                   }));
  setenv("WINEPREFIX", "/opt/elsewhere", 1);
  EXPECT_EQ(WinePrefixDrives(h).size(), 8u);
  unsetenv("WINEPREFIX");
  EXPECT_TRUE(WinePrefixDrives("").empty());
  // Many prefixes (one per Steam game): a bounded list, the same every time.
  for (int i = 0; i < 50; ++i) MakeDir(".steam/steam/steamapps/compatdata/g" + IntToStr(100 + i) + "/pfx/drive_c");
  const auto many = WinePrefixDrives(h);
  EXPECT_EQ(many.size(), MaxPrefixDrives);
  EXPECT_EQ(WinePrefixDrives(h), many);
}

}  // namespace
