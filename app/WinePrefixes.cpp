#include "WinePrefixes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <set>
#include <string_view>

#include "FileDescriptor.h"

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

namespace {

bool IsDir(const String& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A path from the home when it lies there ("~/..."), else as it is.
String FromHome(const String& path, const String& home) {
  if (!home.empty() && home != "/" && path.size() > home.size() && path.compare(0, home.size(), home) == 0 &&
      path[home.size()] == '/')
    return "~" + path.substr(home.size());
  return path;
}

// The "name" of a Steam app manifest (steamapps/appmanifest_<id>.acf, a
// text of quoted keys and values): its first one, read from at most 64 KiB
// of the file. Empty when there is none.
String SteamGameName(const String& steamapps, const String& id) {
  if (id.empty() || id.find_first_not_of("0123456789") != String::npos) return {};
  Fd fd(::open((steamapps + "/appmanifest_" + id + ".acf").c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (fd.fd < 0 || ::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode)) return {};
  String text(size_t{64} * 1024, '\0');
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd.fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  text.resize(got);
  // The key "name", then blanks, then its quoted value (\" and \\ escaped).
  for (size_t at = text.find("\"name\""); at != String::npos; at = text.find("\"name\"", at + 1)) {
    size_t i = at + 6;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i >= text.size() || text[i] != '"') continue;
    String name;
    for (++i; i < text.size() && text[i] != '"' && text[i] != '\n'; ++i) {
      if (text[i] == '\\' && i + 1 < text.size()) ++i;
      // Control bytes have no place in a name shown on one line.
      name += static_cast<unsigned char>(text[i]) < 0x20 ? ' ' : text[i];
    }
    if (i >= text.size() || text[i] != '"') continue;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    while (!name.empty() && name.front() == ' ') name.erase(0, 1);
    if (name.size() > 200) name.resize(200);
    return name;
  }
  return {};
}

String PrefixName(const TPrefixPlace& source, const String& entry, const String& prefix, const String& home) {
  switch (source.Kind) {
    case TPrefixKind::Steam: {
      const String steamapps = source.Folder.substr(0, source.Folder.rfind('/'));
      const String game = SteamGameName(steamapps, entry);
      return (game.empty() ? entry : game) + "（Steam）";
    }
    case TPrefixKind::Lutris: return entry + "（Lutris）";
    case TPrefixKind::Bottles: return entry + "（Bottles）";
    case TPrefixKind::Wine: break;
  }
  return FromHome(prefix, home) + "（Wine）";
}

}  // namespace

std::vector<TWinePrefix> FindPrefixes(const TPrefixPlace& source, const String& home) {
  std::vector<TWinePrefix> out;
  auto take = [&](const String& entry, const String& prefix) {
    const String drive = prefix + "/drive_c";
    if (IsDir(drive)) out.push_back({drive, PrefixName(source, entry, prefix, home)});
  };
  if (source.One) {
    take({}, source.Folder);
    return out;
  }
  DIR* d = ::opendir(source.Folder.c_str());
  if (!d) return out;
  std::vector<String> names;
  // At most MaxFolderEntries entries read, of any kind.
  for (size_t read = 0; read < MaxFolderEntries; ++read) {
    const struct dirent* e = ::readdir(d);
    if (!e) break;
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    // Only a folder (or what may lead to one) can be a prefix.
    if (e->d_type != DT_DIR && e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) continue;
    names.emplace_back(name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  for (const String& name : names) {
    if (out.size() >= MaxPrefixDrives) break;
    take(name, source.Folder + "/" + name + source.Below);
  }
  return out;
}

std::vector<TWinePrefix> MergePrefixes(const std::vector<std::vector<TWinePrefix>>& found, const String& home) {
  std::vector<TWinePrefix> all;
  std::set<String> seen;
  for (const auto& list : found)
    for (const TWinePrefix& p : list)
      if (seen.insert(p.Drive).second) all.push_back(p);
  std::sort(all.begin(), all.end(), [](const TWinePrefix& a, const TWinePrefix& b) { return a.Drive < b.Drive; });
  if (all.size() > MaxPrefixDrives) all.resize(MaxPrefixDrives);
  std::map<String, int> uses;
  for (const TWinePrefix& p : all) ++uses[p.Name];
  for (TWinePrefix& p : all)
    if (uses[p.Name] > 1) p.Name += " " + FromHome(p.Drive.substr(0, p.Drive.rfind('/')), home);
  return all;
}

std::vector<TWinePrefix> WinePrefixes(const String& home) {
  std::vector<std::vector<TWinePrefix>> found;
  for (const TPrefixPlace& source : PrefixPlaces(home, std::getenv("WINEPREFIX")))
    found.push_back(FindPrefixes(source, home));
  return MergePrefixes(found, home);
}

std::vector<String> WinePrefixDrives(const String& home) {
  std::vector<String> out;
  for (const TWinePrefix& p : WinePrefixes(home)) out.push_back(p.Drive);
  return out;
}
