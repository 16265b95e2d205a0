#include "ModalGuard.h"

#include <QAccessible>
#include <QApplication>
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
// each change on it. No control's enabled state is touched, so each is as
// enabled afterwards as before and the focus stays where it was. Which
// windows a box blocks is Qt's own decision (QEvent::WindowBlocked /
// WindowUnblocked), kept here.
namespace {

QSet<const QWindow*>& BlockedWindows() {
  static QSet<const QWindow*> blocked;
  return blocked;
}

// Tells the bus that each control of the window changed its enabled state.
void AnnounceEnabled(const QWindow* window) {
  if (!QAccessible::isActive()) return;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->windowHandle() != window) continue;
    QList<QWidget*> all = top->findChildren<QWidget*>();
    all.prepend(top);
    for (QWidget* w : all) {
      QAccessible::State changed;
      changed.disabled = true;
      QAccessibleStateChangeEvent e(w, changed);
      QAccessible::updateAccessibility(&e);
    }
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
      connect(window, &QObject::destroyed, this, [window] { BlockedWindows().remove(window); });
    } else {
      if (!BlockedWindows().remove(window)) return false;
      disconnect(window, &QObject::destroyed, this, nullptr);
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
