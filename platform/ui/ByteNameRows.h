// The open dialog's list with a row of its own for each file whose name is
// not UTF-8 (ours): Qt's file model leaves such a file out.
#pragma once

#include <QDateTime>
#include <QIdentityProxyModel>
#include <QPersistentModelIndex>
#include <QRegularExpression>
#include <vector>

#include "FileDescriptor.h"
#include "System.h"

// Qt's file model leaves out a file whose name is not UTF-8 (it looks its
// decoded name up, which names nothing), and keeps one row for names that
// show alike. This proxy over it adds a row of its own for each such file
// of the folder the dialog shows (matching the dialog's name filter), held
// by its bytes, after the model's rows; every other row is the model's own,
// the one folder the dialog has just made editable among them.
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

  // Holds the entries of folder (source index sourceFolder), replacing those
  // held before, and shows those the name filters let through.
  void Show(const QModelIndex& sourceFolder, std::vector<Entry> entries);
  // The dialog's name filter (wildcards, in either case; none lets every
  // entry through), applied at once to the entries held and to those a
  // later Show gives: the one place the rows shown are chosen.
  void SetNameFilters(const QStringList& patterns);

  // Makes a folder in sourceFolder, a folder known to answer (it is reached
  // on the window's thread), named base, else base2, base3... as Qt's dialog
  // names a new one, and gives its row (invalid when none could be made).
  // That row alone is editable: a name given to it renames the folder, in
  // the very folder it was made in, unless the name is empty, holds a
  // slash or names an entry that exists (as Qt's model refuses them); the
  // row, its selection and its editor go over to the folder's new name.
  // Every other row stays Qt's model's, which is read-only.
  QModelIndex MakeFolder(const QModelIndex& sourceFolder, const QString& base);
  // The folder made is no longer one to rename (the dialog has moved on).
  void ForgetFolderMade();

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
    if (IsFolderMade(at)) return QIdentityProxyModel::flags(at) | Qt::ItemIsEditable;
    return QIdentityProxyModel::flags(at);
  }
  bool setData(const QModelIndex& at, const QVariant& value, int role) override;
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
  QVariant data(const QModelIndex& at, int role) const override;

 private:
  bool IsEntry(const QModelIndex& at) const {
    return at.isValid() && at.model() == this && at.internalPointer() == &FTag;
  }
  bool IsFolder(const QModelIndex& parent) const {
    return FFolder.isValid() && parent.isValid() && !IsEntry(parent) && mapToSource(parent) == FFolder;
  }
  int SourceRows() const { return sourceModel() ? sourceModel()->rowCount(FFolder) : 0; }
  bool IsFolderMade(const QModelIndex& at) const {
    return FMade.isValid() && at.column() == 0 && !IsEntry(at) && mapToSource(at) == FMade;
  }
  void ShowFiltered();

  QPersistentModelIndex FFolder;
  std::vector<Entry> FHeld;     // the folder's, whatever the filter
  std::vector<Entry> FEntries;  // those shown
  QList<QRegularExpression> FMasks;
  QPersistentModelIndex FMade;  // the folder made (a source index)
  Fd FMadeIn{-1};               // the folder it was made in
  String FMadeName;             // its name now, as bytes
  char FTag = 0;                // marks this proxy's own rows
};

// Whether a name is one of the program's own files, as its identity
// describes them (Identity.h: the start and end of the name, either case);
// the type column shows the identity's description for them.
bool IsSaveName(const QString& name);
