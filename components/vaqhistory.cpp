#include "vaqhistory.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QCryptographicHash>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

#include "Exceptions.h"
#include "FileDescriptor.h"
#include "Identity.h"
#include "MemoryStream.h"
#include "vaqhistoryfolder.h"

namespace {

const char* const kPathFile = "PATH.TXT";
constexpr int64_t kPathFileLimit = 64 << 10;
// The folder of a save is named by eight of the 64 hexadecimal digits of its
// path's digest: eight tries before two paths could meet.
constexpr int kFolderTries = 8;
constexpr qsizetype kHashDigits = 8;

const char* const kFailed = "履歴処理でエラーが発生しました。";
const char* const kNoRoot = "セーブの履歴のフォルダが決まらないため、履歴を残せません。";
const char* const kLink = "セーブの履歴のフォルダ %s はシンボリックリンクのため使えません。";
const char* const kNotOwn = "セーブの履歴のフォルダ %s は他のユーザーのフォルダのため使えません。";
const char* const kOpen = "セーブの履歴のフォルダ %s は他のユーザーも書き込めるため使えません。";

using Fit = TVaqFolderFit;

// A folder that cannot be flushed at all (EINVAL) has nothing to flush.
bool Flush(int fd) { return ::fsync(fd) == 0 || errno == EINVAL; }

// OpenVaqHistoryFolder, making the folder (private) where it is missing; the
// new folder's entry is flushed in parent.
Fd MakeFolder(int parent, const char* name, uid_t me, Fit& fit) {
  {
    Fd d = OpenVaqHistoryFolder(parent, name, me, fit);
    if (fit != Fit::Missing) return d;
  }
  if ((::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) || !Flush(parent)) {
    fit = Fit::Unusable;
    return Fd(-1);
  }
  return OpenVaqHistoryFolder(parent, name, me, fit);
}

// The folder above the root, by its name (links followed), made where
// missing with every missing folder above it, and their entries flushed.
Fd OpenAbove(const String& dir) {
  Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.fd >= 0 || errno != ENOENT || !ForceDirectories(dir)) return d;
  // Only the first time: the new folders' entries are flushed, in every
  // folder on the way.
  for (String step = dir;;) {
    const Fd f(::open(step.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (f.fd < 0 || !Flush(f.fd)) return Fd(-1);
    if (step == "/" || step == ".") break;
    String up, base;
    SplitPath(step, up, base);
    step = up;
  }
  return Fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// The root, made where it is missing with every folder above it.
Fd MakeRoot(const String& root, uid_t me, Fit& fit) {
  Fd d = OpenVaqHistoryRoot(root, me, fit);
  if (fit != Fit::Missing) return d;
  String above, base;
  SplitPath(root, above, base);
  const Fd parent = OpenAbove(above);
  if (parent.fd < 0) {
    fit = Fit::Unusable;
    return Fd(-1);
  }
  return MakeFolder(parent.fd, base.c_str(), me, fit);
}

// A name by which a write reaches the folder through its descriptor, so that
// it lands in the folder that was checked whatever is renamed meanwhile;
// where /proc is missing, the folder's own name.
String Through(int fd, const String& name) {
  const String self = "/proc/self/fd/" + std::to_string(fd);
  return ::faccessat(AT_FDCWD, self.c_str(), F_OK, 0) == 0 ? self : name;
}

bool ReadAll(int fd, char* to, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, to + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

enum class Read { Ok, Missing, Bad };

// A regular file of this user's own in folder, of at most limit bytes, read
// whole through a descriptor opened without following a link.
Read ReadOwnFile(int folder, const char* name, int64_t limit, uid_t me, String& bytes) {
  Fd f(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (f.fd < 0) return errno == ENOENT ? Read::Missing : Read::Bad;
  struct stat st {};
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != me || st.st_size > limit) return Read::Bad;
  bytes.resize(static_cast<size_t>(st.st_size));
  return ReadAll(f.fd, bytes.data(), bytes.size()) ? Read::Ok : Read::Bad;
}

// The save's full path: its folder with links resolved, its own name as
// given; empty when its folder cannot be found.
String FullPath(const String& save) {
  String dir, base;
  SplitPath(save, dir, base);
  if (base.empty()) return "";
  char* real = ::realpath(dir.c_str(), nullptr);
  if (!real) return "";
  String folder = real;
  std::free(real);
  return (folder == "/" ? String() : folder) + "/" + base;
}

// The save's folder's name, at the given try: the save's own name (cut to
// 200 bytes) and eight digits of its full path's digest.
String FolderName(const String& full, int attempt) {
  const QByteArray digest =
      QCryptographicHash::hash(QByteArray(full.data(), static_cast<qsizetype>(full.size())), QCryptographicHash::Sha256)
          .toHex();
  const String base = full.substr(full.rfind('/') + 1).substr(0, 200);
  return base + " " + digest.mid(kHashDigits * attempt, kHashDigits).toStdString();
}

// A version's name: the local time it was kept, "2027-01-01 18.30.12", then
// for a later one of the same second its counter, after one underscore
// fewer than the counter has digits ("_02" to "_99", "__100" to "__999",
// "___1000"...), so that the names sort in the counter's order however
// large it grows; then ".SAV".
constexpr char kStampShape[] = "0000-00-00 00.00.00";
constexpr size_t kStampLength = sizeof kStampShape - 1;
// Digits enough for any number of versions one second could hold.
constexpr size_t kCounterDigits = 18;

bool IsVersionName(const char* name) {
  const size_t n = std::strlen(name);
  if (n < kStampLength + 4) return false;
  auto digit = [&](size_t i) { return std::isdigit(static_cast<unsigned char>(name[i])) != 0; };
  for (size_t i = 0; i < kStampLength; ++i)
    if (kStampShape[i] == '0' ? !digit(i) : name[i] != kStampShape[i]) return false;
  size_t at = kStampLength;
  while (at < n && name[at] == '_') ++at;
  const size_t marks = at - kStampLength;
  while (at < n && digit(at)) ++at;
  const size_t digits = at - kStampLength - marks;
  const bool counted = marks == 0 ? digits == 0 : digits == marks + 1 && digits <= kCounterDigits;
  return counted && n - at == 4 && std::memcmp(name + at, ".SAV", 4) == 0;
}

// The counter of a version's name (IsVersionName): 1 for a name without one.
int64_t CounterOf(const String& name) {
  const size_t at = name.find_first_not_of('_', kStampLength);
  return at == kStampLength ? 1 : std::strtoll(name.c_str() + at, nullptr, 10);
}

// The name of the version of that counter kept at stamp.
String VersionName(const char* stamp, int64_t counter) {
  if (counter == 1) return String(stamp) + ".SAV";
  char digits[32];
  const int length = std::snprintf(digits, sizeof digits, "%02lld", static_cast<long long>(counter));
  return String(stamp) + String(static_cast<size_t>(length - 1), '_') + digits + ".SAV";
}

struct Version {
  String name;
  int64_t size;
  struct timespec mtime;
};

bool Older(const Version& a, const Version& b) {
  if (a.mtime.tv_sec != b.mtime.tv_sec) return a.mtime.tv_sec < b.mtime.tv_sec;
  if (a.mtime.tv_nsec != b.mtime.tv_nsec) return a.mtime.tv_nsec < b.mtime.tv_nsec;
  return a.name < b.name;
}

// Calls each(name, type) for each entry of the folder but "." and "..".
template <class F>
void EachEntry(int folder, F&& each) {
  Fd listing(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DIR* d = listing.fd >= 0 ? ::fdopendir(listing.fd) : nullptr;
  if (!d) return;
  listing.fd = -1;  // the listing's now
  while (const struct dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) each(e->d_name, e->d_type);
  }
  ::closedir(d);
}

// The versions in a save's folder, oldest first.
std::vector<Version> Versions(int folder, uid_t me) {
  std::vector<Version> versions;
  EachEntry(folder, [&](const char* name, unsigned char type) {
    if (type != DT_REG && type != DT_UNKNOWN) return;
    // What a killed write left: each version has a name of its own, so no
    // later write of that name comes to remove it; this listing does.
    const bool leftover = IsTemporaryFileName(name);
    if (!leftover && !IsVersionName(name)) return;
    struct stat st {};
    if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_uid != me) return;
    if (leftover)
      ::unlinkat(folder, name, 0);
    else
      versions.push_back({name, st.st_size, st.st_mtim});
  });
  std::sort(versions.begin(), versions.end(), Older);
  return versions;
}

bool SameBytes(int folder, const Version& version, const void* data, int64_t size, uid_t me) {
  String bytes;
  return version.size == size && ReadOwnFile(folder, version.name.c_str(), size, me, bytes) == Read::Ok &&
         std::memcmp(bytes.data(), data, static_cast<size_t>(size)) == 0;
}

// The name of a version kept now: after every one of this second there
// (a counter freed by a removal is not taken again, so that the names keep
// the order of keeping), and none that is there already; "" where none is
// free.
String NewVersionName(int folder, const std::vector<Version>& versions) {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct tm local {};
  if (!::localtime_r(&now.tv_sec, &local)) return "";
  char stamp[64];
  if (std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H.%M.%S", &local) != kStampLength) return "";
  int64_t counter = 1;
  for (const Version& v : versions)
    if (v.name.compare(0, kStampLength, stamp) == 0) counter = std::max(counter, CounterOf(v.name) + 1);
  // Past names that are taken by what is no version of ours.
  for (int tries = 0; tries < 100; ++tries, ++counter) {
    String name = VersionName(stamp, counter);
    if (!IsVersionName(name.c_str())) return "";
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) return name;
  }
  return "";
}

// Holds all histories together to maxBytes: the oldest middle versions of
// all saves go first; a save's first and newest version stay. The folder
// just written (its name and versions known) is not listed again. What
// cannot be removed stays for the next time.
void BoundAll(int root, const String& keptName, int keptFolder, const std::vector<Version>& kept, int64_t maxBytes,
              uid_t me) {
  struct Middle {
    Version version;
    int folder;
  };
  std::vector<Fd> opened;
  std::vector<Middle> middles;
  int64_t total = 0;
  auto count = [&](int folder, const std::vector<Version>& versions) {
    for (size_t i = 0; i < versions.size(); ++i) {
      total += versions[i].size;
      if (i > 0 && i + 1 < versions.size()) middles.push_back({versions[i], folder});
    }
  };
  count(keptFolder, kept);
  EachEntry(root, [&](const char* name, unsigned char type) {
    if ((type != DT_DIR && type != DT_UNKNOWN) || keptName == name) return;
    Fit fit;
    Fd folder = OpenVaqHistoryFolder(root, name, me, fit);
    if (fit != Fit::Ok) return;  // not ours to count or to thin out
    count(folder.fd, Versions(folder.fd, me));
    opened.push_back(std::move(folder));
  });
  if (total <= maxBytes) return;
  std::sort(middles.begin(), middles.end(),
            [](const Middle& a, const Middle& b) { return Older(a.version, b.version); });
  for (const Middle& m : middles) {
    if (total <= maxBytes) break;
    if (::unlinkat(m.folder, m.version.name.c_str(), 0) == 0) total -= m.version.size;
  }
}

}  // namespace

String VaqHistoryFolder() {
  String data;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') {
    data = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
      const passwd* pw = ::getpwuid(::getuid());
      home = pw ? pw->pw_dir : nullptr;
    }
    if (!home || home[0] != '/') return "";
    data = String(home) + "/.local/share";
  }
  return VaqHistoryRootName(data) + "/" + ProgramIdentity().Name + "/history";
}

TVaqHistory::TVaqHistory(TComponent* AOwner) : TComponent(AOwner), RootFolder(VaqHistoryFolder()) {}

TVaqHistoryResult TVaqHistory::Keep(const TFileStamp* expected) {
  TMemoryStream save;
  try {
    struct stat opened {};
    save.LoadFromFile(SaveFileName, &opened);
    if (expected && expected->valid && !SameStamp(FileStampOf(opened), *expected)) throw EFChangedError(SaveFileName);
  } catch (const Exception& e) {
    ErrMsg = e.Message;
    return hrFailed;
  }
  return KeepBytes(save.Memory(), save.Size());
}

TVaqHistoryResult TVaqHistory::KeepBytes(const void* data, int64_t size) {
  auto refuse = [this](Fit fit, const String& folder) {
    switch (fit) {
      case Fit::Link: ErrMsg = FormatStr(kLink, folder); return hrNotUsed;
      case Fit::NotOwn: ErrMsg = FormatStr(kNotOwn, folder); return hrNotUsed;
      case Fit::Open: ErrMsg = FormatStr(kOpen, folder); return hrNotUsed;
      case Fit::Ok:
      case Fit::Missing:
      case Fit::Unusable: break;
    }
    ErrMsg = kFailed;
    return hrFailed;
  };
  if (RootFolder.empty()) {
    ErrMsg = kNoRoot;
    return hrNotUsed;
  }
  const String full = FullPath(SaveFileName);
  if (full.empty() || size < 0 || (size > 0 && !data)) return refuse(Fit::Unusable, "");
  const String rootName = VaqHistoryRootName(RootFolder);
  const uid_t me = ::geteuid();
  Fit fit;
  const Fd root = MakeRoot(rootName, me, fit);
  if (fit != Fit::Ok) return refuse(fit, rootName);

  // The save's folder: the first of its names that holds no other save's
  // history, its PATH.TXT written where it is missing (a folder made anew,
  // or one whose making was cut short).
  std::optional<Fd> folder;
  String folderName, name;
  for (int attempt = 0; attempt < kFolderTries && !folder; ++attempt) {
    name = FolderName(full, attempt);
    folderName = rootName + "/" + name;
    Fd d = MakeFolder(root.fd, name.c_str(), me, fit);
    if (fit != Fit::Ok) return refuse(fit, folderName);
    String named;
    switch (ReadOwnFile(d.fd, kPathFile, kPathFileLimit, me, named)) {
      case Read::Ok:
        if (named == full) folder.emplace(std::move(d));
        break;
      case Read::Missing:
        try {
          ReplaceFileContent(Through(d.fd, folderName) + "/" + kPathFile, full.data(),
                             static_cast<int64_t>(full.size()));
        } catch (const Exception&) {
          return refuse(Fit::Unusable, folderName);
        }
        folder.emplace(std::move(d));
        break;
      case Read::Bad: break;
    }
  }
  if (!folder) return refuse(Fit::Unusable, folderName);

  std::vector<Version> versions = Versions(folder->fd, me);
  if (!versions.empty() && SameBytes(folder->fd, versions.back(), data, size, me)) return hrKept;
  const String version = NewVersionName(folder->fd, versions);
  if (version.empty()) return refuse(Fit::Unusable, folderName);
  try {
    const TFileStamp kept = ReplaceFileContent(Through(folder->fd, folderName) + "/" + version, data, size);
    versions.push_back({version, size, kept.mtime});
  } catch (const Exception&) {
    return refuse(Fit::Unusable, folderName);
  }
  // The save's bound: its first version and its last KeepLast.
  const size_t keep = 1 + static_cast<size_t>(std::max(KeepLast, 1));
  for (size_t i = 1; versions.size() > keep && i < versions.size() - 1;) {
    if (::unlinkat(folder->fd, versions[i].name.c_str(), 0) == 0)
      versions.erase(versions.begin() + static_cast<std::ptrdiff_t>(i));
    else
      ++i;
  }
  BoundAll(root.fd, name, folder->fd, versions, MaxBytes, me);
  return hrKept;
}

String TVaqHistory::SaveOf(const String& fileName) const {
  String dir, base;
  SplitPath(fileName, dir, base);
  if (base.empty() || RootFolder.empty()) return "";
  Fit fit;
  const uid_t me = ::geteuid();
  const Fd root = OpenVaqHistoryRoot(RootFolder, me, fit);
  if (fit != Fit::Ok) return "";
  // The file's folder, by whatever name it was reached: this user's own,
  // closed to others, and directly below the root.
  const Fd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat st {
  }, above{}, rootSt{};
  if (folder.fd < 0 || ::fstat(folder.fd, &st) != 0 || st.st_uid != me || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 ||
      ::fstatat(folder.fd, "..", &above, 0) != 0 || ::fstat(root.fd, &rootSt) != 0 || above.st_dev != rootSt.st_dev ||
      above.st_ino != rootSt.st_ino)
    return "";
  String named;
  if (ReadOwnFile(folder.fd, kPathFile, kPathFileLimit, me, named) != Read::Ok) return "";
  return named;
}
