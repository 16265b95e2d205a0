#include "Dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLineEdit>
#include <QListView>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>

#include "Dir.h"
#include "FileDialog.h"
#include "Forms.h"
#include "Identity.h"
#include "Layout.h"
#include "LookupHelper.h"
#include "QtDialogState.h"

TOpenDialogFunction OpenDialogFunction = nullptr;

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

// The side panel as wide as its longest name, up to two fifths of the
// dialog: a name cut short tells nothing apart. Measured on the rows as the
// panel draws them (icon, text and margins), with room for a scroll bar.
void WidenSidePanel(TFileDialog& dialog) {
  QListView* panel = dialog.SidePanel();
  QSplitter* splitter = dialog.Splitter();
  if (!panel || !splitter || splitter->count() != 2) return;
  const int wanted = panel->sizeHintForColumn(0) + 2 * panel->frameWidth() + 2 * panel->spacing() +
                     panel->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, panel);
  QList<int> sizes = splitter->sizes();
  const int total = sizes[0] + sizes[1];
  const int width = std::min(wanted, std::max(dialog.width(), total) * 2 / 5);
  if (sizes[0] < width) splitter->setSizes({width, std::max(0, total - width)});
}

// The dialog's side panel: the program's places under their names, on the
// screen and on the accessibility bus (both read the item's text), and the
// panel wide enough for every name. Qt's side panel names each place after
// its folder, and names it again whenever its file system model learns more
// of that folder: each time, the name is put back; the width is measured
// again when the names shown change and whenever the dialog is shown or
// resized.
class TSidePanel : public QObject {
 public:
  explicit TSidePanel(TFileDialog& dialog) : QObject(&dialog), FDialog(dialog) { dialog.installEventFilter(this); }
  void Set(QHash<QUrl, QString> names) {
    FNames = std::move(names);
    // The panel's model is made anew when Qt's side panel is given its places.
    if (QListView* panel = FDialog.SidePanel(); panel && panel->model() != FModel) {
      if (FModel) disconnect(FModel, nullptr, this, nullptr);
      FModel = panel->model();
      connect(FModel, &QAbstractItemModel::dataChanged, this, [this] { Apply(); });
      connect(FModel, &QAbstractItemModel::rowsInserted, this, [this] { Apply(); });
      connect(FModel, &QAbstractItemModel::modelReset, this, [this] { Apply(); });
    }
    Apply();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &FDialog && (event->type() == QEvent::Show || event->type() == QEvent::Resize)) Widen();
    return false;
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
    // Hidden, the dialog is measured when it shows. Shown, when the names
    // differ from those measured (Qt names every place again at each sort
    // of its model, place by place, and is answered above), once for a
    // burst of changes: a queued call, which runs before the paint Qt posts
    // at a lower priority.
    if (!FDialog.isVisible() || FWidening || Names() == FMeasured) return;
    FWidening = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          FWidening = false;
          Widen();
        },
        Qt::QueuedConnection);
  }

  QStringList Names() const {
    QStringList names;
    for (int row = 0; FModel && row < FModel->rowCount(); ++row) names << FModel->index(row, 0).data().toString();
    return names;
  }

  void Widen() {
    FMeasured = Names();
    WidenSidePanel(FDialog);
  }

  TFileDialog& FDialog;
  QPointer<QAbstractItemModel> FModel;
  QHash<QUrl, QString> FNames;
  bool FApplying = false;
  bool FWidening = false;  // a measure queued
  QStringList FMeasured;   // the names as last measured
};

// The dialog's places as the look-up helper answers: the start folder, the
// current folder, the folder of earlier versions, each place Qt's dialogs
// stored, and the program's own places (its identity's helper knows them),
// in that order of requests.
class TDialogPlaces {
 public:
  TDialogPlaces(const TOpenDialog& dialog, const QList<QUrl>& shortcuts, const String& home) : FShortcuts(shortcuts) {
    std::vector<TLookupRequest> requests;
    const TProgramIdentity& identity = ProgramIdentity();
    if (!dialog.InitialDir.empty())
      requests.push_back({"folder", dialog.InitialDir});
    else
      requests.push_back({"memory", identity.DialogMemoryFile ? identity.DialogMemoryFile() : String()});
    requests.push_back({"folder", StartFolder()});
    requests.push_back({"versions", identity.VersionsFolder ? identity.VersionsFolder() : String()});
    for (const QUrl& url : shortcuts)
      requests.push_back({"folder", QFile::encodeName(url.toLocalFile()).toStdString()});
    requests.push_back({"places", home});
    requests.push_back({"folder", home});
    FHelper = std::make_unique<TLookupHelper>(requests, [this](const TLookupAnswer& a) { Take(a); });
  }

  static constexpr uint32_t kStart = 0, kCurrent = 1, kVersions = 2, kShortcuts = 3;

  void Wait(std::chrono::steady_clock::time_point until) { FHelper->Wait(until); }
  // Waits up to `until` for the start folder's answer.
  void WaitForStart(std::chrono::steady_clock::time_point until) {
    FHelper->Wait(until, [this] { return Answered(kStart); });
  }
  // Waits up to `until` for the answers Fallback needs.
  void WaitForFallback(std::chrono::steady_clock::time_point until) {
    FHelper->Wait(until, [this] { return Answered(kCurrent) && (!FCurrent.empty() || Answered(HomeRequest())); });
  }
  // Every look-up has answered, or the helper has been ended.
  bool Complete() const { return FHelper->Complete(); }
  // The answers still missing are no longer wanted.
  void End() { FHelper->End(); }
  // Told of every answer after the first wait.
  void OnChange(std::function<void()> changed) { FChanged = std::move(changed); }

  String Start() const { return FStart; }
  String Current() const { return FCurrent; }

  // Where the dialog opens when the start folder has not answered (or is no
  // folder): the current folder, else the home. The root only where neither
  // can be shown: the helper said the home is no folder, or it has not
  // answered for either within the dialog's bound (a share that is stuck).
  // A late answer alone never makes a folder look dead.
  String Fallback() const {
    if (!FCurrent.empty()) return FCurrent;
    if (Answered(HomeRequest()) && !FHome.empty()) return FHome;
    return "/";
  }

  // Qt's own places, then the stored ones that answered, then the versions'
  // folder (the program's own, but a player's: beside the usual places),
  // then the program's others.
  QList<QUrl> SidePanel(const QList<QUrl>& own, QHash<QUrl, QString>& names) const {
    QList<QUrl> side = own;
    for (qsizetype i : FGoodShortcuts)
      if (!side.contains(FShortcuts[i])) side << FShortcuts[i];
    if (!FVersions.empty()) {
      const QUrl url = QUrl::fromLocalFile(QFile::decodeName(FVersions.c_str()));
      side.removeAll(url);
      side << url;
      names.insert(url, QString::fromStdString(ProgramIdentity().VersionsName));
    }
    for (size_t i = 0; i + 1 < FPlaces.size(); i += 2) {
      const QUrl url = QUrl::fromLocalFile(QFile::decodeName(FPlaces[i].c_str()));
      side.removeAll(url);
      side << url;
      names.insert(url, QString::fromUtf8(FPlaces[i + 1].data(), static_cast<qsizetype>(FPlaces[i + 1].size())));
    }
    return side;
  }

 private:
  uint32_t HomeRequest() const { return kShortcuts + static_cast<uint32_t>(FShortcuts.size()) + 1; }
  bool Answered(uint32_t request) const { return FAnswered.count(request) > 0; }

  void Take(const TLookupAnswer& a) {
    if (a.Last) FAnswered.insert(a.Request);
    const String dir = a.Texts.empty() ? String() : a.Texts[0];
    const auto shortcuts = static_cast<uint32_t>(FShortcuts.size());
    if (a.Request == kStart) {
      FStart = dir;
    } else if (a.Request == kCurrent) {
      FCurrent = dir;
    } else if (a.Request == kVersions) {
      FVersions = dir;
    } else if (a.Request < kShortcuts + shortcuts) {
      if (!dir.empty()) FGoodShortcuts.insert(a.Request - kShortcuts);
    } else if (a.Request == kShortcuts + shortcuts) {
      FPlaces = a.Texts;
    } else {
      FHome = dir;
    }
    if (FChanged) FChanged();
  }

  QList<QUrl> FShortcuts;
  std::unique_ptr<TLookupHelper> FHelper;
  std::function<void()> FChanged;
  String FStart, FCurrent, FVersions, FHome;
  std::set<qsizetype> FGoodShortcuts;
  std::set<uint32_t> FAnswered;  // the requests that have had their last answer
  std::vector<String> FPlaces;   // folder, name, folder, name...
};

}  // namespace

bool TOpenDialog::Execute() {
  Application->CountDialog();
  if (OpenDialogFunction) return OpenDialogFunction(*this);
  const auto opened = std::chrono::steady_clock::now();
  const char* homeVar = std::getenv("HOME");
  const String home = homeVar && homeVar[0] == '/' ? homeVar : "";
  TQtDialogState qtState;

  TDialogPlaces places(*this, qtState.Shortcuts(), home);
  // Built, shown and destroyed with Qt's settings moved aside (see
  // TQtDialogState; Qt may also build its widgets at setOption, in
  // Prepare): moved now, while the helper starts.
  qtState.Hide();
  const auto firstWait = opened + std::chrono::milliseconds(DialogFirstWaitMs);
  // Qt's model looks at its start folder, and lists it, on this thread from
  // the dialog's construction on: it is one the helper has answered for, or
  // the root. That answer alone is waited for before the dialog is built;
  // the places are looked up meanwhile and waited for once it is. A late
  // start folder gives way to the fallback, which is waited for up to the
  // longer bound.
  places.WaitForStart(firstWait);
  if (places.Start().empty()) places.WaitForFallback(opened + std::chrono::milliseconds(DialogPlaceWaitMs));
  const String fallback = places.Fallback();
  const String start = places.Start().empty() ? fallback : places.Start();

  auto destroy = [&qtState](TFileDialog* d) {
    d->Dispose([&qtState](TFileDialog* now) {
      qtState.Hide();
      delete now;
      qtState.Restore();
    });
  };
  std::unique_ptr<TFileDialog, decltype(destroy)> dlg(
      new TFileDialog(DialogParent(), QString::fromStdString(Title), QFile::decodeName(start.c_str())), destroy);
  Prepare(*dlg);
  const TProgramIdentity& identity = ProgramIdentity();
  if (identity.VersionsFolder && !identity.VersionFiles.empty())
    dlg->AlsoList(QFile::decodeName(identity.VersionsFolder().c_str()),
                  {QString::fromStdString(identity.VersionFiles)});
  // The saves of a game run under Wine or Proton lie inside a prefix.
  const QList<QUrl> own = dlg->sidebarUrls();
  auto* panel = new TSidePanel(*dlg);
  places.Wait(firstWait);
  auto showPlaces = [&, panel] {
    QHash<QUrl, QString> named;
    const QList<QUrl> side = places.SidePanel(own, named);
    if (side != dlg->sidebarUrls()) dlg->setSidebarUrls(side);
    panel->Set(std::move(named));
  };
  showPlaces();
  // What answers later, up to DialogPlaceWaitMs after the start, is added
  // then; the start folder too, unless the user has moved on. What has not
  // answered by then is not wanted any more.
  places.OnChange([&] {
    const QLineEdit* name = dlg->NameEdit();
    if (start == fallback && !places.Start().empty() && places.Start() != fallback &&
        dlg->directory().absolutePath() == QDir(QFile::decodeName(fallback.c_str())).absolutePath() &&
        (!name || name->text().isEmpty())) {
      dlg->setDirectory(QFile::decodeName(places.Start().c_str()));
      dlg->Refresh();
    }
    showPlaces();
  });
  const auto left = opened + std::chrono::milliseconds(DialogPlaceWaitMs) - std::chrono::steady_clock::now();
  // Goes with places, not with the dialog, which may outlive this call
  // (TFileDialog::Dispose).
  QTimer endPlaces;
  endPlaces.setSingleShot(true);
  QObject::connect(&endPlaces, &QTimer::timeout, [&places] { places.End(); });
  endPlaces.start(
      static_cast<int>(std::max<qint64>(0, std::chrono::duration_cast<std::chrono::milliseconds>(left).count())));
  const bool chosen = dlg->exec() == QDialog::Accepted;
  // The helper for the next opening, started once this one is closed.
  Application->Post(StartIdleLookupHelper);
  return chosen && Take(*dlg);
}

bool DialogThreadsMayBeStuck() { return KeptFileDialogs() > 0; }

void TOpenDialog::Prepare(TFileDialog& dialog) const {
  // The file type box shows each filter's description alone.
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  const QStringList filters = QtFilters(Filter);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    const int i = FilterIndex - 1;
    if (i >= 0 && i < filters.size()) dialog.selectNameFilter(filters[i]);
  }
  if (!FileName.empty()) dialog.selectFile(QString::fromStdString(FileName));
}

bool TOpenDialog::Take(const TFileDialog& dialog) {
  if (!dialog.Result().empty()) {
    FileName = dialog.Result();
  } else {
    if (dialog.selectedFiles().isEmpty()) return false;
    FileName = FileSystemPath(QFileInfo(dialog.selectedFiles().first()).absoluteFilePath());
  }
  if (const auto remember = ProgramIdentity().RememberDialogDir)
    remember(FileName.rfind('/') == 0 ? String("/") : FileName.substr(0, FileName.rfind('/')));
  return true;
}

void RegisterStandardDialogs() {
  RegisterControlClass("TOpenDialog", [](TComponent* owner, QWidget*, const TLayoutControl& d) {
    auto* dlg = new TOpenDialog(owner);
    dlg->Filter = d.Text;
    return TLayoutItem{nullptr, dlg, nullptr};
  });
}
