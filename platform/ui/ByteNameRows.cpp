#include "ByteNameRows.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QAbstractFileIconProvider>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QLocale>
#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "Identity.h"

bool IsSaveName(const QString& name) {
  const TProgramIdentity& identity = ProgramIdentity();
  const QLatin1String prefix(identity.FilePrefix.data(), static_cast<qsizetype>(identity.FilePrefix.size()));
  const QLatin1String suffix(identity.FileSuffix.data(), static_cast<qsizetype>(identity.FileSuffix.size()));
  return name.size() >= prefix.size() + suffix.size() && name.startsWith(prefix, Qt::CaseInsensitive) &&
         name.endsWith(suffix, Qt::CaseInsensitive);
}

QVariant TByteNameRows::data(const QModelIndex& at, int role) const {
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

void TByteNameRows::Show(const QModelIndex& sourceFolder, std::vector<Entry> entries) {
  FHeld = std::move(entries);
  if (sourceFolder != FFolder) {
    if (!FEntries.empty()) {
      const int n = SourceRows();
      beginRemoveRows(mapFromSource(FFolder), n, n + static_cast<int>(FEntries.size()) - 1);
      FEntries.clear();
      endRemoveRows();
    }
    FFolder = sourceFolder;
  }
  ShowFiltered();
}

void TByteNameRows::SetNameFilters(const QStringList& patterns) {
  FMasks.clear();
  for (const QString& p : patterns)
    FMasks << QRegularExpression(QRegularExpression::wildcardToRegularExpression(p),
                                 QRegularExpression::CaseInsensitiveOption);
  ShowFiltered();
}

void TByteNameRows::ShowFiltered() {
  std::vector<Entry> shown;
  for (const Entry& e : FHeld)
    if (FMasks.isEmpty() || std::any_of(FMasks.begin(), FMasks.end(),
                                        [&](const QRegularExpression& m) { return m.match(e.shown).hasMatch(); }))
      shown.push_back(e);
  const auto same = [](const Entry& a, const Entry& b) { return a.path == b.path; };
  const QModelIndex folder = mapFromSource(FFolder);
  if (std::equal(shown.begin(), shown.end(), FEntries.begin(), FEntries.end(), same)) {
    if (FEntries.empty()) return;
    // The same rows, with the sizes and times answered last.
    FEntries = std::move(shown);
    const int n = SourceRows();
    emit dataChanged(index(n, 0, folder),
                     index(n + static_cast<int>(FEntries.size()) - 1, columnCount(folder) - 1, folder));
    return;
  }
  if (!FEntries.empty()) {
    const int n = SourceRows();
    beginRemoveRows(folder, n, n + static_cast<int>(FEntries.size()) - 1);
    FEntries.clear();
    endRemoveRows();
  }
  if (!FFolder.isValid() || shown.empty()) return;
  const int n = SourceRows();
  beginInsertRows(folder, n, n + static_cast<int>(shown.size()) - 1);
  FEntries = std::move(shown);
  endInsertRows();
}

namespace {

// Renames from to to in the folder dir, refusing a name that exists (of any
// kind), as Qt's own rename does.
bool RenameNoReplace(int dir, const String& from, const String& to) {
  if (::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // Some network file systems know no RENAME_NOREPLACE: looked at first,
  // as Qt does there.
  if (errno != EINVAL) return false;
  struct stat st {};
  if (::fstatat(dir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return false;
  return ::renameat(dir, from.c_str(), dir, to.c_str()) == 0;
}

}  // namespace

QModelIndex TByteNameRows::MakeFolder(const QModelIndex& sourceFolder, const QString& base) {
  auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
  if (!files || !sourceFolder.isValid()) return {};
  const QString path = files->filePath(sourceFolder);
  // Made and renamed relative to the folder opened once: both reach the
  // same folder, whatever its path leads to meanwhile.
  Fd in(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (in.fd < 0) return {};
  QString name = base;
  for (qlonglong n = 2; ::mkdirat(in.fd, QFile::encodeName(name).constData(), 0777) != 0; ++n) {
    if (errno != EEXIST) return {};
    name = base + QString::number(n);
  }
  // Qt's model takes the folder in at once when asked for it by its path.
  const QModelIndex made = files->index(QDir(path).filePath(name));
  if (!made.isValid()) return {};
  FMade = made;
  FMadeIn = std::move(in);
  FMadeName = QFile::encodeName(name).toStdString();
  return mapFromSource(made);
}

void TByteNameRows::ForgetFolderMade() {
  FMade = QPersistentModelIndex();
  FMadeIn = Fd(-1);
  FMadeName.clear();
}

bool TByteNameRows::setData(const QModelIndex& at, const QVariant& value, int role) {
  if (!IsFolderMade(at) || role != Qt::EditRole) return QIdentityProxyModel::setData(at, value, role);
  const QString name = value.toString();
  const String bytes = QFile::encodeName(name).toStdString();
  if (bytes == FMadeName) return true;
  if (name.isEmpty() || name.contains(QLatin1Char('/')) || !RenameNoReplace(FMadeIn.fd, FMadeName, bytes)) return false;
  auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
  // Qt's model learns of the new name when asked for it; the old one goes
  // once its watch of the folder sees the change.
  const QModelIndex renamed =
      files ? files->index(QDir(files->filePath(FMade.parent())).filePath(name)) : QModelIndex();
  FMadeName = bytes;
  if (!renamed.isValid()) return true;
  const QPersistentModelIndex from(mapFromSource(FMade)), to(mapFromSource(renamed));
  FMade = renamed;
  // The row's persistent indexes (the views' selection and current row
  // among them) go over to the new name, as they stay on a row Qt's own
  // model renames: once the view has closed the editor, which it keeps by
  // the row's index, and before the watch's change, which comes later
  // through the same queue.
  QMetaObject::invokeMethod(
      this,
      [this, from, to] {
        if (!from.isValid() || !to.isValid()) return;
        emit layoutAboutToBeChanged();
        for (int column = 0; column < columnCount(from.parent()); ++column)
          changePersistentIndex(index(from.row(), column, from.parent()), index(to.row(), column, to.parent()));
        emit layoutChanged();
      },
      Qt::QueuedConnection);
  return true;
}
