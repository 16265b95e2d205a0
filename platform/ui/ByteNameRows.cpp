#include "ByteNameRows.h"

#include <QAbstractFileIconProvider>
#include <QCoreApplication>
#include <QFile>
#include <QFileSystemModel>
#include <QLocale>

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
