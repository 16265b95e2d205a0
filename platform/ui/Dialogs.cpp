#include "Dialogs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractFileIconProvider>
#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QUrl>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "Exceptions.h"
#include "FileDescriptor.h"
#include "Files.h"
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
  // texts have only under the dialog's name) and a save of the game what it
  // is, installed or not (until the package declares the save's type the
  // desktop takes KAV01.SAV for another program's "*.sav"); the date column
  // reads in the program's locale (Japanese). The rest is the model's.
  QVariant data(const QModelIndex& at, int role) const override {
    const Entry* e = EntryAt(at);
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (!IsEntry(at)) {
      if (files && role == Qt::DisplayRole && (at.column() == TypeColumn || at.column() == DateColumn)) {
        const QModelIndex source = mapToSource(at);
        if (at.column() == DateColumn) return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
        if (files->isDir(source)) return QCoreApplication::translate("QFileDialog", "Folder");
        if (IsSaveName(files->fileName(source.siblingAtColumn(0)))) return QString::fromUtf8(SaveFileType);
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
        if (role == Qt::DisplayRole && IsSaveName(e->shown)) return QString::fromUtf8(SaveFileType);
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
  return name.size() >= 7 && name.startsWith(QLatin1String("kav"), Qt::CaseInsensitive) &&
         name.endsWith(QLatin1String(".sav"), Qt::CaseInsensitive);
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

}  // namespace

String RememberedDirFile() {
  const String store = RegistryFileName(HKEY_LOCAL_MACHINE);
  if (store.empty()) return {};
  return store.substr(0, store.rfind('/') + 1) + "OpenDialog.dir";
}

String RememberedDir() {
  const String file = RememberedDirFile();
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

void RememberDir(const String& dir) {
  const String file = RememberedDirFile();
  if (file.empty() || dir.empty() || dir[0] != '/' || dir.find('\n') != String::npos) return;
  const String folder = file.substr(0, file.rfind('/'));
  ::mkdir(folder.c_str(), 0700);  // the program's own folder; its store makes it too
  const String text = dir + "\n";
  try {
    ReplaceFileContent(file, text.data(), static_cast<int64_t>(text.size()));
  } catch (const Exception&) {
    // Only a convenience: the next dialog starts in the current folder.
  }
}

String TOpenDialog::StartDir() const { return InitialDir.empty() ? RememberedDir() : InitialDir; }

std::vector<String> WinePrefixDrives(const String& home) {
  std::set<String> found;
  auto take = [&](const String& prefix) {
    if (found.size() < MaxPrefixDrives && IsDir(prefix + "/drive_c")) found.insert(prefix + "/drive_c");
  };
  // Each entry of a folder of prefixes, one level down (sorted, so that a
  // cut at MaxPrefixDrives is the same every time).
  auto each = [&](const String& folder, const String& below) {
    if (!IsDir(folder)) return;
    QStringList names =
        QDir(QFile::decodeName(folder.c_str())).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) take(folder + "/" + QFile::encodeName(name).toStdString() + below);
  };
  if (const char* wine = std::getenv("WINEPREFIX"); wine && wine[0] == '/') take(wine);
  if (home.empty() || home[0] != '/') return {found.begin(), found.end()};
  take(home + "/.wine");
  for (const char* steam :
       {"/.steam/steam", "/.local/share/Steam", "/.var/app/com.valvesoftware.Steam/.local/share/Steam"})
    each(home + steam + "/steamapps/compatdata", "/pfx");
  each(home + "/Games", "");
  each(home + "/.local/share/bottles/bottles", "");
  each(home + "/.var/app/com.usebottles.bottles/data/bottles/bottles", "");
  return {found.begin(), found.end()};
}

bool TOpenDialog::Execute() {
  Application->CountDialog();
  if (OpenDialogFunction) return OpenDialogFunction(*this);
  const String start = StartDir();
  TFileDialog dlg(DialogParent(), QString::fromStdString(Title), QFile::decodeName(start.c_str()));
  // The file type box shows each filter's description alone.
  dlg.setOption(QFileDialog::HideNameFilterDetails);
  // The saves of a game run under Wine or Proton lie inside a prefix.
  const char* home = std::getenv("HOME");
  QList<QUrl> side = dlg.sidebarUrls();
  for (const String& drive : WinePrefixDrives(home ? home : ""))
    side << QUrl::fromLocalFile(QFile::decodeName(drive.c_str()));
  dlg.setSidebarUrls(side);
  dlg.setFileMode(QFileDialog::ExistingFile);
  dlg.setAcceptMode(QFileDialog::AcceptOpen);
  QStringList filters = QtFilters(Filter);
  if (!filters.isEmpty()) {
    dlg.setNameFilters(filters);
    int i = FilterIndex - 1;
    if (i >= 0 && i < filters.size()) dlg.selectNameFilter(filters[i]);
  }
  if (!FileName.empty()) dlg.selectFile(QString::fromStdString(FileName));
  if (dlg.exec() != QDialog::Accepted) return false;
  if (!dlg.Result().empty()) {
    FileName = dlg.Result();
  } else {
    if (dlg.selectedFiles().isEmpty()) return false;
    FileName = FileSystemPath(QFileInfo(dlg.selectedFiles().first()).absoluteFilePath());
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
