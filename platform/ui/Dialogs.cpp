#include "Dialogs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QUrl>
#include <algorithm>
#include <cstdlib>
#include <set>

#include "Exceptions.h"
#include "FileDescriptor.h"
#include "Files.h"
#include "Registry.h"

#include "Forms.h"
#include "Layout.h"

TOpenDialogFunction OpenDialogFunction = nullptr;

namespace {

// The chosen path as the bytes the file system holds. The dialog lists names
// decoded with Qt's file-name codec, which cannot give back bytes that are
// not UTF-8: a part of the path that does not encode back to an entry is
// looked up among its folder's entries, and taken when exactly one of them
// shows as it does (else the encoded form stands, and names nothing).
String FileSystemPath(const QString& path) {
  const QStringList parts = path.split(QLatin1Char('/'));
  String out;
  for (qsizetype i = 0; i < parts.size(); ++i) {
    const String folder = i == 0 ? String() : out;
    if (i > 0) out += '/';
    String part = QFile::encodeName(parts[i]).toStdString();
    struct stat st {};
    if (!part.empty() && ::lstat((out + part).c_str(), &st) != 0) {
      if (DIR* d = ::opendir(folder.empty() ? (i == 0 ? "." : "/") : folder.c_str())) {
        int found = 0;
        String match;
        while (const struct dirent* e = ::readdir(d))
          if (QFile::decodeName(e->d_name) == parts[i] && ++found == 1) match = e->d_name;
        ::closedir(d);
        if (found == 1) part = match;
      }
    }
    out += part;
  }
  return out;
}

// Qt's dialog looks a chosen name up as text, and a file whose name is not
// UTF-8 is "not found" that way; one that exists by its bytes is taken.
class TFileDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;
  void accept() override {
    const QStringList chosen = selectedFiles();
    struct stat st {};
    if (chosen.size() == 1 && !QFileInfo::exists(chosen[0]) &&
        ::stat(FileSystemPath(QFileInfo(chosen[0]).absoluteFilePath()).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      // Past QFileDialog's own check, which is the one that fails here.
      QDialog::accept();  // NOLINT(bugprone-parent-virtual-call)
      return;
    }
    QFileDialog::accept();
  }
};

// What the dialog's list says of each entry, in the program's language:
// the type column calls a folder a folder (Qt's own word for it, which its
// Japanese texts have only under the dialog's name) and a save of the game
// what it is, installed or not (until the package declares the save's type
// the desktop takes KAV01.SAV for another program's "*.sav"); the date
// column reads in the dialog's locale. The rest is the file system model's.
class TSaveListing : public QIdentityProxyModel {
 public:
  TSaveListing(QObject* parent, const QLocale& locale) : QIdentityProxyModel(parent), FLocale(locale) {}

  static constexpr int TypeColumn = 2;
  static constexpr int DateColumn = 3;

  QVariant data(const QModelIndex& index, int role) const override {
    const auto* model = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (model && role == Qt::DisplayRole && (index.column() == TypeColumn || index.column() == DateColumn)) {
      const QModelIndex source = mapToSource(index);
      if (index.column() == DateColumn) return FLocale.toString(model->lastModified(source), QLocale::ShortFormat);
      if (model->isDir(source)) return QCoreApplication::translate("QFileDialog", "Folder");
      if (IsSaveName(model->fileName(source.siblingAtColumn(0)))) return QString::fromUtf8(SaveFileType);
    }
    return QIdentityProxyModel::data(index, role);
  }

 private:
  QLocale FLocale;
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
  dlg.setOption(QFileDialog::DontUseNativeDialog);
  // The file type box shows each filter's description alone.
  dlg.setOption(QFileDialog::HideNameFilterDetails);
  dlg.setProxyModel(new TSaveListing(&dlg, dlg.locale()));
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
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return false;
  FileName = FileSystemPath(QFileInfo(dlg.selectedFiles().first()).absoluteFilePath());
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
