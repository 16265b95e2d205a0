// Runs a check as a user whom file permissions stop.
//
// Root reads and writes files whatever their mode, so a check that a mode
// stops the program needs a user without that privilege. Run by another user,
// the check runs in this process. Run by root, it runs in a child that has
// handed the folder it works in to "nobody" and become that user.
#pragma once

#include <ftw.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace as_non_root {

inline uid_t gUid;
inline gid_t gGid;

inline int Chown(const char* path, const struct stat*, int, struct FTW*) { return ::lchown(path, gUid, gGid); }

}  // namespace as_non_root

// check returns 0 when it holds, else a number naming the step that failed.
// Returns what check returned; -1 when the child could not be started, could
// not become the user, or ended by a signal; -2 when check threw.
template <class F>
int AsNonRoot(const std::string& folder, F&& check) {
  if (::geteuid() != 0) {
    try {
      return check();
    } catch (...) {
      return -2;
    }
  }
  const struct passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) return -1;
  as_non_root::gUid = nobody->pw_uid;
  as_non_root::gGid = nobody->pw_gid;
  if (::nftw(folder.c_str(), as_non_root::Chown, 16, FTW_PHYS) != 0) return -1;
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0 ||
        ::geteuid() == 0)
      ::_exit(255);
    int rc;
    try {
      rc = check();
    } catch (...) {
      rc = 254;
    }
    ::_exit(rc & 0xff);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  const int rc = WEXITSTATUS(status);
  return rc == 255 ? -1 : rc == 254 ? -2 : rc;
}
