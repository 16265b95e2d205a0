#include "ModalGuard.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QSet>
#include <QTabBar>
#include <QWindow>
#include <algorithm>

#include "Component.h"
#include "Controls.h"

// The invariant, for every modal box (TForm::ShowModal, the message boxes,
// the open dialog and the boxes Qt's own dialogs show): while it is up,
// each window it blocks is disabled for every way in, as the original
// platform disables the windows behind a modal box, yet drawn as before.
// Qt's modality keeps the mouse, the keys and (TakesDrop) drops away from
// them, but an accessibility action calls a control directly; so every
// accessible interface of the program's widgets is a TGuardedAccessible,
// which reads a control in a blocked window as not enabled and refuses each
// action on it (press, focus, tab selection, text and value changes). No
// control's enabled state is touched, so each is as enabled afterwards as
// before and the focus stays where it was. Which windows a box blocks is
// Qt's own decision (QEvent::WindowBlocked / WindowUnblocked), kept here.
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

// A widget's accessible interface as Qt makes it, with the modal rule and
// the names and roles a screen reader needs over it. Interfaces Qt makes
// without an object of their own (a tab of a tab bar, a cell) are guarded
// as children of a guarded parent, each over the interface Qt made for it.
class TGuardedAccessible : public QAccessibleInterface,
                           public QAccessibleActionInterface,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface,
                           public QAccessibleValueInterface {
 public:
  explicit TGuardedAccessible(QAccessibleInterface* inner) : FInnerId(QAccessible::uniqueId(inner)) {}
  TGuardedAccessible(const TGuardedAccessible* parent, QAccessible::Id child) : FParent(parent), FChildId(child) {}
  ~TGuardedAccessible() override {
    for (QAccessible::Id id : std::as_const(FChildren)) QAccessible::deleteAccessibleInterface(id);
    if (FInnerId) QAccessible::deleteAccessibleInterface(FInnerId);
  }
  TGuardedAccessible(const TGuardedAccessible&) = delete;
  TGuardedAccessible& operator=(const TGuardedAccessible&) = delete;

  // The interface Qt made, found by its id while Qt keeps it, never held:
  // Qt deletes its interfaces in any order (an object's going, the end of
  // the run), and one deleted before this guard is then none. A child's is
  // never asked of the parent again, since Qt's tree view makes a new one
  // each time it is asked and keeps every one it made for the rest of the
  // run.
  QAccessibleInterface* In() const { return QAccessible::accessibleInterface(FInnerId ? FInnerId : FChildId); }
  static QAccessibleInterface* Unwrap(const QAccessibleInterface* i) {
    if (const auto* g = dynamic_cast<const TGuardedAccessible*>(i)) return g->In();
    return const_cast<QAccessibleInterface*>(i);
  }

  bool isValid() const override { return In() && In()->isValid(); }
  QObject* object() const override { return FInnerId && In() ? In()->object() : nullptr; }
  QWindow* window() const override { return In() ? In()->window() : nullptr; }
  QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override {
    auto r = In() ? In()->relations(match) : QList<QPair<QAccessibleInterface*, QAccessible::Relation>>();
    for (auto& pair : r) pair.first = Wrap(pair.first);
    return r;
  }
  QAccessibleInterface* focusChild() const override { return In() ? Wrap(In()->focusChild()) : nullptr; }
  QAccessibleInterface* childAt(int x, int y) const override { return In() ? Wrap(In()->childAt(x, y)) : nullptr; }
  QAccessibleInterface* parent() const override {
    if (FParent) return const_cast<TGuardedAccessible*>(FParent);
    return In() ? In()->parent() : nullptr;
  }
  // Children by the indices a screen reader sees: Qt's, less those of the
  // hidden ones (Hidden()).
  QAccessibleInterface* child(int index) const override {
    if (!In() || index < 0) return nullptr;
    for (const int hidden : Hidden())
      if (hidden <= index) ++index;
    return index < In()->childCount() ? Wrap(In()->child(index)) : nullptr;
  }
  int childCount() const override { return In() ? In()->childCount() - static_cast<int>(Hidden().size()) : 0; }
  int indexOfChild(const QAccessibleInterface* c) const override {
    if (!In() || !c) return -1;
    const QAccessibleInterface* in = Unwrap(c);
    int index = in ? In()->indexOfChild(in) : -1;
    // A tab bar's lookup of a tab expects itself as the tab's parent, not
    // this guard: a tab is then found among the children.
    if (index < 0 && in && !in->object() && c->parent() == this) index = UnguardedIndex(in);
    if (index < 0) return -1;
    const QList<int> hidden = Hidden();
    if (hidden.contains(index)) return -1;
    for (const int h : hidden) index -= h < index ? 1 : 0;
    return index;
  }
  QString text(QAccessible::Text t) const override {
    if (!In()) return {};
    QString s = In()->text(t);
    if (t == QAccessible::Name && s.isEmpty()) s = DerivedName();
    return s;
  }
  void setText(QAccessible::Text t, const QString& s) override {
    if (In() && !Blocked()) In()->setText(t, s);
  }
  QAccessible::Role role() const override {
    if (!In()) return QAccessible::NoRole;
    // A form of the program (TForm, Forms.h: a window that is a component)
    // reads as a dialog when it is one (bsDialog, a Qt::Dialog), else as a
    // window.
    if (const auto* w = qobject_cast<const QWidget*>(object());
        w && w->isWindow() && dynamic_cast<const TComponent*>(w))
      return w->windowType() == Qt::Dialog ? QAccessible::Dialog : QAccessible::Window;
    if (dynamic_cast<const TTabControl*>(object()) || dynamic_cast<const TPanel*>(object())) return QAccessible::Pane;
    return In()->role();
  }
  QAccessible::State state() const override {
    if (!In()) return {};
    QAccessible::State s = In()->state();
    if (Blocked()) s.disabled = true;
    // A modal box says so while it is up (Qt's interface never does).
    if (const auto* w = qobject_cast<const QWidget*>(object()); w && w->isWindow() && w->isModal() && w->isVisible())
      s.modal = true;
    return s;
  }
  QRect rect() const override { return In() ? In()->rect() : QRect(); }
  QColor foregroundColor() const override { return In() ? In()->foregroundColor() : QColor(); }
  QColor backgroundColor() const override { return In() ? In()->backgroundColor() : QColor(); }
  void* interface_cast(QAccessible::InterfaceType type) override {
    QAccessibleInterface* in = In();
    void* theirs = in ? in->interface_cast(type) : nullptr;
    if (!theirs) return nullptr;
    switch (type) {
      case QAccessible::ActionInterface: return static_cast<QAccessibleActionInterface*>(this);
      case QAccessible::TextInterface: return static_cast<QAccessibleTextInterface*>(this);
      case QAccessible::EditableTextInterface: return static_cast<QAccessibleEditableTextInterface*>(this);
      case QAccessible::ValueInterface: return static_cast<QAccessibleValueInterface*>(this);
      // The others only read, but for a table's row selection (the file
      // dialog's list, behind its own message box), which passes as it is.
      default: return theirs;
    }
  }

  // Actions: a disabled control offers none.
  QStringList actionNames() const override { return Blocked() || !Action() ? QStringList() : Action()->actionNames(); }
  QString localizedActionName(const QString& name) const override {
    return Action() ? Action()->localizedActionName(name) : QString();
  }
  QString localizedActionDescription(const QString& name) const override {
    return Action() ? Action()->localizedActionDescription(name) : QString();
  }
  void doAction(const QString& name) override {
    if (Action() && !Blocked()) Action()->doAction(name);
  }
  QStringList keyBindingsForAction(const QString& name) const override {
    return Action() ? Action()->keyBindingsForAction(name) : QStringList();
  }

  // Text: read as it is; the caret, the selection and the text itself stay.
  void selection(int i, int* start, int* end) const override {
    *start = *end = 0;
    if (Text()) Text()->selection(i, start, end);
  }
  int selectionCount() const override { return Text() ? Text()->selectionCount() : 0; }
  void addSelection(int start, int end) override {
    if (Text() && !Blocked()) Text()->addSelection(start, end);
  }
  void removeSelection(int i) override {
    if (Text() && !Blocked()) Text()->removeSelection(i);
  }
  void setSelection(int i, int start, int end) override {
    if (Text() && !Blocked()) Text()->setSelection(i, start, end);
  }
  int cursorPosition() const override { return Text() ? Text()->cursorPosition() : 0; }
  void setCursorPosition(int position) override {
    if (Text() && !Blocked()) Text()->setCursorPosition(position);
  }
  QString text(int start, int end) const override { return Text() ? Text()->text(start, end) : QString(); }
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
    *start = *end = -1;
    return Text() ? Text()->textBeforeOffset(offset, type, start, end) : QString();
  }
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
    *start = *end = -1;
    return Text() ? Text()->textAfterOffset(offset, type, start, end) : QString();
  }
  QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
    *start = *end = -1;
    return Text() ? Text()->textAtOffset(offset, type, start, end) : QString();
  }
  int characterCount() const override { return Text() ? Text()->characterCount() : 0; }
  QRect characterRect(int offset) const override { return Text() ? Text()->characterRect(offset) : QRect(); }
  int offsetAtPoint(const QPoint& point) const override { return Text() ? Text()->offsetAtPoint(point) : -1; }
  void scrollToSubstring(int start, int end) override {
    if (Text() && !Blocked()) Text()->scrollToSubstring(start, end);
  }
  QString attributes(int offset, int* start, int* end) const override {
    *start = *end = offset;
    return Text() ? Text()->attributes(offset, start, end) : QString();
  }

  void deleteText(int start, int end) override {
    if (Edit() && !Blocked()) Edit()->deleteText(start, end);
  }
  void insertText(int offset, const QString& text) override {
    if (Edit() && !Blocked()) Edit()->insertText(offset, text);
  }
  void replaceText(int start, int end, const QString& text) override {
    if (Edit() && !Blocked()) Edit()->replaceText(start, end, text);
  }

  QVariant currentValue() const override { return Value() ? Value()->currentValue() : QVariant(); }
  void setCurrentValue(const QVariant& value) override {
    if (Value() && !Blocked()) Value()->setCurrentValue(value);
  }
  QVariant maximumValue() const override { return Value() ? Value()->maximumValue() : QVariant(); }
  QVariant minimumValue() const override { return Value() ? Value()->minimumValue() : QVariant(); }
  QVariant minimumStepSize() const override { return Value() ? Value()->minimumStepSize() : QVariant(); }

 private:
  QWidget* Widget() const { return FInnerId ? qobject_cast<QWidget*>(object()) : FParent->Widget(); }
  bool Blocked() const {
    const QWidget* w = Widget();
    return w && BlockedByModal(w);
  }
  QAccessibleActionInterface* Action() const { return In() ? In()->actionInterface() : nullptr; }
  QAccessibleTextInterface* Text() const { return In() ? In()->textInterface() : nullptr; }
  QAccessibleEditableTextInterface* Edit() const { return In() ? In()->editableTextInterface() : nullptr; }
  QAccessibleValueInterface* Value() const { return In() ? In()->valueInterface() : nullptr; }

  // The indices, in Qt's interface, of the children a screen reader is not
  // shown, in order: each child widget hidden in its parent, as a hidden
  // control is absent from the original platform's tree (the tab bar's
  // scroll buttons while every tab fits, the boxes before a save is open).
  // Found from the widgets, so that no child Qt does not keep already is
  // asked for; an item view's children are its cells, all shown.
  QList<int> Hidden() const {
    QList<int> hidden;
    const QWidget* w = qobject_cast<const QWidget*>(object());
    if (!w || qobject_cast<const QAbstractItemView*>(w)) return hidden;
    for (QWidget* c : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (c->isWindow() || c->isVisibleTo(w)) continue;
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c);
      const int k = a ? In()->indexOfChild(Unwrap(a)) : -1;
      if (k >= 0) hidden.append(k);
    }
    std::sort(hidden.begin(), hidden.end());
    return hidden;
  }
  // A child's index among Qt's children, for one whose interface Qt made
  // without an object (a tab): asked of each child in turn, which Qt keeps.
  int UnguardedIndex(const QAccessibleInterface* child) const {
    if (qobject_cast<const QAbstractItemView*>(object())) return -1;  // a new interface per child asked for
    for (int k = 0, n = In()->childCount(); k < n; ++k)
      if (In()->child(k) == child) return k;
    return -1;
  }

  // Names for the containers that have no caption: the tab control's client
  // area by the heroine shown, a panel by the labels on it, the status bar
  // by what it says.
  QString DerivedName() const {
    const QObject* o = object();
    if (const auto* tabs = dynamic_cast<const TTabControl*>(o))
      return tabs->TabIndex() >= 0 ? tabs->TabBar()->tabText(tabs->TabIndex()) : QString();
    QStringList parts;
    if (dynamic_cast<const TPanel*>(o))
      for (const TLabel* l : o->findChildren<TLabel*>(Qt::FindDirectChildrenOnly)) parts << l->text();
    if (dynamic_cast<const TStatusBar*>(o))
      for (const QLabel* l : o->findChildren<QLabel*>()) parts << l->text();
    parts.removeAll(QString());
    return parts.join(QLatin1Char(' '));
  }

  // An interface without an object, from the interface Qt made, as a child
  // of this one, one guard per interface of Qt's; those with an object come
  // from the cache, guarded already. Found by Qt's id of it: looking for it
  // among the children would make one interface per child of a tree view
  // on every look, each kept by Qt for good.
  QAccessibleInterface* Wrap(QAccessibleInterface* i) const {
    if (!i || i->object() || dynamic_cast<TGuardedAccessible*>(i) || !In()) return i;
    const QAccessible::Id id = QAccessible::uniqueId(i);
    if (auto it = FChildren.constFind(id); it != FChildren.cend())
      if (QAccessibleInterface* known = QAccessible::accessibleInterface(*it)) return known;
    auto* guarded = new TGuardedAccessible(this, id);
    FChildren.insert(id, QAccessible::registerAccessibleInterface(guarded));
    return guarded;
  }

  QAccessible::Id FInnerId = 0;  // Qt's interface for the object, when guarding one
  const TGuardedAccessible* FParent = nullptr;
  QAccessible::Id FChildId = 0;
  // Qt's id of each child guarded, and the guard's.
  mutable QHash<QAccessible::Id, QAccessible::Id> FChildren;
};

// Qt's own interface for the widget, made first (and kept in Qt's cache
// under its own id, which the guard frees with itself).
QObject* creatingFor = nullptr;

QAccessibleInterface* GuardedAccessibleFactory(const QString&, QObject* object) {
  if (!object || !object->isWidgetType() || object == creatingFor) return nullptr;
  QObject* const outer = creatingFor;
  creatingFor = object;
  QAccessibleInterface* inner = QAccessible::queryAccessibleInterface(object);
  creatingFor = outer;
  return inner ? new TGuardedAccessible(inner) : nullptr;
}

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
  QAccessible::installFactory(GuardedAccessibleFactory);
}
