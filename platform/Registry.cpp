#include "Registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>

#include "FileDescriptor.h"
#include "Files.h"
#include "Identity.h"
#include "StoreLock.h"

struct TRegistry::Store {
  TRegFile file;
  bool notAStore = false;  // the file was there but could not be read as a store
  bool link = false;       // the name is a symbolic link
  bool exists = false;     // the file was there when read or last written...
  struct stat st {};       // ...and this was its identity, size and times
  // The file read or written, kept open so that its inode number cannot be
  // given to another file while this accessor compares against it.
  std::unique_ptr<Fd> held;
};

namespace {

using Store = TRegistry::Store;
using Value = TRegFile::Value;

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && SameTime(a.st_mtim, b.st_mtim) &&
         SameTime(a.st_ctim, b.st_ctim);
}

enum class Change { None, Made, Failed };

const char* RootName(HKEY root) {
  switch (root) {
    case HKEY_CURRENT_USER: return "HKEY_CURRENT_USER";
    case HKEY_LOCAL_MACHINE: return "HKEY_LOCAL_MACHINE";
  }
  return nullptr;
}

String ConfigHome() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') {
    const passwd* pw = getpwuid(getuid());
    home = pw ? pw->pw_dir : nullptr;
  }
  if (!home || home[0] != '/') return String();
  return String(home) + "/.config";
}

String StoreDir() {
  String base = ConfigHome();
  return base.empty() ? base : base + "/" + ProgramIdentity().Name;
}

enum class Load { Ok, Unreadable };

Load ReadStore(const String& fileName, Store& store) {
  if (fileName.empty()) return Load::Ok;
  struct stat name {};
  store.link = ::lstat(fileName.c_str(), &name) == 0 && S_ISLNK(name.st_mode);
  // A link to nothing, to a folder or to anything else that is no regular
  // file leads to no store: it counts as a file that is no store (and is put
  // aside before a write, see Commit), never as the way to a file to make.
  auto noStoreBehindTheLink = [&] {
    store.exists = true;
    store.notAStore = true;
    return Load::Ok;
  };
  // Non-blocking, so that a FIFO in its place cannot hang the program.
  const int opened = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (opened < 0 && store.link && (errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == EISDIR))
    return noStoreBehindTheLink();
  if (opened < 0) return errno == ENOENT || errno == ENOTDIR ? Load::Ok : Load::Unreadable;
  auto fd = std::make_unique<Fd>(opened);
  struct stat st {};
  if (::fstat(fd->fd, &st) != 0) return Load::Unreadable;
  if (!S_ISREG(st.st_mode)) return store.link ? noStoreBehindTheLink() : Load::Unreadable;
  store.exists = true;
  store.st = st;
  store.held = std::move(fd);
  const size_t cap = static_cast<size_t>(MaxRegistryFileSize);
  if (st.st_size > MaxRegistryFileSize) {
    store.notAStore = true;
    return Load::Ok;
  }
  // Room for the whole file and one byte more: one read takes it all, the
  // next one finds the end.
  String text(static_cast<size_t>(st.st_size) + 1, '\0');
  size_t got = 0;
  for (;;) {
    if (got == text.size()) {
      if (got > cap) {
        store.notAStore = true;
        return Load::Ok;
      }
      text.resize(std::min(text.size() * 2, cap + 1));
    }
    const ssize_t n = ::read(store.held->fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Load::Unreadable;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  text.resize(got);
  store.file = TRegFile::Parse(std::move(text));
  store.notAStore = store.file.NotAStore();
  return Load::Ok;
}

// Reads the file into the store; a missing file is an empty store. When the
// file cannot be read the store is empty and holds nothing, so that the next
// write reads it again rather than replace it.
Load LoadStore(const String& fileName, Store& store) {
  store.file = TRegFile();
  store.notAStore = false;
  store.link = false;
  store.exists = false;
  store.held.reset();
  const Load loaded = ReadStore(fileName, store);
  if (loaded == Load::Unreadable) {
    store.exists = false;
    store.held.reset();
  }
  return loaded;
}

// Whether the file is still the one the store was read from or written as.
// A replacement gives it another inode; a change in place, another size or
// time.
bool Unchanged(const Store& store, bool exists, const struct stat& now) {
  if (store.exists != exists) return false;
  if (!exists) return true;
  return store.held && SameFile(store.st, now);
}

// Puts what stands at fileName beside it, under a dated name
// ("<file>.damaged-YYYYMMDD-HHMMSS", then "-2", "-3"...), through keep(copy),
// which returns 0 or an errno value (EEXIST: that name is taken).
template <class Keep>
bool KeepAside(const String& fileName, Keep keep) {
  char when[32];
  const time_t now = std::time(nullptr);
  struct tm local {};
  if (!localtime_r(&now, &local) || std::strftime(when, sizeof when, "%Y%m%d-%H%M%S", &local) == 0) return false;
  const String base = fileName + ".damaged-" + when;
  for (int n = 1; n < 100; ++n) {
    const String copy = n == 1 ? base : base + "-" + std::to_string(n);
    const int err = keep(copy);
    if (err == 0) return true;
    if (err != EEXIST) return false;
  }
  return false;
}

// Keeps a file that is no store beside it before it is replaced: a hard link
// where the file system has them, else a copy.
bool KeepDamagedCopy(const String& fileName) {
  return KeepAside(fileName, [&](const String& copy) {
    if (::linkat(AT_FDCWD, fileName.c_str(), AT_FDCWD, copy.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno == EEXIST) return EEXIST;
    if (CopyFileA(fileName.c_str(), copy.c_str(), true)) return 0;
    struct stat st {};
    return ::lstat(copy.c_str(), &st) == 0 ? EEXIST : EIO;  // not a clash of names: it cannot be kept
  });
}

// Moves a symbolic link that leads to no store aside, the link itself: what
// it points to is never renamed, copied or written, and the store is then
// made anew as a file of its own in the link's place.
bool MoveLinkAside(const String& fileName) {
  return KeepAside(fileName, [&](const String& aside) {
    if (::renameat2(AT_FDCWD, fileName.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return 0;
    return errno;
  });
}

// What a change would do to the file: nothing (the file holds it already),
// a change, or none at all, the file being unable to hold it.
Change Check(const TRegistry::Pending& p, const TRegFile& file) {
  if (!p.setValue) return file.KeyExists(p.path) ? Change::None : Change::Made;
  if (!TRegFile::CanStore(p.value)) return Change::Failed;
  const Value* old = file.Find(p.path, p.value.name);
  return old && TRegFile::SameData(*old, p.value) ? Change::None : Change::Made;
}

void Apply(const TRegistry::Pending& p, TRegFile& file) {
  if (!p.setValue)
    file.AddKey(p.path);
  else
    file.SetValue(p.path, p.value);
}

// Makes the changes to the file as it is now and replaces the file with the
// result, under the lock: the only way the stores are written. The file is
// read again only when someone else changed it since the store saw it, and
// not replaced at all when the changes leave what it holds as it was.
// Whole or not at all: the changes are made to a copy of the store, which
// takes its place once the file holds it; on any failure the file and the
// store are as they were. A store that nothing changes is not copied.
bool Commit(Store& store, const String& fileName, const std::vector<TRegistry::Pending>& changes) {
  if (fileName.empty()) return false;
  const String dir = fileName.substr(0, fileName.rfind('/'));
  if (!ForceDirectories(dir)) return false;
  StoreLock lock(dir);
  if (!lock.Opened()) return false;
  struct stat now {};
  const bool exists = ::stat(fileName.c_str(), &now) == 0;
  // A link that leads nowhere (to nothing, round in a loop, through a file)
  // is no store: it is moved aside below, like any link to no store.
  struct stat name {};
  if (!exists && errno != ENOENT &&
      !((errno == ELOOP || errno == ENOTDIR) && ::lstat(fileName.c_str(), &name) == 0 && S_ISLNK(name.st_mode)))
    return false;
  if (!Unchanged(store, exists, now) && LoadStore(fileName, store) == Load::Unreadable) return false;
  Change changed = Change::None;
  for (const TRegistry::Pending& p : changes) {
    const Change c = Check(p, store.file);
    if (c == Change::Failed) return false;
    if (c == Change::Made) changed = c;
  }
  if (changed == Change::None) return true;
  TRegFile next = store.file;
  for (const TRegistry::Pending& p : changes) Apply(p, next);
  if (store.notAStore && store.exists && !(store.link ? MoveLinkAside(fileName) : KeepDamagedCopy(fileName)))
    return false;
  const String text = next.Format();
  try {
    ReplaceFileContent(fileName, text.data(), static_cast<int64_t>(text.size()));
  } catch (const Exception&) {
    return false;
  }
  store.file = std::move(next);
  // Nobody else can have replaced the file while the lock is held: hold the
  // one just written. Without it, the next write reads the file again.
  store.notAStore = false;
  store.exists = true;
  store.held.reset();
  const int opened = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (opened >= 0) {
    store.held = std::make_unique<Fd>(opened);
    if (::fstat(opened, &store.st) != 0 || !S_ISREG(store.st.st_mode)) store.held.reset();
  }
  return true;
}

}  // namespace

String RegistryFileName(HKEY root) {
  const char* name = RootName(root);
  String dir = StoreDir();
  if (!name || dir.empty()) return String();
  return dir + "/" + name + ".reg";
}

TRegistry::TRegistry() = default;

TRegistry::~TRegistry() = default;

void TRegistry::CheckRoot() {
  if (FOpen && FOpenRoot != RootKey) CloseKey();
}

bool TRegistry::OpenKey(const String& key, bool canCreate) {
  CheckRoot();
  String path;
  bool relative = !key.empty() && key.front() != '\\';
  String full = relative && FOpen ? FCurrentPath + "\\" + key : key;
  if (!TRegFile::NormalizeKeyPath(full, path)) return false;
  String fileName = RegistryFileName(RootKey);
  if (fileName.empty()) return false;

  auto store = std::make_unique<Store>();
  if (LoadStore(fileName, *store) == Load::Unreadable) return false;
  if (!store->file.KeyExists(path) && !PendingKeyExists(path)) {
    if (!canCreate) return false;
    const Pending create{RootKey, path, false, {}};
    if (FUpdating)
      FPending.push_back(create);
    else if (!Commit(*store, fileName, {create}))
      return false;
  }
  FStore = std::move(store);
  FOpen = true;
  FOpenRoot = RootKey;
  FCurrentPath = path;
  return true;
}

void TRegistry::CloseKey() {
  // The store as read stays for the update's write, which then need not read
  // the file again.
  if (FUpdating && FStore) FUpdateStores.emplace_back(FOpenRoot, std::move(FStore));
  FOpen = false;
  FCurrentPath.clear();
  FStore.reset();
}

String TRegistry::CurrentPath() {
  CheckRoot();
  return FCurrentPath;
}

// A key that the update gathered so far creates, or a value it sets below.
bool TRegistry::PendingKeyExists(const String& path) const {
  for (const Pending& p : FPending)
    if (p.root == RootKey && (SameText(p.path, path) || (p.path.size() > path.size() && p.path[path.size()] == '\\' &&
                                                         SameText(p.path.substr(0, path.size()), path))))
      return true;
  return false;
}

const TRegFile::Value* TRegistry::Find(const String& name) {
  CheckRoot();
  if (!FOpen) return nullptr;
  // What the update gathered and has not yet written is read as written.
  for (auto p = FPending.rbegin(); p != FPending.rend(); ++p)
    if (p->setValue && p->root == FOpenRoot && SameText(p->path, FCurrentPath) && SameText(p->value.name, name))
      return &p->value;
  return FStore->file.Find(FCurrentPath, name);
}

bool TRegistry::ValueExists(const String& name) { return Find(name) != nullptr; }

int32_t TRegistry::ReadInteger(const String& name) {
  const Value* v = Find(name);
  if (!v) throw ERegistryException(FormatStr(ErrorText::RegGetDataFailed, name));
  if (v->kind != Value::Dword) throw ERegistryException(FormatStr(ErrorText::RegInvalidType, name));
  return v->dword;
}

String TRegistry::ReadString(const String& name) {
  const Value* v = Find(name);
  if (!v) return String();
  if (v->kind != Value::Sz) throw ERegistryException(FormatStr(ErrorText::RegInvalidType, name));
  return v->text;
}

void TRegistry::Write(const Value& value) {
  CheckRoot();
  ERegistryException failed(FormatStr(ErrorText::RegSetDataFailed, value.name));
  if (!FOpen || !TRegFile::CanHold(value.name) || !TRegFile::CanHold(value.text)) throw failed;
  const Pending set{FOpenRoot, FCurrentPath, true, value};
  if (FUpdating) {
    FPending.push_back(set);
    return;
  }
  if (!Commit(*FStore, RegistryFileName(FOpenRoot), {set})) throw failed;
}

void TRegistry::BeginUpdate() { FUpdating = true; }

void TRegistry::EndUpdate() {
  FUpdating = false;
  std::vector<Pending> pending = std::move(FPending);
  FPending.clear();
  const auto kept = std::move(FUpdateStores);
  FUpdateStores.clear();
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    std::vector<Pending> changes;
    const Pending* first = nullptr;  // the change the error names: the first value set, else the first key
    for (const Pending& p : pending) {
      if (p.root != root) continue;
      changes.push_back(p);
      if (!first || (p.setValue && !first->setValue)) first = &p;
    }
    if (!first) continue;
    // The store as the open key or a closed one read it, else one read now.
    Store fresh;
    Store* store = &fresh;
    if (FOpen && FOpenRoot == root && FStore) store = FStore.get();
    for (const auto& [from, s] : kept)
      if (from == root && store == &fresh) store = s.get();
    if (!Commit(*store, RegistryFileName(root), changes))
      throw ERegistryException(
          FormatStr(ErrorText::RegSetDataFailed, first->setValue ? first->value.name : first->path));
  }
}

void TRegistry::WriteInteger(const String& name, int32_t value) {
  Value v;
  v.kind = Value::Dword;
  v.name = name;
  v.dword = value;
  Write(v);
}

void TRegistry::WriteString(const String& name, const String& value) {
  Value v;
  v.kind = Value::Sz;
  v.name = name;
  v.text = value;
  Write(v);
}
