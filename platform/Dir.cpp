/*
 * Splits paths purely by their text, and remembers the start folder so that relative names keep
 * their meaning after the process has moved to "/". LeaveStartFolder records the path that
 * StartFolder returns and FromStartFolder puts before relative names; until then both use the
 * current folder.
 */
#include "Dir.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <vector>

int fnsplit(const String& path, String* drive, String* dir, String* name, String* ext) {
  String d, p, n, e;
  size_t at = 0;
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
    d = path.substr(0, 2);
    at = 2;
  }
  size_t slash = path.rfind('/');
  size_t nameAt = at;
  if (slash != String::npos && slash >= at) {
    p = path.substr(at, slash + 1 - at);
    nameAt = slash + 1;
  }
  String file = path.substr(nameAt);
  // "." and ".." name directories, not a file with an extension.
  if (file == "." || file == "..") {
    p += file;
    file.clear();
  }
  // Only the last dot counts: "b.tar.gz" gives "b.tar" and ".gz", while ".profile" is all
  // extension, so FILENAME stays unset.
  size_t dot = file.rfind('.');
  if (dot != String::npos) {
    n = file.substr(0, dot);
    e = file.substr(dot);
  } else {
    n = file;
  }
  int flags = 0;
  if (path.find_first_of("*?") != String::npos) flags |= WILDCARDS;
  if (!e.empty()) flags |= EXTENSION;
  if (!n.empty()) flags |= FILENAME;
  if (!p.empty()) flags |= DIRECTORY;
  if (!d.empty()) flags |= DRIVE;
  if (drive) *drive = d;
  if (dir) *dir = p;
  if (name) *name = n;
  if (ext) *ext = e;
  return flags;
}

namespace {

String kept;  // set once, before any thread runs

String CurrentFolder() {
  std::vector<char> cwd(4096);
  while (!::getcwd(cwd.data(), cwd.size())) {
    // ERANGE means the buffer is too short; it doubles from 4096 bytes, and the last try is at 2
    // MiB.
    if (errno != ERANGE || cwd.size() > 1 << 20) return String();
    cwd.resize(cwd.size() * 2);
  }
  return cwd.data();
}

}  // namespace

bool LeaveStartFolder() {
  // Read before chdir and stored only after it succeeds. A second call would read "/" and
  // overwrite the kept path.
  String start = CurrentFolder();
  if (start.empty() || ::chdir("/") != 0) return false;
  kept = std::move(start);
  return true;
}

String StartFolder() { return kept.empty() ? CurrentFolder() : kept; }

String FromStartFolder(const String& name) {
  if (name.empty() || name[0] == '/') return name;
  const String start = StartFolder();
  if (start.empty()) return name;
  return start + (start == "/" ? "" : "/") + name;
}
