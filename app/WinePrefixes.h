// The Wine and Proton prefixes the open dialog's side panel offers: the game
// runs under Wine or Proton, so its saves lie inside one. Where they are kept
// (Steam, native and Flatpak; Lutris; Bottles, native and Flatpak; a plain
// prefix) and what each is called there. Looked up by the look-up helper
// (LookupHelper.cpp), never by the editor itself: a place may lie on a share
// that does not answer.
#pragma once

#include <cstddef>
#include <vector>

#include "System.h"

// A known place of prefixes: a prefix itself (One), or a folder whose
// entries are prefixes, each with Below appended. The kind says how a prefix
// found there is named.
enum class TPrefixKind { Wine, Steam, Lutris, Bottles };
struct TPrefixPlace {
  TPrefixKind Kind;
  String Folder;
  String Below;
  bool One = false;
};

// The places under a home (an absolute path, or empty without one), given
// the user's $WINEPREFIX (null when unset), in the order they are searched.
std::vector<TPrefixPlace> PrefixPlaces(const String& home, const char* winePrefix);

// A prefix as the dialog's side panel shows it.
struct TWinePrefix {
  String Drive;  // its drive_c folder
  // What it is called there (UTF-8; a byte that is not shows as U+FFFD),
  // telling it apart and saying what it is: a Steam game's name from its
  // app manifest ("GAME（Steam）"; its id when it has none, "1234（Steam）"),
  // a Lutris or Bottles prefix by its folder ("game（Lutris）",
  // "Games（Bottles）"), a Wine prefix by its path, from the home when it
  // lies there ("~/.wine（Wine）"). Two of one name get their prefix's path
  // added ("GAME（Steam） ~/.steam/steam/steamapps/compatdata/1234").
  String Name;
  bool operator==(const TWinePrefix& o) const { return Drive == o.Drive && Name == o.Name; }
};

// The prefixes of one place: a bounded look, the place and one level of
// entries in it, never a search; of a folder's entries the first
// MaxFolderEntries it gives are read, and only those are sorted, so that a
// cut at MaxPrefixDrives is the same every time.
std::vector<TWinePrefix> FindPrefixes(const TPrefixPlace& place, const String& home);
// The prefixes of several places as one list: sorted by drive, each once
// (under the name of the first place listing it), at most MaxPrefixDrives,
// a name that two share told apart by the prefix's path.
std::vector<TWinePrefix> MergePrefixes(const std::vector<std::vector<TWinePrefix>>& found, const String& home);

// Every place's prefixes, merged; $WINEPREFIX read here. Looks at the file
// system where it is called.
std::vector<TWinePrefix> WinePrefixes(const String& home);
// Their drive_c folders.
std::vector<String> WinePrefixDrives(const String& home);

inline constexpr size_t MaxPrefixDrives = 32;
inline constexpr size_t MaxFolderEntries = 2048;
