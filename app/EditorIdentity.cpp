#include "EditorIdentity.h"

namespace {

// The game runs under Wine or Proton: its saves lie in a prefix of Steam
// (native and Flatpak), Lutris, Bottles (native and Flatpak), or a plain one.
std::vector<TPrefixPlace> PrefixPlaces(const String& home, const char* winePrefix) {
  std::vector<TPrefixPlace> out;
  if (!home.empty() && home[0] == '/') {
    for (const char* steam :
         {"/.steam/steam", "/.local/share/Steam", "/.var/app/com.valvesoftware.Steam/.local/share/Steam"})
      out.push_back({TPrefixKind::Steam, home + steam + "/steamapps/compatdata", "/pfx"});
    out.push_back({TPrefixKind::Lutris, home + "/Games", ""});
    out.push_back({TPrefixKind::Bottles, home + "/.local/share/bottles/bottles", ""});
    out.push_back({TPrefixKind::Bottles, home + "/.var/app/com.usebottles.bottles/data/bottles/bottles", ""});
  }
  // The plain prefixes last: a $WINEPREFIX that is a Steam or Lutris prefix
  // keeps the name it has there.
  if (winePrefix && winePrefix[0] == '/') out.push_back({TPrefixKind::Wine, winePrefix, "", true});
  if (!home.empty() && home[0] == '/') out.push_back({TPrefixKind::Wine, home + "/.wine", "", true});
  return out;
}

}  // namespace

const TProgramIdentity& EditorIdentity() {
  // The saves' type is the package's description of the type it declares
  // for them.
  static const TProgramIdentity identity{.Name = "kavro",
                                         .HelpFile = "kavro.HLP",
                                         .HelpMagic = "KAVRO-HELP",
                                         .FileType = "KAVRO のセーブデータ",
                                         .FilePrefix = "kav",
                                         .FileSuffix = ".sav",
                                         .PrefixPlaces = PrefixPlaces};
  return identity;
}
