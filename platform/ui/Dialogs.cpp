#include "Dialogs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractFileIconProvider>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHash>
#include <QIdentityProxyModel>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStandardPaths>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "Exceptions.h"
#include "FileDescriptor.h"
#include "Files.h"
#include "Identity.h"
#include "Registry.h"

#include "Forms.h"
#include "Layout.h"

TOpenDialogFunction OpenDialogFunction = nullptr;

namespace {

// A name typed in the dialog that shows as two or more files.
constexpr const char* kAmbiguousName = "ﾌｧｲﾙ名 %s に当たるﾌｧｲﾙが複数あるため開けません。一覧から選んでください。";

// Whether a name's bytes come back from its decoded form: false for a name
// that is not UTF-8, which shows with U+FFFD and names no file as text.
bool RoundTrips(const char* name) { return QFile::encodeName(QFile::decodeName(name)).toStdString() == name; }

// The chosen path as the bytes the file system holds. The dialog lists names
// decoded with Qt's file-name codec, which cannot give back bytes that are
// not UTF-8: a part of the path that holds U+FFFD is looked up among its
// folder's entries that show as it does, and taken when exactly one does
// (else the encoded form stands, and names nothing, or the file of exactly
// those bytes). Where two or more entries show as such a part, *ambiguous
// (when given) is set: the text names none of them for sure. (A part
// without U+FFFD is valid UTF-8, which only one name shows as.)
String FileSystemPath(const QString& path, bool* ambiguous = nullptr) {
  const QStringList parts = path.split(QLatin1Char('/'));
  String out;
  for (qsizetype i = 0; i < parts.size(); ++i) {
    const String folder = i == 0 ? String() : out;
    if (i > 0) out += '/';
    String part = QFile::encodeName(parts[i]).toStdString();
    if (!part.empty() && parts[i].contains(QChar::ReplacementCharacter)) {
      if (DIR* d = ::opendir(folder.empty() ? (i == 0 ? "." : "/") : folder.c_str())) {
        int found = 0;
        String match;
        while (const struct dirent* e = ::readdir(d))
          if (QFile::decodeName(e->d_name) == parts[i] && ++found == 1) match = e->d_name;
        ::closedir(d);
        if (found == 1) part = match;
        if (found > 1 && ambiguous) *ambiguous = true;
      }
    }
    out += part;
  }
  return out;
}

// Qt's file model leaves out a file whose name is not UTF-8 (it looks its
// decoded name up, which names nothing), and keeps one row for names that
// show alike. This proxy over it adds a row of its own for each such file
// of the folder the dialog shows (matching the dialog's name filter), held
// by its bytes, after the model's rows; every other row is the model's own.
class TByteNameRows : public QIdentityProxyModel {
 public:
  static constexpr int TypeColumn = 2;
  static constexpr int DateColumn = 3;

  struct Entry {
    String path;  // the file's bytes
    QString shown;
    qint64 size = 0;
    QDateTime modified;
  };

  // Shows the entries of folder (source index sourceFolder), replacing those
  // shown before.
  void Show(const QModelIndex& sourceFolder, std::vector<Entry> entries) {
    if (!FEntries.empty()) {
      const int n = SourceRows();
      beginRemoveRows(mapFromSource(FFolder), n, n + static_cast<int>(FEntries.size()) - 1);
      FEntries.clear();
      endRemoveRows();
    }
    FFolder = sourceFolder;
    if (!FFolder.isValid() || entries.empty()) return;
    const int n = SourceRows();
    beginInsertRows(mapFromSource(FFolder), n, n + static_cast<int>(entries.size()) - 1);
    FEntries = std::move(entries);
    endInsertRows();
  }
  // The entry of one of this proxy's own rows, else null.
  const Entry* EntryAt(const QModelIndex& index) const {
    if (!IsEntry(index)) return nullptr;
    const int at = index.row() - SourceRows();
    return at >= 0 && at < static_cast<int>(FEntries.size()) ? &FEntries[static_cast<size_t>(at)] : nullptr;
  }

  int rowCount(const QModelIndex& parent) const override {
    if (IsEntry(parent)) return 0;
    const int n = QIdentityProxyModel::rowCount(parent);
    return IsFolder(parent) ? n + static_cast<int>(FEntries.size()) : n;
  }
  QModelIndex index(int row, int column, const QModelIndex& parent) const override {
    if (IsEntry(parent)) return {};
    if (IsFolder(parent) && row >= SourceRows()) {
      if (row - SourceRows() >= static_cast<int>(FEntries.size()) || column < 0 || column >= columnCount(parent))
        return {};
      return createIndex(row, column, const_cast<char*>(&FTag));
    }
    return QIdentityProxyModel::index(row, column, parent);
  }
  QModelIndex parent(const QModelIndex& child) const override {
    if (IsEntry(child)) return mapFromSource(FFolder);
    return QIdentityProxyModel::parent(child);
  }
  QModelIndex sibling(int row, int column, const QModelIndex& at) const override {
    if (IsEntry(at)) return index(row, column, parent(at));
    return QIdentityProxyModel::sibling(row, column, at);
  }
  QModelIndex mapToSource(const QModelIndex& proxy) const override {
    if (IsEntry(proxy)) return {};
    return QIdentityProxyModel::mapToSource(proxy);
  }
  bool hasChildren(const QModelIndex& parent) const override {
    if (IsEntry(parent)) return false;
    return QIdentityProxyModel::hasChildren(parent) || (IsFolder(parent) && !FEntries.empty());
  }
  bool canFetchMore(const QModelIndex& parent) const override {
    return !IsEntry(parent) && QIdentityProxyModel::canFetchMore(parent);
  }
  void fetchMore(const QModelIndex& parent) override {
    if (!IsEntry(parent)) QIdentityProxyModel::fetchMore(parent);
  }
  Qt::ItemFlags flags(const QModelIndex& at) const override {
    if (IsEntry(at)) return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    return QIdentityProxyModel::flags(at);
  }
  QMap<int, QVariant> itemData(const QModelIndex& at) const override {
    if (!IsEntry(at)) return QIdentityProxyModel::itemData(at);
    return {{Qt::DisplayRole, data(at, Qt::DisplayRole)}};
  }
  // What the list says of each entry, in the program's language: the type
  // column calls a folder a folder (Qt's own word for it, which its Japanese
  // texts have only under the dialog's name) and one of the program's own
  // files what it is, installed or not (until the package declares their
  // type the desktop may take them for another program's); the date column
  // reads in the program's locale (Japanese). The rest is the model's.
  QVariant data(const QModelIndex& at, int role) const override {
    const Entry* e = EntryAt(at);
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (!IsEntry(at)) {
      if (files && role == Qt::DisplayRole && (at.column() == TypeColumn || at.column() == DateColumn)) {
        const QModelIndex source = mapToSource(at);
        if (at.column() == DateColumn) return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
        if (files->isDir(source)) return QCoreApplication::translate("QFileDialog", "Folder");
        if (IsSaveName(files->fileName(source.siblingAtColumn(0))))
          return QString::fromStdString(ProgramIdentity().FileType);
      }
      return QIdentityProxyModel::data(at, role);
    }
    if (!e) return {};
    if (role == QFileSystemModel::FilePathRole) return QFile::decodeName(e->path.c_str());
    if (role == QFileSystemModel::FileNameRole) return e->shown;
    switch (at.column()) {
      case 0:
        if (role == Qt::DisplayRole || role == Qt::EditRole) return e->shown;
        if (role == Qt::DecorationRole && files && files->iconProvider())
          return files->iconProvider()->icon(QAbstractFileIconProvider::File);
        break;
      case 1:
        if (role == Qt::DisplayRole) return QLocale::system().formattedDataSize(e->size);
        if (role == Qt::TextAlignmentRole) return QVariant(Qt::AlignTrailing | Qt::AlignVCenter);
        break;
      case TypeColumn:
        if (role == Qt::DisplayRole && IsSaveName(e->shown)) return QString::fromStdString(ProgramIdentity().FileType);
        break;
      case DateColumn:
        if (role == Qt::DisplayRole) return QLocale().toString(e->modified, QLocale::ShortFormat);
        break;
      default: break;
    }
    return {};
  }

 private:
  bool IsEntry(const QModelIndex& at) const {
    return at.isValid() && at.model() == this && at.internalPointer() == &FTag;
  }
  bool IsFolder(const QModelIndex& parent) const {
    return FFolder.isValid() && parent.isValid() && !IsEntry(parent) && mapToSource(parent) == FFolder;
  }
  int SourceRows() const { return sourceModel() ? sourceModel()->rowCount(FFolder) : 0; }

  QPersistentModelIndex FFolder;
  std::vector<Entry> FEntries;
  char FTag = 0;  // marks this proxy's own rows
};

// The files of folder (bytes) whose names are not UTF-8 and match one of
// the patterns, read on a thread of their own (a folder on a file system
// that hangs must not hang the window) and handed to done on the window's
// thread, unless receiver is gone by then.
void ReadByteNames(const String& folder, const QStringList& patterns, QObject* receiver,
                   std::function<void(std::vector<TByteNameRows::Entry>)> done) {
  QList<QRegularExpression> masks;
  for (const QString& p : patterns)
    masks << QRegularExpression(QRegularExpression::wildcardToRegularExpression(p),
                                QRegularExpression::CaseInsensitiveOption);
  QPointer<QObject> alive(receiver);
  std::thread([folder, masks, alive, done = std::move(done)] {
    std::vector<TByteNameRows::Entry> found;
    if (DIR* d = ::opendir(folder.c_str())) {
      while (const struct dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.' || RoundTrips(e->d_name)) continue;
        const QString shown = QFile::decodeName(e->d_name);
        if (!masks.isEmpty() && std::none_of(masks.begin(), masks.end(),
                                             [&](const QRegularExpression& m) { return m.match(shown).hasMatch(); }))
          continue;
        struct stat st {};
        if (::fstatat(::dirfd(d), e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
        TByteNameRows::Entry entry;
        entry.path = (folder == "/" ? String() : folder) + "/" + e->d_name;
        entry.shown = shown;
        entry.size = st.st_size;
        entry.modified = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec);
        found.push_back(std::move(entry));
      }
      ::closedir(d);
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    if (QCoreApplication* app = QCoreApplication::instance())
      QMetaObject::invokeMethod(app, [alive, done, found = std::move(found)]() mutable {
        if (alive) done(std::move(found));
      });
  }).detach();
}

// Qt's own file dialog, over TByteNameRows: a row chosen opens exactly its
// file, whatever bytes its name holds; a name typed that shows as two or
// more files opens none and says so; one typed that Qt cannot find by its
// text but that names a file by its bytes is taken.
class TFileDialog : public QFileDialog {
 public:
  TFileDialog(QWidget* parent, const QString& caption, const QString& folder) : QFileDialog(parent, caption, folder) {
    setOption(QFileDialog::DontUseNativeDialog);
    FRows = new TByteNameRows;
    setProxyModel(FRows);
    connect(this, &QFileDialog::directoryEntered, this, [this] { Refresh(); });
    connect(this, &QFileDialog::filterSelected, this, [this] { Refresh(); });
    if (auto* edit = NameEdit()) connect(edit, &QLineEdit::textEdited, this, [this] { FChosen.clear(); });
    for (QAbstractItemView* view : Views()) {
      view->viewport()->installEventFilter(this);
      view->installEventFilter(this);
      connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, view] { Chosen(view); });
    }
  }

  // The file chosen, as bytes, when accept() found it itself (else empty:
  // Qt's selectedFiles() holds it).
  const String& Result() const { return FResult; }

  // Lists the shown folder's own rows anew.
  void Refresh() {
    const auto* files = qobject_cast<QFileSystemModel*>(FRows->sourceModel());
    if (!files) return;
    const QString folder = directory().absolutePath();
    const QPersistentModelIndex index(files->index(folder));
    ReadByteNames(FileSystemPath(folder), Patterns(), FRows, [this, index, folder](auto entries) {
      if (directory().absolutePath() == folder) FRows->Show(index, std::move(entries));
    });
  }

  void accept() override {
    QLineEdit* edit = NameEdit();
    const QString text = edit ? edit->text() : QString();
    if (!FChosen.empty() && text == FChosenShown) {
      FResult = FChosen;
      QDialog::accept();  // NOLINT(bugprone-parent-virtual-call)
      return;
    }
    if (!text.isEmpty()) {
      bool ambiguous = false;
      const String path = FileSystemPath(QDir(directory().absolutePath()).absoluteFilePath(text), &ambiguous);
      if (ambiguous) {
        String message = kAmbiguousName;
        message.replace(message.find("%s"), 2, text.toStdString());
        Application->MessageBox(message, windowTitle().toStdString(), MB_ICONWARNING);
        return;
      }
      struct stat st {};
      if (!QFileInfo::exists(QDir(directory().absolutePath()).absoluteFilePath(text)) &&
          ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        // Past QFileDialog's own check, which looks the text up and fails.
        FResult = path;
        QDialog::accept();  // NOLINT(bugprone-parent-virtual-call)
        return;
      }
    }
    QFileDialog::accept();
  }

 protected:
  void showEvent(QShowEvent* event) override {
    QFileDialog::showEvent(event);
    Refresh();
  }
  // A double click or Return on one of the proxy's own rows opens it: Qt
  // would take it for a folder with no path and go to the top.
  bool eventFilter(QObject* watched, QEvent* event) override {
    for (QAbstractItemView* view : Views()) {
      QModelIndex at;
      if (watched == view->viewport() && event->type() == QEvent::MouseButtonDblClick)
        at = view->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
      else if (watched == view && event->type() == QEvent::KeyPress &&
               (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return ||
                static_cast<QKeyEvent*>(event)->key() == Qt::Key_Enter))
        at = view->currentIndex();
      else
        continue;
      if (!FRows->EntryAt(at)) return QFileDialog::eventFilter(watched, event);
      view->setCurrentIndex(at);
      Chosen(view);
      accept();
      return true;
    }
    return QFileDialog::eventFilter(watched, event);
  }

 private:
  QLineEdit* NameEdit() const { return findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); }
  std::vector<QAbstractItemView*> Views() const {
    std::vector<QAbstractItemView*> views;
    for (const char* name : {"listView", "treeView"})
      if (auto* v = findChild<QAbstractItemView*>(QLatin1String(name))) views.push_back(v);
    return views;
  }
  QStringList Patterns() const {
    QString filter = selectedNameFilter();
    // With the details hidden, Qt 6.4 gives the description alone: the
    // whole filter is the one that begins with it.
    for (const QString& f : nameFilters())
      if (f == filter || f.startsWith(filter + QStringLiteral(" ("))) {
        filter = f;
        break;
      }
    const qsizetype open = filter.lastIndexOf(QLatin1Char('(')), close = filter.lastIndexOf(QLatin1Char(')'));
    if (open < 0 || close <= open) return {};
    return filter.mid(open + 1, close - open - 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
  }
  // The row the user is on, once Qt has put its text in the name field:
  // kept by its bytes, with the text it shows.
  void Chosen(QAbstractItemView* view) {
    const QModelIndex at = view->currentIndex();
    FChosen.clear();
    if (!at.isValid() || !view->selectionModel()->isSelected(at.siblingAtColumn(0))) return;
    if (const TByteNameRows::Entry* e = FRows->EntryAt(at.siblingAtColumn(0))) {
      FChosen = e->path;
      FChosenShown = e->shown;
      // Qt takes the row for a folder and leaves the name field alone.
      if (QLineEdit* edit = NameEdit()) {
        const QSignalBlocker quiet(edit);  // its completion would select the twin
        edit->setText(e->shown);
      }
      if (auto* box = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")))
        if (QPushButton* open = box->button(QDialogButtonBox::Open)) open->setEnabled(true);
      return;
    }
    const auto* files = qobject_cast<QFileSystemModel*>(FRows->sourceModel());
    const QModelIndex source = FRows->mapToSource(at.siblingAtColumn(0));
    if (!files || !source.isValid() || files->isDir(source)) return;
    FChosen = QFile::encodeName(files->filePath(source)).toStdString();
    FChosenShown = files->fileName(source);
  }

  TByteNameRows* FRows;
  String FChosen;  // the row chosen, as bytes ("" when the name was typed)
  QString FChosenShown;
  String FResult;
};

}  // namespace

bool IsSaveName(const QString& name) {
  const TProgramIdentity& identity = ProgramIdentity();
  const QLatin1String prefix(identity.FilePrefix.data(), static_cast<qsizetype>(identity.FilePrefix.size()));
  const QLatin1String suffix(identity.FileSuffix.data(), static_cast<qsizetype>(identity.FileSuffix.size()));
  return name.size() >= prefix.size() + suffix.size() && name.startsWith(prefix, Qt::CaseInsensitive) &&
         name.endsWith(suffix, Qt::CaseInsensitive);
}

QStringList TOpenDialog::QtFilters(const String& filter) {
  QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
  QStringList out;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString masks = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts).join(QLatin1Char(' '));
    out << parts[i] + QStringLiteral(" (") + masks + QLatin1Char(')');
  }
  return out;
}

namespace {

bool IsDir(const String& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The memory in file: the folder it names, when that is a folder now.
String ReadRememberedDir(const String& file) {
  if (file.empty()) return {};
  // Non-blocking and checked on the descriptor: a FIFO or a folder in its
  // place is no memory.
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (fd.fd < 0 || ::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode)) return {};
  char buf[4097];
  const ssize_t n = ::read(fd.fd, buf, sizeof buf);
  if (n <= 1 || static_cast<size_t>(n) == sizeof buf || buf[n - 1] != '\n') return {};
  String dir(buf, static_cast<size_t>(n - 1));
  if (dir[0] != '/' || dir.find('\n') != String::npos || dir.find('\0') != String::npos) return {};
  return IsDir(dir) ? dir : String();
}

}  // namespace

String RememberedDirFile() {
  const String store = RegistryFileName(HKEY_LOCAL_MACHINE);
  if (store.empty()) return {};
  return store.substr(0, store.rfind('/') + 1) + "OpenDialog.dir";
}

String RememberedDir() { return ReadRememberedDir(RememberedDirFile()); }

void RememberDir(const String& dir) {
  const String file = RememberedDirFile();
  if (file.empty() || dir.empty() || dir[0] != '/' || dir.find('\n') != String::npos) return;
  const String folder = file.substr(0, file.rfind('/'));
  if (!ForceDirectories(folder)) return;
  const String text = dir + "\n";
  try {
    ReplaceFileContent(file, text.data(), static_cast<int64_t>(text.size()));
  } catch (const Exception&) {
    // Only a convenience: the next dialog starts in the current folder.
  }
}

String TOpenDialog::StartDir() const { return InitialDir.empty() ? RememberedDir() : InitialDir; }

namespace {

// The known places of prefixes, as the program names them.
std::vector<TPrefixPlace> PrefixSources(const String& home, const char* winePrefix) {
  const TPrefixPlacesFunction places = ProgramIdentity().PrefixPlaces;
  return places ? places(home, winePrefix) : std::vector<TPrefixPlace>();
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

// The prefixes of one known place: of a folder, the first MaxFolderEntries
// entries it gives, sorted (so that a cut at MaxPrefixDrives is the same
// every time), up to MaxPrefixDrives of them with a drive_c folder.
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

// The prefixes of all known places as one list: sorted by drive, each once
// (under the name of the first place listing it), at most MaxPrefixDrives;
// a name that two share gets the prefix's path added.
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

}  // namespace

std::vector<TWinePrefix> WinePrefixes(const String& home) {
  std::vector<std::vector<TWinePrefix>> found;
  for (const TPrefixPlace& source : PrefixSources(home, std::getenv("WINEPREFIX")))
    found.push_back(FindPrefixes(source, home));
  return MergePrefixes(found, home);
}

std::vector<String> WinePrefixDrives(const String& home) {
  std::vector<String> out;
  for (const TWinePrefix& p : WinePrefixes(home)) out.push_back(p.Drive);
  return out;
}

namespace {

// What one look-up found: a folder that answered as one (else empty), or
// the prefixes of one known place.
struct TFound {
  String dir;
  std::vector<TWinePrefix> prefixes;
};

// Look-ups that may meet a slow or dead mount run in a child process, each
// on a thread of its own there. A stat below a share whose server no longer
// answers waits for as long as it hangs, without even a fatal signal ending
// it once the share's server has the request; a thread of this process
// stuck so would keep the process, its open files and the single-instance
// lock alive after the editor has closed. The child holds none of this
// process's descriptors but its end of a pipe, and sends each answer
// through it as it comes; a child that is stuck lingers on its own and
// holds nothing of the editor's.
//
// A detached thread here reads the pipe into the slots below, which the
// window's thread reads without waiting longer than it chooses. That thread
// only ever waits on the pipe (which a signal ends) and shares nothing but
// this with the window's thread.
struct TLookups {
  std::mutex lock;
  std::condition_variable answered;
  std::vector<std::optional<TFound>> results;
  size_t pending = 0;

  // Waits until every look-up has answered or until `until`.
  void Wait(std::chrono::steady_clock::time_point until) {
    std::unique_lock<std::mutex> held(lock);
    answered.wait_until(held, until, [&] { return pending == 0; });
  }
};

// An answer on the pipe: its look-up's index, the number of texts, then
// each text as its length and bytes (the folder, then each prefix's drive
// and name).
void PutWord(String& out, uint32_t n) { out.append(reinterpret_cast<const char*>(&n), sizeof n); }

String EncodeAnswer(uint32_t index, const TFound& found) {
  String body;
  PutWord(body, index);
  PutWord(body, static_cast<uint32_t>(1 + 2 * found.prefixes.size()));
  auto text = [&](const String& t) {
    PutWord(body, static_cast<uint32_t>(t.size()));
    body += t;
  };
  text(found.dir);
  for (const TWinePrefix& p : found.prefixes) {
    text(p.Drive);
    text(p.Name);
  }
  String out;
  PutWord(out, static_cast<uint32_t>(body.size()));
  return out + body;
}

bool DecodeAnswer(std::string_view in, uint32_t& index, TFound& found) {
  auto word = [&](uint32_t& n) {
    if (in.size() < sizeof n) return false;
    std::memcpy(&n, in.data(), sizeof n);
    in.remove_prefix(sizeof n);
    return true;
  };
  uint32_t count = 0;
  if (!word(index) || !word(count) || count % 2 != 1) return false;
  std::vector<String> texts;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t len = 0;
    if (!word(len) || len > in.size()) return false;
    texts.emplace_back(in.substr(0, len));
    in.remove_prefix(len);
  }
  found.dir = texts[0];
  for (size_t i = 1; i + 1 < texts.size(); i += 2) found.prefixes.push_back({texts[i], texts[i + 1]});
  return in.empty();
}

bool WriteAll(int fd, const String& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The child: every look-up at once, each answer sent as it comes; ends when
// all have answered (never returns).
[[noreturn]] void RunLookups(int out, std::vector<std::function<TFound()>>& jobs) {
  std::mutex writing;
  std::vector<std::thread> threads;
  for (size_t i = 0; i < jobs.size(); ++i) {
    try {
      threads.emplace_back([&, i] {
        TFound found;
        try {
          found = jobs[i]();
        } catch (...) {
          // Out of memory: this place is not found.
        }
        const std::lock_guard<std::mutex> held(writing);
        WriteAll(out, EncodeAnswer(static_cast<uint32_t>(i), found));
      });
    } catch (...) {
      // No thread to be had: the place goes unanswered.
    }
  }
  for (std::thread& t : threads) t.join();
  ::_exit(0);
}

std::shared_ptr<TLookups> StartLookups(std::vector<std::function<TFound()>> jobs) {
  auto lookups = std::make_shared<TLookups>();
  lookups->results.resize(jobs.size());
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return lookups;  // nothing is looked up: nothing is listed
  const pid_t child = ::fork();
  if (child == 0) {
    // Only the pipe's end, as descriptor 3: nothing of the editor's (its
    // lock, its windows' connection) stays open while a look-up hangs.
    if (pipeFds[1] != 3 && ::dup2(pipeFds[1], 3) != 3) ::_exit(1);
    if (::syscall(SYS_close_range, 4u, ~0u, 0u) != 0) {
      // A kernel without close_range: each descriptor the limit allows.
      const long most = ::sysconf(_SC_OPEN_MAX);
      for (int fd = 4; fd < (most > 0 && most < 65536 ? most : 65536); ++fd) ::close(fd);
    }
    ::close(0);
    ::close(1);
    ::close(2);
    RunLookups(3, jobs);
  }
  ::close(pipeFds[1]);
  if (child < 0) {
    ::close(pipeFds[0]);
    return lookups;
  }
  lookups->pending = jobs.size();
  try {
    std::thread([lookups, in = pipeFds[0], child] {
      String buffer;
      char chunk[4096];
      for (;;) {
        const ssize_t n = ::read(in, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        buffer.append(chunk, static_cast<size_t>(n));
        uint32_t size = 0;
        while (buffer.size() >= sizeof size && (std::memcpy(&size, buffer.data(), sizeof size), true) &&
               buffer.size() - sizeof size >= size) {
          uint32_t index = 0;
          TFound found;
          const bool read = DecodeAnswer(std::string_view(buffer).substr(sizeof size, size), index, found);
          buffer.erase(0, sizeof size + size);
          const std::lock_guard<std::mutex> held(lookups->lock);
          if (read && index < lookups->results.size() && !lookups->results[index]) {
            lookups->results[index] = std::move(found);
            --lookups->pending;
          }
          lookups->answered.notify_all();
        }
      }
      ::close(in);
      // The child has ended: what it has not answered never will be.
      ::waitpid(child, nullptr, 0);
      const std::lock_guard<std::mutex> held(lookups->lock);
      for (auto& result : lookups->results)
        if (!result) result = TFound{};
      lookups->pending = 0;
      lookups->answered.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    // No thread to read the answers: nothing is listed.
    ::close(pipeFds[0]);
    lookups->pending = 0;
  }
  return lookups;
}

// Qt's own dialog keeps its state (the folder it saw last, its side-panel
// places, its history) in QtProject.conf, shared by every Qt program, and
// acts on it while it is built: it stats those places on the window's
// thread. So it is built, and destroyed (when it writes that state), with
// Qt's settings moved to an empty folder of its own: it starts from its
// defaults, and this program writes nothing into the shared file (where it
// would leave its prefixes in every other program's dialog). The places
// stored there are read beforehand and looked up like the others.
class TQtDialogState {
 public:
  TQtDialogState() {
    QSettings shared(QSettings::UserScope, QStringLiteral("QtProject"));
    shared.beginGroup(QStringLiteral("FileDialog"));
    const QStringList urls = shared.value(QStringLiteral("shortcuts")).toStringList();
    for (const QString& text : urls) {
      const QUrl url(text);
      if (url.isLocalFile() && !url.toLocalFile().isEmpty() && FShortcuts.size() < 16) FShortcuts << url;
    }
  }
  ~TQtDialogState() { Restore(); }
  TQtDialogState(const TQtDialogState&) = delete;
  TQtDialogState& operator=(const TQtDialogState&) = delete;

  // The side-panel places Qt's dialogs stored (local folders only).
  const QList<QUrl>& Shortcuts() const { return FShortcuts; }

  void Hide() {
    if (!FEmpty.isValid()) return;
    for (auto format : {QSettings::NativeFormat, QSettings::IniFormat})
      QSettings::setPath(format, QSettings::UserScope, FEmpty.path());
  }
  void Restore() {
    const QString real = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    for (auto format : {QSettings::NativeFormat, QSettings::IniFormat})
      QSettings::setPath(format, QSettings::UserScope, real);
  }

 private:
  QList<QUrl> FShortcuts;
  QTemporaryDir FEmpty;
};

// The names of the prefixes in the dialog's side panel, on the screen and
// on the accessibility bus (both read the item's text). Qt's side panel
// names each place after its folder, and names it again whenever its file
// system model learns more of that folder: each time, the name is put back.
class TSidePanelNames : public QObject {
 public:
  TSidePanelNames(QFileDialog& dialog) : QObject(&dialog) {
    if (auto* view = dialog.findChild<QListView*>(QStringLiteral("sidebar"))) FModel = view->model();
    if (!FModel) return;
    connect(FModel, &QAbstractItemModel::dataChanged, this, [this] { Apply(); });
    connect(FModel, &QAbstractItemModel::rowsInserted, this, [this] { Apply(); });
    connect(FModel, &QAbstractItemModel::modelReset, this, [this] { Apply(); });
  }
  void Set(QHash<QUrl, QString> names) {
    FNames = std::move(names);
    Apply();
  }

 private:
  void Apply() {
    if (FApplying || !FModel) return;
    FApplying = true;
    for (int row = 0; row < FModel->rowCount(); ++row) {
      const QModelIndex index = FModel->index(row, 0);
      // The place's URL, in the role Qt's side panel keeps it under.
      const auto found = FNames.constFind(index.data(Qt::UserRole + 1).toUrl());
      if (found == FNames.constEnd()) continue;
      if (index.data(Qt::DisplayRole).toString() != *found) FModel->setData(index, *found, Qt::DisplayRole);
    }
    FApplying = false;
  }

  QAbstractItemModel* FModel = nullptr;
  QHash<QUrl, QString> FNames;
  bool FApplying = false;
};

// The dialog's places as they come in: which look-up is which, what has
// been taken from them, and the side panel they make.
class TDialogPlaces {
 public:
  TDialogPlaces(std::shared_ptr<TLookups> lookups, QList<QUrl> shortcuts, String home)
      : FLookups(std::move(lookups)), FShortcuts(std::move(shortcuts)), FHome(std::move(home)) {}

  // Indexes of the look-ups: the start folder, the current folder, then
  // one per stored shortcut, then one per known place of prefixes.
  static constexpr size_t kStart = 0, kCurrent = 1, kShortcuts = 2;

  // Takes what has answered; true when something new came in.
  bool Take() {
    const std::lock_guard<std::mutex> held(FLookups->lock);
    bool changed = false;
    if (FTaken.size() < FLookups->results.size()) FTaken.resize(FLookups->results.size());
    for (size_t i = 0; i < FLookups->results.size(); ++i) {
      if (FTaken[i] || !FLookups->results[i]) continue;
      FTaken[i] = true;
      changed = true;
      const TFound& found = *FLookups->results[i];
      if (i == kStart) {
        FStart = found.dir;
      } else if (i == kCurrent) {
        FCurrent = found.dir;
      } else if (i < kShortcuts + static_cast<size_t>(FShortcuts.size())) {
        if (!found.dir.empty()) FGoodShortcuts.insert(i - kShortcuts);
      } else {
        FPrefixes.resize(std::max(FPrefixes.size(), i + 1));
        FPrefixes[i] = found.prefixes;
      }
    }
    // Under the same lock: nothing more can come once none is pending.
    FComplete = FLookups->pending == 0;
    return changed;
  }
  void Wait(std::chrono::steady_clock::time_point until) { FLookups->Wait(until); }
  // Every look-up has answered and been taken.
  bool Complete() const { return FComplete; }

  String Start() const { return FStart; }
  String Current() const { return FCurrent; }

  // Qt's own places, then the stored ones that answered, then the prefixes.
  QList<QUrl> SidePanel(const QList<QUrl>& own, QHash<QUrl, QString>& names) const {
    QList<QUrl> side = own;
    for (size_t i : FGoodShortcuts)
      if (!side.contains(FShortcuts[static_cast<qsizetype>(i)])) side << FShortcuts[static_cast<qsizetype>(i)];
    for (const TWinePrefix& p : MergePrefixes(FPrefixes, FHome)) {
      const QUrl url = QUrl::fromLocalFile(QFile::decodeName(p.Drive.c_str()));
      side.removeAll(url);
      side << url;
      names.insert(url, QString::fromUtf8(p.Name.data(), static_cast<qsizetype>(p.Name.size())));
    }
    return side;
  }

 private:
  std::shared_ptr<TLookups> FLookups;
  QList<QUrl> FShortcuts;
  String FHome;
  std::vector<bool> FTaken;
  String FStart, FCurrent;
  std::set<size_t> FGoodShortcuts;
  std::vector<std::vector<TWinePrefix>> FPrefixes;
  bool FComplete = false;
};

String CurrentFolder() {
  char buf[4096];
  return ::getcwd(buf, sizeof buf) ? String(buf) : String();
}

}  // namespace

bool TOpenDialog::Execute() {
  Application->CountDialog();
  if (OpenDialogFunction) return OpenDialogFunction(*this);
  const auto opened = std::chrono::steady_clock::now();
  const char* homeVar = std::getenv("HOME");
  const String home = homeVar && homeVar[0] == '/' ? homeVar : "";
  TQtDialogState qtState;

  // The look-ups, in TDialogPlaces' order; what they need from the
  // environment is read here, on the window's thread.
  std::vector<std::function<TFound()>> jobs;
  const String initial = InitialDir, memory = InitialDir.empty() ? RememberedDirFile() : String();
  jobs.emplace_back([initial, memory] { return TFound{initial.empty() ? ReadRememberedDir(memory) : initial, {}}; });
  jobs.emplace_back([current = CurrentFolder()] { return TFound{IsDir(current) ? current : String(), {}}; });
  for (const QUrl& url : qtState.Shortcuts())
    jobs.emplace_back([dir = String(QFile::encodeName(url.toLocalFile()).toStdString())] {
      return TFound{IsDir(dir) ? dir : String(), {}};
    });
  for (const TPrefixPlace& source : PrefixSources(home, std::getenv("WINEPREFIX")))
    jobs.emplace_back([source, home] { return TFound{{}, FindPrefixes(source, home)}; });
  TDialogPlaces places(StartLookups(std::move(jobs)), qtState.Shortcuts(), home);
  places.Wait(opened + std::chrono::milliseconds(DialogFirstWaitMs));
  places.Take();
  // The usual start folder, where the one asked for has not answered (or
  // is no folder): the current folder, else the home.
  const String fallback = places.Current().empty() ? home : places.Current();
  const String start = places.Start().empty() ? fallback : places.Start();

  qtState.Hide();
  // Built, shown and destroyed with Qt's settings moved aside (see
  // TQtDialogState); Qt may also build its widgets at setOption below.
  auto destroy = [&qtState](QFileDialog* d) {
    qtState.Hide();
    delete d;
    qtState.Restore();
  };
  std::unique_ptr<TFileDialog, decltype(destroy)> dlg(
      new TFileDialog(DialogParent(), QString::fromStdString(Title), QFile::decodeName(start.c_str())), destroy);
  // The file type box shows each filter's description alone.
  dlg->setOption(QFileDialog::HideNameFilterDetails);
  // The saves of a game run under Wine or Proton lie inside a prefix.
  const QList<QUrl> own = dlg->sidebarUrls();
  places.Take();  // what answered while the dialog was built
  auto* names = new TSidePanelNames(*dlg);
  auto showPlaces = [&, names] {
    QHash<QUrl, QString> named;
    const QList<QUrl> side = places.SidePanel(own, named);
    if (side != dlg->sidebarUrls()) dlg->setSidebarUrls(side);
    // The side panel as wide as its longest name, up to two fifths of the
    // dialog: a name cut short tells nothing apart.
    auto* panel = dlg->findChild<QListView*>(QStringLiteral("sidebar"));
    auto* splitter = dlg->findChild<QSplitter*>(QStringLiteral("splitter"));
    if (panel && splitter && splitter->count() == 2) {
      int wanted = 0;
      for (const QString& name : std::as_const(named))
        wanted = std::max(wanted, panel->fontMetrics().horizontalAdvance(name));
      wanted += panel->iconSize().width() + 4 * panel->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) +
                panel->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 24;
      QList<int> sizes = splitter->sizes();
      const int total = sizes[0] + sizes[1];
      const int width = std::min(wanted, std::max(dlg->width(), total) * 2 / 5);
      if (sizes[0] < width) splitter->setSizes({width, std::max(0, total - width)});
    }
    names->Set(std::move(named));
  };
  showPlaces();
  // What answers later, up to DialogPlaceWaitMs after the start, is added
  // then; the start folder too, unless the user has moved on.
  if (!places.Complete()) {
    auto* poll = new QTimer(dlg.get());
    poll->setInterval(50);
    QObject::connect(poll, &QTimer::timeout, dlg.get(), [&, poll] {
      if (std::chrono::steady_clock::now() >= opened + std::chrono::milliseconds(DialogPlaceWaitMs)) {
        poll->stop();
        return;
      }
      if (!places.Take()) return;
      const auto* name = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (start == fallback && !places.Start().empty() && places.Start() != fallback &&
          dlg->directory().absolutePath() == QDir(QFile::decodeName(fallback.c_str())).absolutePath() &&
          (!name || name->text().isEmpty())) {
        dlg->setDirectory(QFile::decodeName(places.Start().c_str()));
        dlg->Refresh();
      }
      showPlaces();
      if (places.Complete()) poll->stop();
    });
    poll->start();
  }
  dlg->setFileMode(QFileDialog::ExistingFile);
  dlg->setAcceptMode(QFileDialog::AcceptOpen);
  QStringList filters = QtFilters(Filter);
  if (!filters.isEmpty()) {
    dlg->setNameFilters(filters);
    int i = FilterIndex - 1;
    if (i >= 0 && i < filters.size()) dlg->selectNameFilter(filters[i]);
  }
  if (!FileName.empty()) dlg->selectFile(QString::fromStdString(FileName));
  if (dlg->exec() != QDialog::Accepted) return false;
  if (!dlg->Result().empty()) {
    FileName = dlg->Result();
  } else {
    if (dlg->selectedFiles().isEmpty()) return false;
    FileName = FileSystemPath(QFileInfo(dlg->selectedFiles().first()).absoluteFilePath());
  }
  RememberDir(FileName.rfind('/') == 0 ? String("/") : FileName.substr(0, FileName.rfind('/')));
  return true;
}

void RegisterStandardDialogs() {
  RegisterControlClass("TOpenDialog", [](TComponent* owner, QWidget*, const TLayoutControl& d) {
    auto* dlg = new TOpenDialog(owner);
    dlg->Filter = d.Text;
    return TLayoutItem{nullptr, dlg, nullptr};
  });
}
