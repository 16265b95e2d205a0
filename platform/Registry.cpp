#include "Registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSaveFile>
#include <QString>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

struct TRegistry::Value {
  enum Kind { Dword, Sz, Other, Damaged };
  String name;
  Kind kind = Damaged;
  int32_t dword = 0;
  String text;  // Sz: the string; Other: the data as it stood in the file
};

struct TRegistry::Key {
  String path;
  std::vector<Value> values;
};

struct TRegistry::Hive {
  std::vector<Key> keys;
};

namespace {

using Value = TRegistry::Value;
using Key = TRegistry::Key;
using Hive = TRegistry::Hive;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// Bytes the file's lines cannot carry.
bool HasControl(std::string_view s) {
  for (char c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7f) return true;
  }
  return false;
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (Lower(c) >= 'a' && Lower(c) <= 'f'); }

int HexDigit(char c) { return c <= '9' ? c - '0' : Lower(c) - 'a' + 10; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A key path: components separated by single backslashes, none empty; one
// leading or trailing backslash is dropped. False when it is not valid.
bool NormalizePath(std::string_view in, String& out) {
  if (!in.empty() && in.front() == '\\') in.remove_prefix(1);
  if (!in.empty() && in.back() == '\\') in.remove_suffix(1);
  if (in.empty() || HasControl(in)) return false;
  if (in.find("\\\\") != std::string_view::npos) return false;
  if (in.front() == '\\' || in.back() == '\\') return false;
  out.assign(in);
  return true;
}

Key* FindKey(Hive& hive, std::string_view path) {
  for (Key& k : hive.keys)
    if (SameText(k.path, path)) return &k;
  return nullptr;
}

// A key exists when it has a section or a section lies below it.
bool KeyExists(const Hive& hive, std::string_view path) {
  for (const Key& k : hive.keys) {
    std::string_view p = k.path;
    if (SameText(p, path)) return true;
    if (p.size() > path.size() && p[path.size()] == '\\' && SameText(p.substr(0, path.size()), path))
      return true;
  }
  return false;
}

Key& AddKey(Hive& hive, const String& path) {
  if (Key* k = FindKey(hive, path)) return *k;
  hive.keys.push_back(Key{path, {}});
  return hive.keys.back();
}

void SetValue(Key& key, Value v) {
  for (Value& old : key.values)
    if (SameText(old.name, v.name)) {
      v.name = old.name;  // the case first written stays
      old = std::move(v);
      return;
    }
  key.values.push_back(std::move(v));
}

// A quoted text from s[pos] == '"', with \" and \\ escaped; pos ends after the
// closing quote. False when it is not closed or holds another escape.
bool ParseQuoted(std::string_view s, size_t& pos, String& out) {
  out.clear();
  for (size_t i = pos + 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      pos = i + 1;
      return true;
    }
    if (c == '\\') {
      if (i + 1 >= s.size() || (s[i + 1] != '"' && s[i + 1] != '\\')) return false;
      c = s[++i];
    }
    out += c;
  }
  return false;
}

String Quote(std::string_view s) {
  String out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// hex:01,02 or hex(7):41,00 — a byte list of another value type.
bool IsHexList(std::string_view d) {
  if (d.size() < 4 || !SameText(d.substr(0, 3), "hex")) return false;
  d.remove_prefix(3);
  if (d.front() == '(') {
    size_t close = d.find(')');
    if (close == std::string_view::npos || close < 2 || close > 9) return false;
    for (size_t i = 1; i < close; ++i)
      if (!IsHex(d[i])) return false;
    d.remove_prefix(close + 1);
  }
  if (d.empty() || d.front() != ':') return false;
  d.remove_prefix(1);
  while (!d.empty()) {
    d = TrimBlanks(d);
    if (d.size() < 2 || !IsHex(d[0]) || !IsHex(d[1])) return false;
    d.remove_prefix(2);
    d = TrimBlanks(d);
    if (d.empty()) break;
    if (d.front() != ',') return false;
    d.remove_prefix(1);
  }
  return true;
}

Value ParseData(std::string_view d) {
  Value v;
  if (d.size() >= 6 && SameText(d.substr(0, 6), "dword:")) {
    std::string_view digits = d.substr(6);
    if (digits.empty() || digits.size() > 8) return v;
    uint32_t n = 0;
    for (char c : digits) {
      if (!IsHex(c)) return v;
      n = n << 4 | static_cast<uint32_t>(HexDigit(c));
    }
    v.kind = Value::Dword;
    v.dword = static_cast<int32_t>(n);
  } else if (!d.empty() && d.front() == '"') {
    size_t pos = 0;
    if (ParseQuoted(d, pos, v.text) && pos == d.size()) v.kind = Value::Sz;
  } else if (IsHexList(d)) {
    v.kind = Value::Other;
    v.text.assign(d);
  }
  return v;
}

// False when the text is not a store this program can read.
bool ParseHive(std::string_view text, Hive& hive) {
  hive.keys.clear();
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  if (text.empty()) return true;

  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (HasControl(line)) return false;
    lines.push_back(TrimBlanks(line));
  }
  if (lines.front() != "REGEDIT4") return false;

  Key* cur = nullptr;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string_view s = lines[i];
    if (s.empty() || s.front() == ';') continue;
    if (s.front() == '[') {
      String path;
      if (s.size() < 2 || s.back() != ']' || !NormalizePath(s.substr(1, s.size() - 2), path))
        return false;
      cur = &AddKey(hive, path);
      continue;
    }
    if (!cur) return false;
    String name;
    size_t pos = 1;
    if (s.front() == '"') {
      pos = 0;
      if (!ParseQuoted(s, pos, name)) return false;
    } else if (s.front() != '@') {
      return false;
    }
    std::string_view rest = TrimBlanks(s.substr(pos));
    if (rest.empty() || rest.front() != '=') return false;
    String data(TrimBlanks(rest.substr(1)));
    // Long byte lists go on over several lines, each ending in a backslash.
    if (data.size() >= 3 && SameText(std::string_view(data).substr(0, 3), "hex"))
      while (!data.empty() && data.back() == '\\' && i + 1 < lines.size()) {
        data.pop_back();
        data += lines[++i];
      }
    Value v = ParseData(data);
    v.name = std::move(name);
    SetValue(*cur, std::move(v));
  }
  return true;
}

String FormatHive(const Hive& hive) {
  static const char kHex[] = "0123456789abcdef";
  String out = "REGEDIT4\n\n";
  for (const Key& k : hive.keys) {
    out += '[';
    out += k.path;
    out += "]\n";
    for (const Value& v : k.values) {
      if (v.kind == Value::Damaged) continue;
      out += v.name.empty() ? String("@") : Quote(v.name);
      out += '=';
      switch (v.kind) {
        case Value::Dword: {
          out += "dword:";
          uint32_t n = static_cast<uint32_t>(v.dword);
          for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(n >> shift) & 15];
          break;
        }
        case Value::Sz: out += Quote(v.text); break;
        case Value::Other: out += v.text; break;
        case Value::Damaged: break;
      }
      out += '\n';
    }
    out += '\n';
  }
  return out;
}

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
  return base.empty() ? base : base + "/kavro";
}

enum class Load { Ok, Damaged, Unreadable };

Load LoadHive(const String& fileName, Hive& hive) {
  hive.keys.clear();
  if (fileName.empty()) return Load::Ok;
  // Non-blocking, so that a FIFO in its place cannot hang the program.
  int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? Load::Ok : Load::Unreadable;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Load::Unreadable;
  }
  if (st.st_size > MaxRegistryFileSize) {
    ::close(fd);
    return Load::Damaged;
  }
  String text;
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return Load::Unreadable;
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
    if (static_cast<int64_t>(text.size()) > MaxRegistryFileSize) {
      ::close(fd);
      return Load::Damaged;
    }
  }
  ::close(fd);
  if (!ParseHive(text, hive)) {
    hive.keys.clear();
    return Load::Damaged;
  }
  return Load::Ok;
}

// Creates the directory and its missing parents, new ones private to the user.
bool MakeDirs(const String& dir) {
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i < dir.size() && dir[i] != '/') continue;
    String part = dir.substr(0, i);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Values that could not be parsed are dropped: the file written is clean.
bool SaveHive(const String& fileName, Hive& hive) {
  if (fileName.empty()) return false;
  for (Key& k : hive.keys)
    std::erase_if(k.values, [](const Value& v) { return v.kind == Value::Damaged; });
  String dir = fileName.substr(0, fileName.rfind('/'));
  if (!MakeDirs(dir)) return false;
  String text = FormatHive(hive);
  // QSaveFile writes a temporary file beside the target, syncs it to disk and
  // renames it over the target; the target is untouched on any failure.
  QSaveFile file(QString::fromStdString(fileName));
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
    file.cancelWriting();
    return false;
  }
  if (!file.commit()) return false;
  // The rename itself reaches the disk with the directory.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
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

TRegistry::TRegistry() : FHive(std::make_unique<Hive>()) {}

TRegistry::~TRegistry() = default;

void TRegistry::CheckRoot() {
  if (FOpen && FOpenRoot != RootKey) CloseKey();
}

bool TRegistry::OpenKey(const String& key, bool canCreate) {
  CheckRoot();
  String path;
  bool relative = !key.empty() && key.front() != '\\';
  String full = relative && FOpen ? FCurrentPath + "\\" + key : key;
  if (!NormalizePath(full, path)) return false;
  String fileName = RegistryFileName(RootKey);
  if (fileName.empty()) return false;

  auto hive = std::make_unique<Hive>();
  Load loaded = LoadHive(fileName, *hive);
  if (loaded == Load::Unreadable) return false;
  if (loaded == Load::Damaged && !canCreate) return false;
  if (!KeyExists(*hive, path)) {
    if (!canCreate) return false;
    AddKey(*hive, path);
    if (!SaveHive(fileName, *hive)) return false;
  }
  FHive = std::move(hive);
  FOpen = true;
  FOpenRoot = RootKey;
  FCurrentPath = path;
  return true;
}

void TRegistry::CloseKey() {
  FOpen = false;
  FCurrentPath.clear();
  FHive->keys.clear();
}

String TRegistry::CurrentPath() {
  CheckRoot();
  return FCurrentPath;
}

const TRegistry::Value* TRegistry::Find(const String& name) {
  CheckRoot();
  if (!FOpen) return nullptr;
  Key* key = FindKey(*FHive, FCurrentPath);
  if (!key) return nullptr;
  for (const Value& v : key->values)
    if (SameText(v.name, name)) return &v;
  return nullptr;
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

void TRegistry::Write(const String& name, const Value& value) {
  CheckRoot();
  ERegistryException failed(FormatStr(ErrorText::RegSetDataFailed, name));
  if (!FOpen || HasControl(name) || HasControl(value.text)) throw failed;
  String fileName = RegistryFileName(FOpenRoot);
  auto hive = std::make_unique<Hive>();
  // A damaged store is replaced; one that cannot be read is left alone.
  if (LoadHive(fileName, *hive) == Load::Unreadable) throw failed;
  Value v = value;
  v.name = name;
  SetValue(AddKey(*hive, FCurrentPath), std::move(v));
  if (!SaveHive(fileName, *hive)) throw failed;
  FHive = std::move(hive);
}

void TRegistry::WriteInteger(const String& name, int32_t value) {
  Value v;
  v.kind = Value::Dword;
  v.dword = value;
  Write(name, v);
}

void TRegistry::WriteString(const String& name, const String& value) {
  Value v;
  v.kind = Value::Sz;
  v.text = value;
  Write(name, v);
}
