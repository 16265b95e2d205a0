// The open dialog's moves between folders (ours): each folder is entered
// only once the look-up helper has listed it, never looked at on the
// window's thread first. Owned by TFileDialog (FileDialog.h).
#pragma once

#include <QObject>
#include <QStringList>
#include <functional>
#include <vector>

class QAbstractItemView;
class QComboBox;
class QFileDialog;
class QKeyEvent;
class QListView;
class QModelIndex;
class TByteNameRows;
class TLookupHelper;

// A row activated (a folder entered, a file taken) and a place chosen in
// the side panel: Qt would enter the folder on the window's thread, looking
// at it as it goes. It is entered once the helper has listed it within a
// second; else it is said not found, and the dialog stays where it is.
// The same for the back, forward and up buttons (and the views' keys for
// up and back) and a folder picked in the look-in list.
class TDialogNavigation : public QObject {
 public:
  // Takes over Qt's routes in dialog to those folders: its buttons, its
  // look-in list, the activation of each of views, and panel's places
  // (when given). rows is the proxy the views show.
  TDialogNavigation(QFileDialog* dialog, TByteNameRows* rows, const std::vector<QAbstractItemView*>& views,
                    QListView* panel);

  // A key pressed in one of the views: true when it was one of Qt's keys for
  // up and back, now handled here.
  bool KeyPressed(const QKeyEvent* key);

 private:
  // A place with no panel is the computer.
  enum class Move { None, Back, Forward, Up };
  void Activated(const QModelIndex& at);
  void PlaceChosen(QListView* panel, const QModelIndex& at);
  void Navigate(Move move);
  QComboBox* LookIn() const;
  void LookIn(QComboBox* look, int row);
  // stay runs when the folder is not listed in time; enter, when given,
  // enters the folder once listed, in place of Qt's plain entering.
  void EnterOnceListed(const QString& folder, const std::function<void()>& stay,
                       const std::function<void()>& enter = nullptr);

  QFileDialog* FDialog;
  TByteNameRows* FRows;
  TLookupHelper* FEntering = nullptr;  // the folder's to enter
  unsigned FEnterTurn = 0;             // which FEntering answers
  QStringList FHistory;                // the folders shown, as Qt's history holds them
  qsizetype FHistoryAt = -1;           // where in it the dialog is
};
