#include "AccessibleWidget.h"

#include <QFocusFrame>
#include <QHash>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTabBar>

#include "Component.h"
#include "Controls.h"
#include "ModalGuard.h"

// Qt keeps one accessible interface per object, made the first time it is
// asked for, and a screen reader reaches the object only through it. For
// the controls that have one of the program's (AccessibleControls.cpp:
// buttons, boxes, tabs, labels, scroll bars, combo boxes, the windows and
// the plain containers, the program's and those of Qt's own dialogs), Qt's
// own is never made, so there is no second one to reach. Each of them
// refuses, while its window is behind a modal box (BlockedByModal), every
// change a screen reader asks for (press, toggle, focus, tab selection,
// text, selection, caret and value) and reads as not enabled: every action
// goes through doAction, every other change asks Refused() first.
namespace {

// A text's mnemonic: the '&' that marks it, "&&" being a plain '&'.
qsizetype MnemonicAt(const QString& s) {
  for (qsizetype i = s.indexOf(u'&'); i >= 0 && i + 1 < s.size(); i = s.indexOf(u'&', i + 2))
    if (s.at(i + 1) != u'&') return i;
  return -1;
}

// The widgets that go on being destroyed once Qt has deleted their
// interface (a widget's children go after its destroyed()): asked for
// then, as the leave events of their destruction may, they get none, since
// Qt would keep it under an object that is gone.
QHash<const QObject*, QPointer<QObject>>& Dying() {
  static QHash<const QObject*, QPointer<QObject>> dying;
  return dying;
}

}  // namespace

QString StripAmp(QString s) {
  if (const qsizetype at = MnemonicAt(s); at >= 0) s.remove(at, 1);
  return s.replace(QLatin1String("&&"), QLatin1String("&"));
}

QString HotKey(const QString& s) {
  const qsizetype at = MnemonicAt(s);
  return at < 0 ? QString() : QKeySequence(Qt::ALT).toString(QKeySequence::NativeText) + s.at(at + 1);
}

TAccessibleWidget::~TAccessibleWidget() {
  if (QObject* o = object()) {
    erase_if(Dying(), [](auto entry) { return entry.value().isNull(); });
    Dying().insert(o, o);
  }
}

bool TAccessibleWidget::Going(const QObject* o) {
  auto it = Dying().find(o);
  if (it == Dying().end()) return false;
  if (!it.value().isNull()) return true;
  Dying().erase(it);  // another object at the same place
  return false;
}

bool TAccessibleWidget::Refused() const { return BlockedByModal(widget()); }

QAccessible::Role TAccessibleWidget::role() const {
  const QWidget* w = widget();
  // A form of the program (a window that is a component) reads as a
  // dialog when it is one, else as a window.
  if (w->isWindow() && dynamic_cast<const TComponent*>(w))
    return w->windowType() == Qt::Dialog ? QAccessible::Dialog : QAccessible::Window;
  if (dynamic_cast<const TTabControl*>(w) || dynamic_cast<const TPanel*>(w)) return QAccessible::Pane;
  return QAccessibleWidget::role();
}

QAccessible::State TAccessibleWidget::state() const {
  QAccessible::State s = QAccessibleWidget::state();
  if (Refused()) s.disabled = true;
  // A modal box says so while it is up (Qt's interface never does).
  if (const QWidget* w = widget(); w->isWindow() && w->isModal() && w->isVisible()) s.modal = true;
  return s;
}

QString TAccessibleWidget::text(QAccessible::Text t) const {
  QString s = QAccessibleWidget::text(t);
  if (t == QAccessible::Name && s.isEmpty()) s = DerivedName();
  return s;
}

// The children a screen reader is shown: the child widgets, less those
// hidden in this one, as a hidden control is absent from the original
// platform's tree (the tab bar's scroll buttons while every tab fits, the
// boxes before a save is open).
QList<QWidget*> TAccessibleWidget::Shown() const {
  QList<QWidget*> shown;
  const QWidget* w = widget();
  for (QObject* o : w->children()) {
    auto* c = qobject_cast<QWidget*>(o);
    if (c && !c->isWindow() && c->isVisibleTo(w) && !qobject_cast<QFocusFrame*>(c) && !qobject_cast<QMenu*>(c) &&
        c->objectName() != QLatin1String("qt_rubberband") && c->objectName() != QLatin1String("qt_spinbox_lineedit"))
      shown.append(c);
  }
  return shown;
}

QAccessibleInterface* TAccessibleWidget::child(int index) const {
  const QList<QWidget*> shown = Shown();
  return index >= 0 && index < shown.size() ? QAccessible::queryAccessibleInterface(shown.at(index)) : nullptr;
}

int TAccessibleWidget::childCount() const { return static_cast<int>(Shown().size()); }

int TAccessibleWidget::indexOfChild(const QAccessibleInterface* c) const {
  return c ? static_cast<int>(Shown().indexOf(qobject_cast<QWidget*>(c->object()))) : -1;
}

// A control that refuses offers no action, as a disabled one.
QStringList TAccessibleWidget::actionNames() const { return Refused() ? QStringList() : Actions(); }

void TAccessibleWidget::doAction(const QString& name) {
  if (!Refused()) Act(name);
}

// Names for the containers that have no caption: the tab control's client
// area by the heroine shown, a panel by the labels on it, the status bar by
// what it says.
QString TAccessibleWidget::DerivedName() const {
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
