#include "Files.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

#include "Exceptions.h"
#include "FileDescriptor.h"
#include "FileTarget.h"
#include "Identity.h"
#include "WinBase.h"

namespace {

// While alive, a write beyond the file size limit fails with EFBIG instead of
// killing the process, unless someone installed a handler for SIGXFSZ.
class IgnoreFileSizeSignal {
 public:
  IgnoreFileSizeSignal() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (::sigaction(SIGXFSZ, nullptr, &FOld) == 0 && !(FOld.sa_flags & SA_SIGINFO) && FOld.sa_handler == SIG_DFL)
      FSet = ::sigaction(SIGXFSZ, &ignore, nullptr) == 0;
  }
  ~IgnoreFileSizeSignal() {
    if (FSet) ::sigaction(SIGXFSZ, &FOld, nullptr);
  }
  IgnoreFileSizeSignal(const IgnoreFileSizeSignal&) = delete;
  IgnoreFileSizeSignal& operator=(const IgnoreFileSizeSignal&) = delete;

 private:
  struct sigaction FOld {};
  bool FSet = false;
};

// True when writing size bytes could reach the file size limit, which
// raises SIGXFSZ: only then is the signal's disposition worth touching.
bool MayReachFileSizeLimit(int64_t size) {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return true;
  return limit.rlim_cur != RLIM_INFINITY && static_cast<rlim_t>(size) >= limit.rlim_cur;
}

// No write bit for anyone is read-only for root too, who may write anything.
bool ReadOnly(const String& path, const struct stat& st) {
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
         ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0;
}

// A target's temporary files are named by its own name, so that what a
// killed write left is found by name, never by reading the folder: first
// the usual names ".<name>.~<program>.0" to ".3", then, where another file
// holds all four, random ones.
constexpr int UsualTempNames = 4;

String TempName(const TFileTarget& t, int n) {
  String suffix;
  if (n < UsualTempNames) {
    suffix = std::to_string(n);
  } else {
    std::random_device random;
    const uint64_t r = (uint64_t{random()} << 32) ^ random();
    char digits[24];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(r));
    suffix = digits;
  }
  return "." + t.base.substr(0, 200) + ".~" + ProgramIdentity().Name + "." + suffix;
}

// Removes the usual temporary names of the target that a write found taken
// (the bits of `taken`): what killed writes of the same file left, where
// they are this user's regular files. Never a failure: what cannot be
// removed stays for the next time.
void RemoveLeftovers(int dirFd, const TFileTarget& t, unsigned taken) {
  for (int n = 0; n < UsualTempNames; ++n) {
    if (!(taken & (1u << n))) continue;
    const String name = TempName(t, n);
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        st.st_uid == ::geteuid())
      ::unlinkat(dirFd, name.c_str(), 0);
  }
}

// Set once an unnamed temporary file could not be given a name through
// /proc/self/fd (no /proc here): from then on named ones are used.
bool ProcFdMissing = false;

bool WriteAll(int fd, const uint8_t* data, int64_t size) {
  int64_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, static_cast<size_t>(size - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

// Puts the extended attributes of the file at path on fd: its ACL (held as
// system.posix_acl_access) and whatever else the file system keeps there.
// Only as far as this process may read and set them: one it cannot is left
// out, and none of this ever fails a write.
void CopyAttributes(const String& path, int fd) {
  std::vector<char> names;
  ssize_t listed = -1;
  for (int tries = 0; tries < 4 && listed < 0; ++tries) {  // the list may grow meanwhile
    const ssize_t size = ::llistxattr(path.c_str(), nullptr, 0);
    if (size <= 0) return;  // none, or no attributes on this file system
    names.resize(static_cast<size_t>(size));
    listed = ::llistxattr(path.c_str(), names.data(), names.size());
    if (listed < 0 && errno != ERANGE) return;
  }
  if (listed < 0) return;
  std::vector<char> value;
  for (size_t at = 0; at < static_cast<size_t>(listed); at += std::strlen(&names[at]) + 1) {
    const char* name = &names[at];
    const ssize_t size = ::lgetxattr(path.c_str(), name, nullptr, 0);
    if (size < 0) continue;
    value.resize(static_cast<size_t>(size));
    const ssize_t got = ::lgetxattr(path.c_str(), name, value.data(), value.size());
    if (got < 0) continue;
    (void)::fsetxattr(fd, name, value.data(), static_cast<size_t>(got), 0);
  }
}

// FolderNotWritable: the target's directory refused the temporary file.
// NotFlushed: the new file is in place, but its folder could not be flushed.
// Changed: the target is no longer the file of the expected stamp.
// NoProcFd (only inside Replace): the unnamed file could not be named.
enum class Result { Ok, CreateFailed, FolderNotWritable, WriteFailed, NotFlushed, Changed, NoProcFd };

// Sets the last error of a failed call; returns false for it.
bool Fail(uint32_t error) {
  SetLastError(error);
  return false;
}

uint32_t ErrorFromErrno(int err) {
  switch (err) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case ENAMETOOLONG: return ERROR_INVALID_NAME;
    default: return ERROR_ACCESS_DENIED;
  }
}

struct ReplaceOptions {
  bool keepMode = false;  // give the file `mode`; otherwise 0666 less the umask
  mode_t mode = 0;
  bool keepOwner = false;                  // try to give the file `owner` (with `group`)
  uid_t owner = 0;                         // the owner of the file the new one comes from
  bool keepGroup = false;                  // try to give the file `group` (needs keepMode)
  gid_t group = 0;                         // the group of the file the new one comes from
  const char* attributesFrom = nullptr;    // a file whose extended attributes to copy
  bool noReplace = false;                  // fail if the target has appeared meanwhile
  const struct timespec* times = nullptr;  // access and modification time
  int64_t size = 0;                        // the bytes `fill` writes
  const TFileStamp* expected = nullptr;    // the target must still be this file, so
  TFileStamp* written = nullptr;           // receives the new file's stamp
};

Result ReplaceOnce(const TFileTarget& t, const ReplaceOptions& o, const std::function<bool(int)>& fill, bool unnamed) {
  Fd dir(::open(t.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.fd < 0) return Result::CreateFailed;
  const mode_t createMode = o.keepMode ? 0600 : 0666;
  String tmp;
  bool named = false;
  unsigned taken = 0;  // the usual temporary names found taken
  Fd file(unnamed ? ::openat(dir.fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, createMode) : -1);
  if (file.fd < 0) {  // no unnamed temporary files here: a named one
    for (int i = 0; i < UsualTempNames + 100; ++i) {
      tmp = t.dir + "/" + TempName(t, i);
      file.fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
      if (file.fd >= 0 || errno != EEXIST) break;
      if (i < UsualTempNames) taken |= 1u << i;
    }
    if (file.fd < 0) return errno == EACCES || errno == EPERM ? Result::FolderNotWritable : Result::CreateFailed;
    named = true;
  }
  auto fail = [&](Result r) {
    if (named) ::unlink(tmp.c_str());
    return r;
  };
  // The new file is never open to more people than the old one: where its
  // group cannot be the old file's, the group's bits are cleared.
  mode_t mode = o.mode;
  bool ownerKept = false, groupKept = false;
  if (o.keepGroup && (o.keepOwner || (mode & (S_IRWXG | S_ISGID | S_ISUID)))) {
    // The owner is not ours to give away: then the new file is this
    // process's, and the group is kept where this user belongs to it (in a
    // shared folder, the file stays open to the old owner through it).
    ownerKept = o.keepOwner && ::fchown(file.fd, o.owner, o.group) == 0;
    groupKept = ownerKept || ::fchown(file.fd, static_cast<uid_t>(-1), o.group) == 0;
    if (!groupKept) mode &= ~(S_IRWXG | S_ISGID);
  }
  // Every file these functions create gets its mode here, so this is where
  // the rule for set-user-ID and set-group-ID bits holds: a file keeps them
  // only when it keeps both the owner and the group of the file it comes
  // from. Otherwise it would run with the rights of whoever wrote it (root's
  // backup of another user's set-ID program), not those its owner gave it.
  const mode_t setId = S_ISUID | S_ISGID;
  if ((mode & setId) && !(groupKept && (ownerKept || o.owner == ::geteuid()))) mode &= ~setId;
  if (o.attributesFrom) CopyAttributes(o.attributesFrom, file.fd);
  // After the attributes: setting an ACL changes the permission bits too.
  if (o.keepMode && ::fchmod(file.fd, mode) != 0) return fail(Result::CreateFailed);
  {
    std::optional<IgnoreFileSizeSignal> guard;
    if (MayReachFileSizeLimit(o.size)) guard.emplace();
    if (!fill(file.fd)) return fail(Result::WriteFailed);
  }
  if (o.times && ::futimens(file.fd, o.times) != 0) return fail(Result::WriteFailed);
  if (::fsync(file.fd) != 0) return fail(Result::WriteFailed);
  if (!named) {
    const String self = "/proc/self/fd/" + std::to_string(file.fd);
    for (int i = 0; i < UsualTempNames + 100; ++i) {
      tmp = t.dir + "/" + TempName(t, i);
      named = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, tmp.c_str(), AT_SYMLINK_FOLLOW) == 0;
      if (named || errno != EEXIST) break;
      if (i < UsualTempNames) taken |= 1u << i;
    }
    if (!named)
      return errno == ENOENT && ::faccessat(dir.fd, ".", F_OK, 0) == 0 ? Result::NoProcFd : Result::CreateFailed;
  }
  // The last look before the old file goes, on the folder that is written.
  if (o.expected) {
    struct stat now {};
    if (::fstatat(dir.fd, t.base.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !SameStamp(FileStampOf(now), *o.expected))
      return fail(Result::Changed);
  }
  if (o.noReplace) {
    if (::link(tmp.c_str(), t.path.c_str()) != 0) return fail(Result::CreateFailed);
    ::unlink(tmp.c_str());
  } else if (::rename(tmp.c_str(), t.path.c_str()) != 0) {
    return fail(Result::CreateFailed);
  }
  if (o.written) {
    struct stat now {};
    if (::fstat(file.fd, &now) == 0) *o.written = FileStampOf(now);
  }
  // After the rename, so that the same flush below makes the removals last.
  RemoveLeftovers(dir.fd, t, taken);
  // The new content is in place, but only a flushed folder keeps it there
  // across a crash. A file system that cannot flush a directory at all
  // (EINVAL) has nothing more to do.
  if (::fsync(dir.fd) != 0 && errno != EINVAL) return Result::NotFlushed;
  return Result::Ok;
}

// Writes a new file for the target through `fill` (false: write cut short;
// it may run twice, so it writes from the start each time) and puts it in
// the target's place.
Result Replace(const TFileTarget& t, const ReplaceOptions& o, const std::function<bool(int)>& fill) {
  const Result r = ReplaceOnce(t, o, fill, !ProcFdMissing);
  if (r != Result::NoProcFd) return r;
  ProcFdMissing = true;
  return ReplaceOnce(t, o, fill, false);
}

}  // namespace

namespace {

// Copies size bytes of source from its start to fd: in the kernel where the
// file systems allow it, else through a buffer the size of the file (at most
// 1 MiB). False when the copy was cut short; a source that has shrunk
// meanwhile ends the copy at its end.
bool CopyContent(int source, int fd, int64_t size) {
  off_t at = 0;
  while (at < size) {
    const ssize_t n = ::copy_file_range(source, &at, fd, nullptr, static_cast<size_t>(size - at), 0);
    if (n > 0) continue;  // `at` has moved on
    if (n < 0 && errno == EINTR) continue;
    // 0 (the end, or a file system that copies nothing this way) or no such
    // copy here (other file systems, an old kernel): plain reads and writes.
    if (n < 0 && errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
    break;
  }
  if (at >= size) return true;
  const size_t length = static_cast<size_t>(std::min<int64_t>(size - at, int64_t{1} << 20));
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[length]);  // not zero-filled: every byte is read into first
  while (at < size) {
    const ssize_t n = ::pread(source, buffer.get(), std::min<size_t>(length, static_cast<size_t>(size - at)), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!WriteAll(fd, buffer.get(), n)) return false;
    at += n;
  }
  return true;
}

// Copies as CopyFileA does; backUp: as CopyFileToBackUp.
bool Copy(const char* existingFileName, const char* newFileName, bool failIfExists, bool backUp,
          const TFileStamp* expected) {
  if (!existingFileName || !newFileName) return Fail(ERROR_INVALID_PARAMETER);
  if (expected && !expected->valid) expected = nullptr;
  TFileTarget from;
  if (!ResolveTarget(existingFileName, from)) return Fail(ErrorFromErrno(errno));
  Fd source(::open(from.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
  if (source.fd < 0) return Fail(ErrorFromErrno(errno));
  struct stat st {};
  if (::fstat(source.fd, &st) != 0 || !S_ISREG(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  if (expected && !SameStamp(FileStampOf(st), *expected)) return Fail(ERROR_FILE_INVALID);
  TFileTarget t;
  if (!ResolveTarget(newFileName, t, !backUp)) return Fail(ERROR_PATH_NOT_FOUND);
  if (t.exists) {
    if (failIfExists) return Fail(ERROR_FILE_EXISTS);
    if (t.st.st_dev == st.st_dev && t.st.st_ino == st.st_ino) return Fail(ERROR_SHARING_VIOLATION);
    // A backup's link is a name to replace, whatever it points to.
    const bool link = backUp && S_ISLNK(t.st.st_mode);
    if (!link && (!S_ISREG(t.st.st_mode) || ReadOnly(t.path, t.st))) return Fail(ERROR_ACCESS_DENIED);
  }
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  ReplaceOptions o;
  o.keepMode = true;
  o.mode = (st.st_mode & 07777) | (backUp ? S_IWUSR : 0);
  o.owner = st.st_uid;
  o.keepGroup = true;
  o.group = st.st_gid;
  o.noReplace = failIfExists;
  o.times = times;
  o.size = st.st_size;
  // A faithful copy: the source is looked at again once it is copied, and a
  // copy of a source that changed meanwhile (a game saving in place) is
  // made again, or, when the source had to stay the expected file, given up.
  bool changed = false;
  auto fill = [&](int fd) {
    for (int tries = 0; tries < 3; ++tries) {
      if (tries > 0 && (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)) return false;
      if (!CopyContent(source.fd, fd, st.st_size)) return false;
      struct stat now {};
      if (::fstat(source.fd, &now) != 0) return false;
      changed = !SameStamp(FileStampOf(now), FileStampOf(st));
      if (!changed) return true;
      if (expected) return false;
      st = now;
      times[0] = st.st_atim;
      times[1] = st.st_mtim;
    }
    return false;
  };
  const Result r = Replace(t, o, fill);
  if (changed) return Fail(ERROR_FILE_INVALID);
  if (r == Result::WriteFailed || r == Result::NotFlushed) return Fail(ERROR_WRITE_FAULT);
  if (r != Result::Ok)
    return Fail(failIfExists && ::access(t.path.c_str(), F_OK) == 0 ? ERROR_FILE_EXISTS : ERROR_ACCESS_DENIED);
  SetLastError(ERROR_SUCCESS);
  return true;
}

}  // namespace

bool CopyFileA(const char* existingFileName, const char* newFileName, bool failIfExists) {
  return Copy(existingFileName, newFileName, failIfExists, false, nullptr);
}

bool CopyFileToBackUp(const char* existingFileName, const char* newFileName, const TFileStamp* expected) {
  return Copy(existingFileName, newFileName, false, true, expected);
}

bool IsTemporaryFileName(const char* name) {
  const String infix = ".~" + ProgramIdentity().Name + ".";
  const std::string_view n(name);
  const size_t at = n.rfind(infix);
  if (n.size() < 2 || n[0] != '.' || at == std::string_view::npos || at < 2) return false;
  const std::string_view suffix = n.substr(at + infix.size());
  if (suffix.size() == 1) return suffix[0] >= '0' && suffix[0] < '0' + UsualTempNames;
  return suffix.size() == 16 && suffix.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

bool ForceDirectories(const String& dir) {
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i < dir.size() && dir[i] != '/') continue;
    const String part = dir.substr(0, i);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DeleteFileA(const char* fileName) {
  if (!fileName) return Fail(ERROR_INVALID_PARAMETER);
  struct stat st {};
  if (::lstat(fileName, &st) != 0) return Fail(ErrorFromErrno(errno));
  if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  if (!S_ISLNK(st.st_mode) && ReadOnly(fileName, st)) return Fail(ERROR_ACCESS_DENIED);
  if (::unlink(fileName) != 0) return Fail(ErrorFromErrno(errno));
  SetLastError(ERROR_SUCCESS);
  return true;
}

TFileStamp ReplaceFileContent(const String& fileName, const void* data, int64_t size, const TFileStamp* expected) {
  if (expected && !expected->valid) expected = nullptr;
  TFileTarget t;
  if (!ResolveTarget(fileName, t)) {
    if (expected) throw EFChangedError(fileName);
    throw EFCreateError(fileName);
  }
  if (expected && !(t.exists && SameStamp(FileStampOf(t.st), *expected))) throw EFChangedError(fileName);
  ReplaceOptions o;
  if (t.exists) {
    if (!S_ISREG(t.st.st_mode) || ReadOnly(t.path, t.st)) throw EFCreateError(fileName);
    o.keepMode = true;
    o.mode = t.st.st_mode & 07777;
    o.keepOwner = true;
    o.owner = t.st.st_uid;
    o.keepGroup = true;
    o.group = t.st.st_gid;
    o.attributesFrom = t.path.c_str();
  }
  o.size = size;
  o.expected = expected;
  TFileStamp written;
  o.written = &written;
  const auto* bytes = static_cast<const uint8_t*>(data);
  switch (Replace(t, o, [&](int fd) { return WriteAll(fd, bytes, size); })) {
    case Result::Ok: return written;
    case Result::CreateFailed:
    case Result::NoProcFd: throw EFCreateError(fileName);
    case Result::FolderNotWritable:
      // The file itself could be written, so the plain create error would
      // blame the wrong thing.
      if (t.exists) throw EFCreateError(fileName, t.dir);
      throw EFCreateError(fileName);
    case Result::WriteFailed: throw EWriteError();
    case Result::NotFlushed: throw EFlushError(fileName);
    case Result::Changed: throw EFChangedError(fileName);
  }
  throw EFCreateError(fileName);
}
