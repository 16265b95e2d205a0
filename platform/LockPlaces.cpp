#include "LockPlaces.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "Identity.h"

namespace {

// Whether a folder's owner and mode let no one but the user (and root) put
// anything into it.
bool ClosedToOthers(const struct stat& st, bool rootMayOwn) {
  return S_ISDIR(st.st_mode) && (st.st_uid == geteuid() || (rootMayOwn && st.st_uid == 0)) &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The user's runtime folder, /run/user/<uid>, which the login manager makes
// and removes: a real folder (not a symlink) of the user's own, mode 0700;
// otherwise an empty wrapper (-1).
Fd OpenRuntimePlace() {
  Fd d(open(("/run/user/" + std::to_string(geteuid())).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (d.fd < 0 || fstat(d.fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & 07777) != 0700)
    return Fd(-1);
  return d;
}

// The folder name below parent, made (mode 0700) when missing, and fit: not
// a symlink, the user's own, closed to others. The last folder of a place
// must be private: one of the user's own that is open to others is made
// private again (its lock files are checked one by one, see OpenLockFile).
Fd OpenStep(int parent, const char* name, bool last) {
  if (mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return Fd(-1);
  Fd d(openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (d.fd < 0 || fstat(d.fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return Fd(-1);
  if (last && (st.st_mode & 07777) != 0700) {
    if (fchmod(d.fd, 0700) != 0) return Fd(-1);
    st.st_mode = (st.st_mode & ~07777) | 0700;
  }
  if (!ClosedToOthers(st, false)) return Fd(-1);
  return d;
}

// The lock place in the user's home, <home>/.local/state/<program>, the home as
// the account names it. The home must be the user's (or root's) and closed
// to others, and so must each folder below it: then no other user can take
// the place, put a file or a link into it, or move it away.
Fd OpenHomePlace() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir ||
      found->pw_dir[0] != '/')
    return Fd(-1);
  Fd home(open(found->pw_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  if (home.fd < 0 || fstat(home.fd, &st) != 0 || !ClosedToOthers(st, true)) return Fd(-1);
  Fd local = OpenStep(home.fd, ".local", false);
  if (local.fd < 0) return Fd(-1);
  Fd state = OpenStep(local.fd, "state", false);
  if (state.fd < 0) return Fd(-1);
  return OpenStep(state.fd, ProgramIdentity().Name.c_str(), true);
}

}  // namespace

// The user's lock places, each a folder no other user can use: the one in
// the home, and the runtime folder when it is fit. A name is claimed in
// every one of them and exists while it is held in any, so that the runtime
// folder appearing or going while a copy runs (a login beside a lingering
// process, a logout) lets no second copy in: the home's place is there
// throughout.
//
// Every process of one user must find the same places, or two copies of the
// program would each see only their own name and both start. So the choice
// rests on the user id, the account's home and what the file system holds,
// and on nothing a process inherits: no environment variable (HOME,
// XDG_RUNTIME_DIR, TMPDIR) enters it. Nothing is taken from a shared folder
// such as /tmp, where another user could be first.
std::vector<Fd> LockPlaces() {
  std::vector<Fd> places;
  Fd home = OpenHomePlace();
  if (home.fd >= 0) places.push_back(std::move(home));
  Fd runtime = OpenRuntimePlace();
  if (runtime.fd >= 0) places.push_back(std::move(runtime));
  return places;
}
