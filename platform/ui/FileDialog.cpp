#include "FileDialog.h"

#include <dirent.h>
#include <sys/stat.h>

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
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTreeView>
#include <algorithm>

#include "ByteNameRows.h"
#include "Forms.h"
#include "LookupHelper.h"

namespace {

// A name typed in the dialog that shows as two or more files.
constexpr const char* kAmbiguousName = "ﾌｧｲﾙ名 %s に当たるﾌｧｲﾙが複数あるため開けません。一覧から選んでください。";

// Whether a name's bytes come back from its decoded form: false for a name
// that is not UTF-8, which shows with U+FFFD and names no file as text.
bool RoundTrips(const String& name) { return QFile::encodeName(QFile::decodeName(name.c_str())).toStdString() == name; }

// The helper's answer to a "names" request as the proxy's rows: those whose
// names match one of the patterns (as Qt's name filter matches, in either
// case), sorted by their bytes.
std::vector<TByteNameRows::Entry> NameRows(const std::vector<String>& texts, const QStringList& patterns) {
  QList<QRegularExpression> masks;
  for (const QString& p : patterns)
    masks << QRegularExpression(QRegularExpression::wildcardToRegularExpression(p),
                                QRegularExpression::CaseInsensitiveOption);
  std::vector<TByteNameRows::Entry> rows;
  for (size_t i = 0; i + 2 < texts.size(); i += 3) {
    const String& path = texts[i];
    const String name = path.substr(path.rfind('/') + 1);
    if (name.empty() || RoundTrips(name)) continue;
    const QString shown = QFile::decodeName(name.c_str());
    if (!masks.isEmpty() && std::none_of(masks.begin(), masks.end(),
                                         [&](const QRegularExpression& m) { return m.match(shown).hasMatch(); }))
      continue;
    TByteNameRows::Entry entry;
    entry.path = path;
    entry.shown = shown;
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
  connect(this, &QFileDialog::directoryEntered, this, [this] { Refresh(); });
  connect(this, &QFileDialog::filterSelected, this, [this] { Refresh(); });
  if (auto* edit = NameEdit()) connect(edit, &QLineEdit::textEdited, this, [this] { FChosen.clear(); });
  for (QAbstractItemView* view : Views()) {
    view->viewport()->installEventFilter(this);
    view->installEventFilter(this);
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, view] { Chosen(view); });
  }
}

TFileDialog::~TFileDialog() = default;

void TFileDialog::Refresh() {
  auto* files = qobject_cast<QFileSystemModel*>(FRows->sourceModel());
  if (!files) return;
  const QString folder = directory().absolutePath();
  // The folder's index is taken now and kept on this thread: the answer
  // comes here, through the event loop.
  const QPersistentModelIndex index(files->index(folder));
  const QStringList patterns = Patterns();
  // Qt's model holds the chosen filter's masks alone, set anew at each choice.
  if (!patterns.isEmpty() && files->nameFilters() != patterns) files->setNameFilters(patterns);
  // A look-up still reading another folder is not wanted any more.
  FNames.reset();
  FNames = std::make_unique<TLookupHelper>(std::vector<TLookupRequest>{{"names", FileSystemPath(folder)}},
                                           [this, index, folder, patterns](const TLookupAnswer& answer) {
                                             if (directory().absolutePath() == folder)
                                               FRows->Show(index, NameRows(answer.Texts, patterns));
                                           });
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

void TFileDialog::accept() {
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
    if (!QFileInfo::exists(QDir(directory().absolutePath()).absoluteFilePath(text)) && ::stat(path.c_str(), &st) == 0 &&
        S_ISREG(st.st_mode)) {
      // Past QFileDialog's own check, which looks the text up and fails.
      FResult = path;
      QDialog::accept();  // NOLINT(bugprone-parent-virtual-call)
      return;
    }
  }
  QFileDialog::accept();
}

void TFileDialog::showEvent(QShowEvent* event) {
  QFileDialog::showEvent(event);
  Refresh();
}

// A double click or Return on one of the proxy's own rows opens it: Qt
// would take it for a folder with no path and go to the top.
bool TFileDialog::eventFilter(QObject* watched, QEvent* event) {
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

std::vector<QAbstractItemView*> TFileDialog::Views() const {
  // The list and the details: the views that show the proxy.
  std::vector<QAbstractItemView*> views;
  for (QAbstractItemView* v : findChildren<QAbstractItemView*>())
    if (v->model() == FRows) views.push_back(v);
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
