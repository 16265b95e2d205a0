#include "ModalGuard.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <QWindow>

// The invariant, for every modal box (TForm::ShowModal, the message boxes,
// the open dialog and the boxes Qt's own dialogs show): while it is up,
// each window it blocks is disabled for every way in, as the original
// platform disables the windows behind a modal box, yet drawn as before.
// Qt's modality keeps the mouse, the keys and (TakesDrop) drops away from
// them, but an accessibility action calls a control directly; so each
// control's accessible interface is the program's (AccessibleControls),
// which reads a control in a blocked window as not enabled and refuses
// each change on it. The item views (the open dialog's files and places)
// keep Qt's interface, whose cells and row selection select only in a view
// that takes a selection: each view of a blocked window is held at
// NoSelection, which nothing but the mouse, the keys and the accessibility
// bus reads, and given its mode back after the box (Qt 6.4's unselection
// of a table's row or column asks no mode: that one still goes through,
// and no public hook short of the selection model itself, which the
// program's own code shares, could stop it). No control's enabled
// state is touched, so each is as enabled afterwards as before and the
// focus stays where it was. Which windows a box blocks is Qt's own decision
// (QEvent::WindowBlocked / WindowUnblocked), kept here.
namespace {

QSet<const QWindow*>& BlockedWindows() {
  static QSet<const QWindow*> blocked;
  return blocked;
}

// A view held at NoSelection, with the mode it is to get back.
struct THeldView {
  QPointer<QAbstractItemView> View;
  QAbstractItemView::SelectionMode Mode;
};

QHash<const QWindow*, QList<THeldView>>& HeldViews() {
  static QHash<const QWindow*, QList<THeldView>> held;
  return held;
}

// The widgets of the window, each top-level one first; not those of the
// windows it owns (its dialogs), which are blocked or not by themselves.
QList<QWidget*> WidgetsOf(const QWindow* window) {
  QList<QWidget*> all;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->windowHandle() != window) continue;
    all.append(top);
    for (QWidget* w : top->findChildren<QWidget*>())
      if (w->window() == top) all.append(w);
  }
  return all;
}

void HoldViews(const QWindow* window) {
  QList<THeldView>& held = HeldViews()[window];
  for (QWidget* w : WidgetsOf(window)) {
    auto* view = qobject_cast<QAbstractItemView*>(w);
    if (!view || view->selectionMode() == QAbstractItemView::NoSelection) continue;
    held.append({view, view->selectionMode()});
    view->setSelectionMode(QAbstractItemView::NoSelection);
  }
}

// A view whose mode the program set meanwhile keeps that one.
void ReleaseViews(const QWindow* window) {
  for (const THeldView& h : HeldViews().take(window))
    if (h.View && h.View->selectionMode() == QAbstractItemView::NoSelection) h.View->setSelectionMode(h.Mode);
}

// Tells the bus that each control of the window changed its enabled state.
void AnnounceEnabled(const QWindow* window) {
  if (!QAccessible::isActive()) return;
  for (QWidget* w : WidgetsOf(window)) {
    QAccessible::State changed;
    changed.disabled = true;
    QAccessibleStateChangeEvent e(w, changed);
    QAccessible::updateAccessibility(&e);
  }
}

class TModalWatch : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::WindowBlocked && e->type() != QEvent::WindowUnblocked) return false;
    auto* window = qobject_cast<QWindow*>(o);
    if (!window) return false;
    if (e->type() == QEvent::WindowBlocked) {
      if (BlockedWindows().contains(window)) return false;
      BlockedWindows().insert(window);
      HoldViews(window);
      connect(window, &QObject::destroyed, this, [window] {
        BlockedWindows().remove(window);
        ReleaseViews(window);  // a window made anew for the same widget
      });
    } else {
      if (!BlockedWindows().remove(window)) return false;
      disconnect(window, &QObject::destroyed, this, nullptr);
      ReleaseViews(window);
    }
    AnnounceEnabled(window);
    return false;
  }
};

}  // namespace

bool BlockedByModal(const QWidget* w) {
  const QWidget* top = w ? w->window() : nullptr;
  const QWindow* handle = top ? top->windowHandle() : nullptr;
  return handle && BlockedWindows().contains(handle);
}

void GuardModalBoxes() {
  static bool done = false;
  if (done) return;
  done = true;
  qApp->installEventFilter(new TModalWatch(qApp));
}
