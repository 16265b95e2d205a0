#include "FileDialog.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <algorithm>

#include "ByteNameRows.h"
#include "DialogNavigation.h"
#include "Forms.h"
#include "LookupHelper.h"
#include "QtDialogState.h"

namespace {

// How long a typed name's look-up is waited for.
constexpr int kResolveWaitMs = 1000;

// A name typed in the dialog that shows as two or more files.
constexpr const char* kAmbiguousName = "ﾌｧｲﾙ名 %s に当たるﾌｧｲﾙが複数あるため開けません。一覧から選んでください。";

// Whether a name's bytes come back from its decoded form: false for a name
// that is not UTF-8, which shows with U+FFFD and names no file as text.
bool RoundTrips(const String& name) { return QFile::encodeName(QFile::decodeName(name.c_str())).toStdString() == name; }

// The helper's answer to a "names" request as the proxy's rows, sorted by
// their bytes (the proxy shows those the name filter lets through).
std::vector<TByteNameRows::Entry> NameRows(const std::vector<String>& texts) {
  std::vector<TByteNameRows::Entry> rows;
  for (size_t i = 0; i + 2 < texts.size(); i += 3) {
    const String& path = texts[i];
    const String name = path.substr(path.rfind('/') + 1);
    if (name.empty() || RoundTrips(name)) continue;
    TByteNameRows::Entry entry;
    entry.path = path;
    entry.shown = QFile::decodeName(name.c_str());
    entry.size = std::strtoll(texts[i + 1].c_str(), nullptr, 10);
    entry.modified = QDateTime::fromSecsSinceEpoch(std::strtoll(texts[i + 2].c_str(), nullptr, 10));
    rows.push_back(std::move(entry));
  }
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  return rows;
}

// The details' type and date columns as wide as their texts, the name
// column taking the rest: Qt sizes them for short Latin words, which cut the
// program's type and the Japanese date short.
void FitColumns(QTreeView* details) {
  QHeaderView* header = details ? details->header() : nullptr;
  if (!header || header->count() < 4) return;
  header->setStretchLastSection(false);
  header->setSectionResizeMode(0, QHeaderView::Stretch);
  for (int column = 1; column < 4; ++column) header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
}

}  // namespace

String FileSystemPath(const QString& path, bool* ambiguous) {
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

TFileDialog::TFileDialog(QWidget* parent, const QString& caption, const QString& folder)
    : QFileDialog(parent, caption, folder) {
  setOption(QFileDialog::DontUseNativeDialog);
  FRows = new TByteNameRows;
  setProxyModel(FRows);
  FitColumns(findChild<QTreeView*>(QStringLiteral("treeView")));
  // Writable, the model asks access() of every row it paints, on this
  // thread. Read-only as the model alone (the dialog's own option would
  // also grey its new-folder button).
  if (auto* files = qobject_cast<QFileSystemModel*>(FRows->sourceModel())) files->setReadOnly(true);
  connect(this, &QFileDialog::directoryEntered, this, [this] {
    FRows->ForgetFolderMade();
    Refresh();
  });
  // The rows held are filtered anew, a listing still under way included:
  // its answer is filtered when it comes.
  connect(this, &QFileDialog::filterSelected, this, [this] { ApplyNameFilters(); });
  // Qt's own command makes the folder, and lists it, on this thread in any
  // folder shown, one that does not answer too; and the row it makes is not
  // editable in a read-only model. The button and the list's menu item make
  // it here instead.
  for (QToolButton* button : findChildren<QToolButton*>())
    if (button->toolTip() == QFileDialog::tr("Create New Folder")) {
      QObject::disconnect(button, &QAbstractButton::clicked, this, nullptr);
      connect(button, &QAbstractButton::clicked, this, [this] { MakeFolder(); });
    }
  for (QAction* action : findChildren<QAction*>())
    if (action->text() == QFileDialog::tr("&New Folder")) {
      QObject::disconnect(action, &QAction::triggered, this, nullptr);
      connect(action, &QAction::triggered, this, [this] { MakeFolder(); });
    }
  if (QLineEdit* edit = NameEdit()) {
    // What is typed never reaches Qt's model, which looks each text up on
    // this thread (its completion, its check of the Open button, its
    // selection of the matching row): accept() has the helper resolve it.
    QObject::disconnect(edit, nullptr, this, nullptr);
    edit->setCompleter(nullptr);
    connect(edit, &QLineEdit::textEdited, this, [this] { FChosen.clear(); });
    // Qt's name box keeps Return from the dialog's default button.
    connect(edit, &QLineEdit::returnPressed, this, &TFileDialog::accept);
    connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) {
      // As Qt's rule for a dialog of one existing file reads to the user.
      if (QPushButton* open = OpenButton()) open->setEnabled(!text.isEmpty());
    });
  }
  for (QAbstractItemView* view : Views()) {
    view->viewport()->installEventFilter(this);
    view->installEventFilter(this);
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, view] { Chosen(view); });
  }
  // Entering folders (a row activated, back, forward, up, the look-in list,
  // the side panel) waits for the helper.
  FNavigation = std::make_unique<TDialogNavigation>(this, FRows, Views(), SidePanel());
}

TFileDialog::~TFileDialog() = default;

namespace {
int kept = 0;  // dialogs hidden and not destroyed
}  // namespace

int KeptFileDialogs() { return kept; }

bool TFileDialog::Listed() const {
  return std::all_of(FListings.begin(), FListings.end(), [](const auto& l) { return l.second->Complete(); });
}

void TFileDialog::Dispose(const std::function<void(TFileDialog*)>& destroy) {
  // Not waited for: a folder that answers does so in a moment, and the
  // dialog goes then (ListingAnswered).
  if (Listed()) return destroy(this);
  hide();
  // Not under the editor's window, which would take it along when it goes.
  setParent(nullptr);
  ++kept;
  FDispose = [this] {
    --kept;
    TQtDialogState state;
    state.Hide();
    delete this;
  };
}

void TFileDialog::ListingAnswered() {
  if (!FDispose || !Listed()) return;
  // Not from inside the helper's own answer.
  QTimer::singleShot(0, qApp, [dispose = FDispose] { dispose(); });
  FDispose = nullptr;
}

void TFileDialog::ApplyNameFilters() {
  const QStringList patterns = Patterns();
  // Qt's model holds the chosen filter's masks alone, set anew at each choice.
  auto* files = qobject_cast<QFileSystemModel*>(FRows->sourceModel());
  if (files && !patterns.isEmpty() && files->nameFilters() != patterns) files->setNameFilters(patterns);
  FRows->SetNameFilters(patterns);
}

void TFileDialog::Refresh() {
  auto* files = qobject_cast<QFileSystemModel*>(FRows->sourceModel());
  if (!files) return;
  const QString folder = directory().absolutePath();
  // The folder's index is taken now and kept on this thread: the answer
  // comes here, through the event loop.
  const QPersistentModelIndex index(files->index(folder));
  ApplyNameFilters();
  const String bytes = QFile::encodeName(folder).toStdString();
  // A listing still under way goes on: until it has answered, Qt's own
  // thread may be stuck in the same folder (see Dispose). One at a time
  // for each folder.
  for (auto it = FListings.begin(); it != FListings.end();)
    it = it->second->Complete() ? FListings.erase(it) : std::next(it);
  if (FListings.count(bytes)) return;
  FListings[bytes] = std::make_unique<TLookupHelper>(std::vector<TLookupRequest>{{"names", bytes}},
                                                     [this, index, folder, bytes](const TLookupAnswer& answer) {
                                                       FAnswered.insert(bytes);
                                                       if (directory().absolutePath() == folder)
                                                         FRows->Show(index, NameRows(answer.Texts));
                                                       ListingAnswered();
                                                     });
}

void TFileDialog::MakeFolder() {
  auto* files = qobject_cast<QFileSystemModel*>(FRows->sourceModel());
  const QString folder = directory().absolutePath();
  // On this thread only in a folder the helper has listed, which answers;
  // in any other the command does nothing.
  if (!files || !FAnswered.count(QFile::encodeName(folder).toStdString())) return;
  QAbstractItemView* view = nullptr;
  for (QAbstractItemView* v : Views())
    if (v->isVisible()) view = v;
  if (!view) return;
  // As Qt's own command: nothing chosen, then the new folder chosen and its
  // name edited.
  view->clearSelection();
  const QModelIndex made = FRows->MakeFolder(files->index(folder), QFileDialog::tr("New Folder"));
  if (!made.isValid()) return;
  view->selectionModel()->setCurrentIndex(made, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  view->scrollTo(made);
  view->edit(made);
}

QLineEdit* TFileDialog::NameEdit() const {
  // The name box is the line edit its label names.
  for (const QLabel* label : findChildren<QLabel*>())
    if (auto* edit = qobject_cast<QLineEdit*>(label->buddy())) return edit;
  return nullptr;
}

QListView* TFileDialog::SidePanel() const {
  // The list of the places sidebarUrls() gives, each under its URL.
  const QList<QUrl> places = sidebarUrls();
  for (QListView* view : findChildren<QListView*>()) {
    const QAbstractItemModel* model = view->model();
    if (!model || model == FRows || places.isEmpty() || model->rowCount() != places.size()) continue;
    // The role Qt's side panel keeps each place's URL under.
    if (model->index(0, 0).data(Qt::UserRole + 1).toUrl() == places.first()) return view;
  }
  return nullptr;
}

QSplitter* TFileDialog::Splitter() const {
  QListView* panel = SidePanel();
  for (QSplitter* splitter : findChildren<QSplitter*>())
    if (panel && splitter->indexOf(panel) == 0) return splitter;
  return nullptr;
}

QPushButton* TFileDialog::OpenButton() const {
  auto* box = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  return box ? box->button(QDialogButtonBox::Open) : nullptr;
}

void TFileDialog::accept() {
  QLineEdit* edit = NameEdit();
  const QString text = edit ? edit->text() : QString();
  if (!FChosen.empty() && text == FChosenShown) {
    FResult = FChosen;
    QDialog::accept();  // NOLINT(bugprone-parent-virtual-call)
    return;
  }
  // With nothing typed, Qt takes the rows selected, which its model lists.
  if (text.isEmpty()) return QFileDialog::accept();
  // One typed name at a time; a second Return waits for the first's answer.
  if (FResolving) return;
  const QString typed = QDir(directory().absolutePath()).absoluteFilePath(text);
  FResolving = new TLookupHelper(
      {{"resolve", QFile::encodeName(typed).toStdString()}},
      [this, text, typed](const TLookupAnswer& a) { Resolved(text, typed, a.Texts); }, this);
  // A share that does not answer has nothing there, for now.
  QTimer::singleShot(kResolveWaitMs, FResolving, [this, text, typed] { Resolved(text, typed, {}); });
}

void TFileDialog::Resolved(const QString& text, const QString& typed, const std::vector<String>& answer) {
  if (!FResolving) return;
  FResolving->deleteLater();  // not from inside its own answer
  FResolving = nullptr;
  const String kind = answer.size() == 3 ? answer[0] : String();
  if (answer.size() == 3 && answer[2] == "1") {
    String message = kAmbiguousName;
    message.replace(message.find("%s"), 2, text.toStdString());
    Application->MessageBox(message, windowTitle().toStdString(), MB_ICONWARNING);
  } else if (kind == "file") {
    FResult = answer[1];
    QDialog::accept();  // NOLINT(bugprone-parent-virtual-call)
  } else if (kind == "folder") {
    // As Qt's dialog enters a folder typed: the helper has just answered for it.
    setDirectory(QFile::decodeName(answer[1].c_str()));
    if (QLineEdit* edit = NameEdit()) edit->clear();
  } else {
    // Qt's own words for a name that names nothing.
    const QString message = QFileDialog::tr("%1\nFile not found.\nPlease verify the correct file name was given.");
    Application->MessageBox(message.arg(QFileInfo(typed).fileName()).toStdString(), windowTitle().toStdString(),
                            MB_ICONWARNING);
  }
}

void TFileDialog::showEvent(QShowEvent* event) {
  QFileDialog::showEvent(event);
  Refresh();
}

// A double click or Return on one of the proxy's own rows opens it: Qt
// would take it for a folder with no path and go to the top.
bool TFileDialog::eventFilter(QObject* watched, QEvent* event) {
  for (QAbstractItemView* view : Views()) {
    if (watched == view && event->type() == QEvent::KeyPress && FNavigation->KeyPressed(static_cast<QKeyEvent*>(event)))
      return true;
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

std::vector<QAbstractItemView*> TFileDialog::Views() const {
  // The list and the details: the views that show the proxy (the details'
  // header shows it too).
  std::vector<QAbstractItemView*> views;
  for (QAbstractItemView* v : findChildren<QAbstractItemView*>())
    if (v->model() == FRows && !qobject_cast<QHeaderView*>(v)) views.push_back(v);
  return views;
}

QStringList TFileDialog::Patterns() const {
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
  QStringList patterns = filter.mid(open + 1, close - open - 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
  const QString shown = directory().absolutePath();
  if (!FAlsoFolder.isEmpty() && (shown == FAlsoFolder || shown.startsWith(FAlsoFolder + QLatin1Char('/'))))
    patterns << FAlsoPatterns;
  return patterns;
}

void TFileDialog::AlsoList(const QString& folder, const QStringList& patterns) {
  FAlsoFolder = QDir(folder).absolutePath();
  FAlsoPatterns = patterns;
}
// The row the user is on, once Qt has put its text in the name field:
// kept by its bytes, with the text it shows.
void TFileDialog::Chosen(QAbstractItemView* view) {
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
    if (QPushButton* open = OpenButton()) open->setEnabled(true);
    return;
  }
  const auto* files = qobject_cast<QFileSystemModel*>(FRows->sourceModel());
  const QModelIndex source = FRows->mapToSource(at.siblingAtColumn(0));
  if (!files || !source.isValid() || files->isDir(source)) return;
  FChosen = QFile::encodeName(files->filePath(source)).toStdString();
  FChosenShown = files->fileName(source);
}
