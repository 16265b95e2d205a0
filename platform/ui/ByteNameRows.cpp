#include "ByteNameRows.h"

#include <QAbstractFileIconProvider>
#include <QCoreApplication>
#include <QFile>
#include <QFileSystemModel>
#include <QLocale>
#include <algorithm>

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
