#include "FileTarget.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

namespace {

// Whether this user may follow the link st found in dir, by the kernel's rule
// for links (fs.protected_symlinks), which it applies only to the links it
// follows itself: the link is the user's own, or dir is not both sticky and
// writable by all, or dir's owner owns the link.
bool MayFollow(const String& dir, const struct stat& link) {
  if (link.st_uid == ::geteuid()) return true;
  struct stat folder {};
  if (::stat(dir.c_str(), &folder) != 0) return false;
  const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
  return !shared || folder.st_uid == link.st_uid;
}

}  // namespace

bool ResolveTarget(const String& name, TFileTarget& t, bool follow) {
  String path = name;
  for (int hops = 0; hops < 40 && !path.empty(); ++hops) {
    struct stat st {};
    const bool found = ::lstat(path.c_str(), &st) == 0;
    if (!found && errno != ENOENT) return false;
    String dir, base;
    SplitPath(path, dir, base);
    if (found && S_ISLNK(st.st_mode) && follow) {
      if (!MayFollow(dir, st)) {
        errno = EACCES;
        return false;
      }
      std::vector<char> link(PATH_MAX + 1);
      const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
      if (n <= 0 || static_cast<size_t>(n) >= link.size()) return false;
      const String to(link.data(), static_cast<size_t>(n));
      path = to[0] == '/' ? to : dir + "/" + to;
      continue;
    }
    if (base.empty()) {
      errno = EISDIR;
      return false;
    }
    t.path = path;
    t.dir = dir;
    t.base = base;
    t.exists = found;
    t.st = st;
    return true;
  }
  errno = ELOOP;
  return false;
}

TFileStamp FileStampOf(const struct stat& st) {
  TFileStamp s;
  s.valid = true;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.size = st.st_size;
  s.mtime = st.st_mtim;
  s.ctime = st.st_ctim;
  return s;
}

bool SameStamp(const TFileStamp& a, const TFileStamp& b) {
  if (!a.valid || !b.valid) return a.valid == b.valid;
  return a.dev == b.dev && a.ino == b.ino && a.size == b.size && a.mtime.tv_sec == b.mtime.tv_sec &&
         a.mtime.tv_nsec == b.mtime.tv_nsec && a.ctime.tv_sec == b.ctime.tv_sec && a.ctime.tv_nsec == b.ctime.tv_nsec;
}

TFileStamp CurrentFileStamp(const String& fileName) {
  TFileTarget t;
  if (!ResolveTarget(fileName, t) || !t.exists || !S_ISREG(t.st.st_mode)) return {};
  return FileStampOf(t.st);
}

void SplitPath(const String& path, String& dir, String& base) {
  const size_t slash = path.rfind('/');
  if (slash == String::npos) {
    dir = ".";
    base = path;
  } else {
    dir.assign(path, 0, slash == 0 ? 1 : slash);  // the root keeps its '/'
    base.assign(path, slash + 1);
  }
}
