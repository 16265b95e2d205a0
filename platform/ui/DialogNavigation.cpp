#include "DialogNavigation.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QListView>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include "ByteNameRows.h"
#include "Forms.h"
#include "LookupHelper.h"

namespace {

// How long a folder's listing is waited for.
constexpr int kEnterWaitMs = 1000;

}  // namespace

TDialogNavigation::TDialogNavigation(QFileDialog* dialog, TByteNameRows* rows,
                                     const std::vector<QAbstractItemView*>& views, QListView* panel)
    : FDialog(dialog), FRows(rows) {
  // Qt enters a folder activated (a double click, Return) on this thread,
  // looking at it as it goes: the helper looks first (Activated).
  for (QAbstractItemView* view : views) {
    QObject::disconnect(view, &QAbstractItemView::activated, dialog, nullptr);
    connect(view, &QAbstractItemView::activated, this, [this](const QModelIndex& at) { Activated(at); });
  }
  // Back, forward, up and the look-in list lead to folders visited before
  // or above one, which Qt enters on this thread too: a share visited and
  // stopped since would freeze the window. Each is entered once the helper
  // has listed it (Navigate, LookIn); Qt's own history still moves.
  for (QToolButton* button : dialog->findChildren<QToolButton*>()) {
    const QString tip = button->toolTip();
    const Move move = tip == QFileDialog::tr("Back")               ? Move::Back
                      : tip == QFileDialog::tr("Forward")          ? Move::Forward
                      : tip == QFileDialog::tr("Parent Directory") ? Move::Up
                                                                   : Move::None;
    if (move == Move::None) continue;
    QObject::disconnect(button, &QAbstractButton::clicked, dialog, nullptr);
    connect(button, &QAbstractButton::clicked, this, [this, move] { Navigate(move); });
  }
  if (QComboBox* look = LookIn()) {
    QObject::disconnect(look, &QComboBox::textActivated, dialog, nullptr);
    connect(look, &QComboBox::activated, this, [this, look](int row) { LookIn(look, row); });
  }
  // The history as Qt keeps it, read for the folder each move leads to: Qt
  // gives it no reader, and keeps it on the same signal, by the same rule.
  if (auto* files = qobject_cast<QFileSystemModel*>(FRows->sourceModel()))
    connect(files, &QFileSystemModel::rootPathChanged, this, [this](const QString& path) {
      if (FHistoryAt >= 0 && FHistoryAt < FHistory.size() && FHistory[FHistoryAt] == path) return;
      FHistory.resize(FHistoryAt + 1);
      FHistory << path;
      ++FHistoryAt;
    });
  // And a place chosen in the side panel, by a click, a key or the
  // accessibility bus: each makes it the panel's current row.
  if (panel && QObject::disconnect(panel, SIGNAL(goToUrl(QUrl)), dialog, nullptr))
    connect(panel->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this, panel](const QModelIndex& at) { PlaceChosen(panel, at); });
}

bool TDialogNavigation::KeyPressed(const QKeyEvent* key) {
  // Qt's keys of the views for up and back, which it takes on this thread.
  const Move move = key->key() == Qt::Key_Backspace ? Move::Up
                    : key->key() == Qt::Key_Back || (key->key() == Qt::Key_Left && key->modifiers() == Qt::AltModifier)
                        ? Move::Back
                        : Move::None;
  if (move == Move::None) return false;
  Navigate(move);
  return true;
}

void TDialogNavigation::Activated(const QModelIndex& at) {
  const auto* files = qobject_cast<QFileSystemModel*>(FRows->sourceModel());
  const QModelIndex source = FRows->mapToSource(at.siblingAtColumn(0));
  // A file, as Qt takes it: the rows chosen (the proxy's own rows never
  // get here: the dialog's event filter takes them first). The dialog's own
  // accept(), reached as QDialog's, where it is public.
  if (!files || !source.isValid() || !files->isDir(source)) return static_cast<QDialog*>(FDialog)->accept();
  EnterOnceListed(files->filePath(source), [] {});
}

void TDialogNavigation::PlaceChosen(QListView* panel, const QModelIndex& at) {
  if (panel && !at.isValid()) return;
  // The role Qt's side panel keeps each place's URL under; "" is the computer.
  const QString folder = panel ? at.siblingAtColumn(0).data(Qt::UserRole + 1).toUrl().toLocalFile() : QString();
  if (folder.isEmpty()) {
    FDialog->setDirectory(folder);
    emit FDialog->directoryEntered(folder);
    return;
  }
  EnterOnceListed(folder, [this, panel = QPointer<QListView>(panel)] {
    // The panel shows the folder shown again, as Qt marks it.
    if (!panel) return;
    QItemSelectionModel* selection = panel->selectionModel();
    selection->clear();
    const QUrl shown = QUrl::fromLocalFile(FDialog->directory().absolutePath());
    for (int row = 0; row < panel->model()->rowCount(); ++row)
      if (const QModelIndex place = panel->model()->index(row, 0); place.data(Qt::UserRole + 1).toUrl() == shown)
        selection->select(place, QItemSelectionModel::Select);
  });
}

void TDialogNavigation::Navigate(Move move) {
  const QString shown = FDialog->directory().absolutePath();
  if (move == Move::Up) {
    // Above the top is the computer, as Qt goes there.
    if (QDir(shown).isRoot()) return PlaceChosen(nullptr, {});
    return EnterOnceListed(QFileInfo(shown).absolutePath(), [] {});
  }
  const qsizetype to = FHistoryAt + (move == Move::Back ? -1 : 1);
  if (to < 0 || to >= FHistory.size()) return;
  EnterOnceListed(
      FHistory[to], [] {},
      [this, move, to] {
        // Qt's own move: its history and its buttons go along, the folder's
        // rows chosen then come back.
        FHistoryAt = to;
        if (!QMetaObject::invokeMethod(FDialog, move == Move::Back ? "_q_navigateBackward" : "_q_navigateForward"))
          FDialog->setDirectory(FHistory[to]);  // a Qt without that move: the folder at least
        emit FDialog->directoryEntered(FDialog->directory().absolutePath());
      });
}

QComboBox* TDialogNavigation::LookIn() const {
  // The list of the folder shown and those above it, each under its URL in
  // the role the side panel keeps them under.
  for (QComboBox* combo : FDialog->findChildren<QComboBox*>())
    if (combo->count() > 0 && combo->itemData(0, Qt::UserRole + 1).toUrl().isValid()) return combo;
  return nullptr;
}

void TDialogNavigation::LookIn(QComboBox* look, int row) {
  // The role Qt keeps each folder's URL under; "" is the computer.
  const QString folder = look->itemData(row, Qt::UserRole + 1).toUrl().toLocalFile();
  if (folder.isEmpty()) return PlaceChosen(nullptr, {});
  EnterOnceListed(folder, [this, look = QPointer<QComboBox>(look)] {
    // The list shows the folder shown again.
    const QUrl shown = QUrl::fromLocalFile(FDialog->directory().absolutePath());
    for (int row = 0; look && row < look->count(); ++row)
      if (look->itemData(row, Qt::UserRole + 1).toUrl() == shown) look->setCurrentIndex(row);
  });
}

void TDialogNavigation::EnterOnceListed(const QString& folder, const std::function<void()>& stay,
                                        const std::function<void()>& enter) {
  // The latest choice is the one wanted.
  delete FEntering;
  const unsigned turn = ++FEnterTurn;
  auto done = [this, folder, stay, enter, turn](bool listed) {
    if (turn != FEnterTurn || !FEntering) return;
    FEntering->deleteLater();  // not from inside its own answer
    FEntering = nullptr;
    if (listed && enter) return enter();
    if (listed) {
      // As Qt enters it: the helper has just listed it.
      FDialog->setDirectory(folder);
      emit FDialog->directoryEntered(folder);
      return;
    }
    stay();
    // Qt's own words for a folder that is not there.
    const QString message =
        QFileDialog::tr("%1\nDirectory not found.\nPlease verify the correct directory name was given.");
    Application->MessageBox(message.arg(QFileInfo(folder).fileName()).toStdString(),
                            FDialog->windowTitle().toStdString(), MB_ICONWARNING);
  };
  FEntering = new TLookupHelper(
      {{"folder", QFile::encodeName(folder).toStdString()}}, [done](const TLookupAnswer& a) { done(!a.Texts.empty()); },
      this);
  QTimer::singleShot(kEnterWaitMs, FEntering, [done] { done(false); });
}
