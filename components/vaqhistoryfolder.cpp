/*
 * Opens a history folder and judges it by its descriptor, so a rename between check and use cannot
 * swap in another folder. The root passes the same check once its trailing slashes are cut.
 */
#include "vaqhistoryfolder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

Fd OpenVaqHistoryFolder(int parent, const char* name, uid_t me, TVaqFolderFit& fit) {
  Fd d(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (d.fd < 0) {
    const int err = errno;
    // A link can fail with ENOTDIR just as a plain file does, so the entry's own type is looked up
    // to tell them apart.
    if (err == ENOENT)
      fit = TVaqFolderFit::Missing;
    else if ((err == ELOOP || err == ENOTDIR) && ::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
             S_ISLNK(st.st_mode))
      fit = TVaqFolderFit::Link;
    else
      fit = TVaqFolderFit::Unusable;
  } else if (::fstat(d.fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
    fit = TVaqFolderFit::Unusable;
  } else if (st.st_uid != me) {
    fit = TVaqFolderFit::NotOwn;
  } else {
    fit = st.st_mode & (S_IWGRP | S_IWOTH) ? TVaqFolderFit::Open : TVaqFolderFit::Ok;
  }
  return d;
}

String VaqHistoryRootName(const String& root) {
  // A trailing slash would make the open follow a link at the root despite O_NOFOLLOW; "/" itself
  // stays.
  String name = root;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  return name;
}

Fd OpenVaqHistoryRoot(const String& root, uid_t me, TVaqFolderFit& fit) {
  // O_NOFOLLOW concerns the last name alone: the root itself.
  const String name = VaqHistoryRootName(root);
  if (name.empty() || name == "/") {
    fit = TVaqFolderFit::Unusable;
    return Fd(-1);
  }
  return OpenVaqHistoryFolder(AT_FDCWD, name.c_str(), me, fit);
}
