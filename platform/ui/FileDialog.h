// Qt's own file dialog as the open dialog shows it (ours): every file of the
// folder listed whatever bytes its name holds, a row chosen giving exactly
// its file. Used by TOpenDialog (Dialogs.h).
#pragma once

#include <QFileDialog>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "System.h"

class QAbstractItemView;
class QLineEdit;
class QListView;
class QPushButton;
class QSplitter;
class TByteNameRows;
class TDialogNavigation;
class TLookupHelper;

// The chosen path as the bytes the file system holds. The dialog lists names
// decoded with Qt's file-name codec, which cannot give back bytes that are
// not UTF-8: a part of the path that holds U+FFFD is looked up among its
// folder's entries that show as it does, and taken when exactly one does
// (else the encoded form stands, and names nothing, or the file of exactly
// those bytes). Where two or more entries show as such a part, *ambiguous
// (when given) is set: the text names none of them for sure. (A part
// without U+FFFD is valid UTF-8, which only one name shows as.)
String FileSystemPath(const QString& path, bool* ambiguous = nullptr);

// Over TByteNameRows: a row chosen opens exactly its file, whatever bytes
// its name holds; a name typed that shows as two or more files opens none
// and says so; one typed that Qt cannot find by its text but that names a
// file by its bytes is taken. The rows of names that are not UTF-8 are read
// by the look-up helper (LookupHelper.h), never on the window's thread.
class TFileDialog : public QFileDialog {
 public:
  TFileDialog(QWidget* parent, const QString& caption, const QString& folder);
  ~TFileDialog() override;

  // The file chosen, as bytes, when accept() found it itself (else empty:
  // Qt's selectedFiles() holds it).
  const String& Result() const { return FResult; }

  // Lists the shown folder's own rows anew.
  void Refresh();

  // In folder and below it, names matching one of patterns are listed too,
  // whatever the name filter chosen.
  void AlsoList(const QString& folder, const QStringList& patterns);

  // Qt's widgets, found by their kind and what they show.
  QLineEdit* NameEdit() const;
  QListView* SidePanel() const;
  QSplitter* Splitter() const;

  // A name typed is looked up by the helper, and the dialog acts on its
  // answer: a file is taken, a folder entered, anything else (or no answer
  // within a second) is said not found.
  void accept() override;

  // Ends the dialog with destroy, unless a listing of a folder it showed
  // has not answered yet: Qt's file-information thread may then be stuck
  // in that folder, and destroying the dialog waits for that thread. The
  // dialog is then hidden and kept, and destroyed once every listing has
  // answered (never, for a share that never does).
  void Dispose(const std::function<void(TFileDialog*)>& destroy);

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::vector<QAbstractItemView*> Views() const;
  QPushButton* OpenButton() const;
  bool Listed() const;
  // Makes a new folder in the one shown, its name edited (the new-folder
  // button and the list's menu item): only once the helper has listed the
  // shown folder, which then answers.
  void MakeFolder();
  void ApplyNameFilters();
  void ListingAnswered();
  void Resolved(const QString& text, const QString& typed, const std::vector<String>& answer);
  QStringList Patterns() const;
  void Chosen(QAbstractItemView* view);

  TByteNameRows* FRows;
  std::map<String, std::unique_ptr<TLookupHelper>> FListings;  // by folder, while they read
  std::set<String> FAnswered;                                  // the folders whose listing has answered
  TLookupHelper* FResolving = nullptr;                         // the typed name's look-up
  std::unique_ptr<TDialogNavigation> FNavigation;              // entering folders once listed
  std::function<void()> FDispose;                              // once kept
  String FChosen;                                              // the row chosen, as bytes ("" when the name was typed)
  QString FChosenShown;
  String FResult;
  QString FAlsoFolder;
  QStringList FAlsoPatterns;
};

// The dialogs Dispose has kept: a thread of the process may be stuck in
// the kernel on a share that does not answer.
int KeptFileDialogs();
