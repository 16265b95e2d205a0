/*
 * Lets a screen reader question, press and set buttons, tab bars, combo boxes, scroll bars and
 * sliders. Each of the four functions at the end wraps a widget in a new interface derived from
 * TAccessibleWidget, and many questions that an override leaves open go on to that base. Answers
 * are read from the live widget at the time of the call, so there is no copy of its state to keep
 * in step. What is stored concerns tabs: each tab's bar and index, and the bar's table of the tab
 * interfaces it has made.
 */
#include "AccessibleButtons.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QHash>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTabBar>
#include <QToolButton>

#include "AccessibleWidget.h"
#include "ModalGuard.h"

namespace {

// Push, tool, check and radio buttons, and the frame's close button.
class TAccessibleButton : public TAccessibleWidget {
 public:
  // The role handed to the base is a default; role() below works out the real one at each call,
  // since a menu or a checkable state can be set later.
  explicit TAccessibleButton(QWidget* w) : TAccessibleWidget(w, QAccessible::Button) {}

  // The menu is tested before the checkable state, so a checkable push button with a menu is a
  // ButtonMenu. A tool button with DelayedPopup is a ButtonDropDown, because a plain click there
  // still does something of its own. Without a menu, a checkable button that is not a tool button
  // counts as a radio button when it is autoExclusive, whatever its class.
  QAccessible::Role role() const override {
    if (Tool()) {
      if (!Menu()) return Button()->isCheckable() ? QAccessible::CheckBox : QAccessible::PushButton;
      return Tool()->popupMode() == QToolButton::DelayedPopup ? QAccessible::ButtonDropDown : QAccessible::ButtonMenu;
    }
    if (Menu()) return QAccessible::ButtonMenu;
    if (Button()->isCheckable()) return Button()->autoExclusive() ? QAccessible::RadioButton : QAccessible::CheckBox;
    return QAccessible::Button;
  }
  // A name set by the program wins over the caption; when both are empty the base is asked.
  QString text(QAccessible::Text t) const override {
    QString s;
    if (t == QAccessible::Name) {
      s = widget()->accessibleName();
      if (s.isEmpty()) s = StripAmp(Button()->text());
    } else if (t == QAccessible::Accelerator) {
      // The default button answers Enter even when its caption has a mnemonic; the caption is
      // looked at just when this gave nothing.
      if (const auto* push = qobject_cast<const QPushButton*>(Button()); push && push->isDefault())
        s = QKeySequence(Qt::Key_Enter).toString(QKeySequence::NativeText);
      if (s.isEmpty()) s = HotKey(Button()->text());
    }
    return s.isEmpty() ? TAccessibleWidget::text(t) : s;
  }
  QAccessible::State state() const override {
    QAccessible::State s = TAccessibleWidget::state();
    const QAbstractButton* b = Button();
    s.checkable = b->isCheckable();
    // A partly checked box has both checked and checkStateMixed set, since Qt's isChecked() is
    // true for it too.
    s.checked = b->isChecked();
    if (const auto* box = qobject_cast<const QCheckBox*>(b))
      s.checkStateMixed = box->checkState() == Qt::PartiallyChecked;
    s.pressed = b->isDown();
    if (const auto* push = qobject_cast<const QPushButton*>(b)) s.defaultButton = push->isDefault();
    if (Tool() && Tool()->autoRaise()) s.hotTracked = true;
    s.hasPopup = Menu() != nullptr;
    return s;
  }
  // The shortcut is tied to pressAction(); the toggle and menu actions get an empty list.
  QStringList keyBindingsForAction(const QString& name) const override {
    return name == pressAction() ? QStringList(Button()->shortcut().toString()) : QStringList();
  }

 protected:
  // A press is offered beside the menu just where a click has a meaning apart from it. A push
  // button with a menu offers showMenuAction() alone; a tool button with MenuButtonPopup offers
  // the menu first, then press or toggle. A disabled button adds nothing to the base's actions.
  QStringList Actions() const override {
    QStringList names;
    if (widget()->isEnabled()) {
      if (Menu()) names << showMenuAction();
      if (!Menu() || (Tool() && Tool()->popupMode() != QToolButton::InstantPopup))
        names << (Button()->isCheckable() ? toggleAction() : pressAction());
    }
    return names + TAccessibleWidget::Actions();
  }
  // The enabled state is tested again here, as the name may come from a list taken before the
  // button was disabled.
  void Act(const QString& name) override {
    if (!widget()->isEnabled()) return;
    if (name == showMenuAction() && Menu()) {
      if (Tool()) {
        Tool()->setDown(true);
        Tool()->showMenu();
      } else {
        // The cast cannot give null: Menu() found a menu and this is not a tool button, so it is a
        // QPushButton.
        qobject_cast<QPushButton*>(Button())->showMenu();
      }
    } else if (name == pressAction()) {
      // A tool button acts at once, a push button shows itself held down
      // first, as Qt's own buttons do.
      if (Tool())
        Button()->click();
      else
        Button()->animateClick();
    } else if (name == toggleAction()) {
      // toggle() emits toggled but not clicked, so a handler tied to clicked does not run for this
      // action.
      Button()->toggle();
    } else {
      TAccessibleWidget::Act(name);
    }
  }

 private:
  // Unchecked cast: the table in AccessibleControls.cpp must map nothing but QAbstractButton
  // classes to this kind.
  QAbstractButton* Button() const { return static_cast<QAbstractButton*>(widget()); }
  QToolButton* Tool() const { return qobject_cast<QToolButton*>(widget()); }
  // Null for check and radio buttons, which have no menu in Qt.
  QMenu* Menu() const {
    if (Tool()) return Tool()->menu();
    const auto* push = qobject_cast<const QPushButton*>(widget());
    return push ? push->menu() : nullptr;
  }
};

class TAccessibleTabBar;

// A tab of a tab bar, which has no object of its own: made once per tab
// by the bar's interface, which deletes it with itself.
class TAccessibleTab : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  // The index is a fixed position, not a particular tab: after tabs are moved or removed, the
  // interface for index 2 speaks for whichever tab is then at 2.
  TAccessibleTab(QTabBar* bar, int index) : FBar(bar), FIndex(index) {}
  int Index() const { return FIndex; }

  // False once the bar is destroyed or has too few tabs: with three tabs left, index 3 is invalid,
  // and it becomes valid again if a fourth is added. The other methods test this before they ask
  // the bar about FIndex.
  bool isValid() const override { return FBar && FIndex < FBar->count(); }
  // The null object is also how the bar's indexOfChild() tells a tab from a scroll button.
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return parent() ? parent()->window() : nullptr; }
  QAccessible::Role role() const override { return QAccessible::PageTab; }
  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) {
      s.invalid = true;
      return s;
    }
    // Starting from the bar's state makes a tab as disabled or invisible as its bar. The focused
    // flag is then overwritten, so the current tab carries it whether or not the bar has the
    // keyboard focus.
    s = parent()->state();
    s.focused = FIndex == FBar->currentIndex();
    return s;
  }
  // tabRect() is relative to the bar, the answer to the screen: a tab at (80, 0) in a bar whose
  // corner is at (100, 50) is reported at (180, 50).
  QRect rect() const override {
    if (!isValid()) return {};
    return FBar->tabRect(FIndex).translated(FBar->mapToGlobal(QPoint(0, 0)));
  }
  QString text(QAccessible::Text t) const override {
    if (!isValid()) return {};
    switch (t) {
      case QAccessible::Name: {
        const QString name = FBar->accessibleTabName(FIndex);
        return name.isEmpty() ? StripAmp(FBar->tabText(FIndex)) : name;
      }
      case QAccessible::Accelerator: return HotKey(FBar->tabText(FIndex));
      case QAccessible::Description: return FBar->tabToolTip(FIndex);
      case QAccessible::Help: return FBar->tabWhatsThis(FIndex);
      default: return {};
    }
  }
  // A tab's texts cannot be changed from outside.
  void setText(QAccessible::Text, const QString&) override {}
  QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation) const override {
    return {};
  }
  // Looked up at each call rather than kept, so that a destroyed bar gives null and not a dangling
  // pointer.
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(FBar.data()); }
  QAccessibleInterface* focusChild() const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  // The static_cast matters: the action interface is the second base and lies at another address
  // than this, which a void pointer could not correct later.
  void* interface_cast(QAccessible::InterfaceType t) override {
    return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
  }

  QStringList actionNames() const override { return Refused() ? QStringList() : QStringList(pressAction()); }
  // Checks for itself what actionNames() checked, since a modal box may have opened or the tab
  // gone in between.
  void doAction(const QString& name) override {
    if (isValid() && !Refused() && name == pressAction()) FBar->setCurrentIndex(FIndex);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  // A tab is not a TAccessibleWidget, so it has to put this question for its bar itself.
  bool Refused() const { return BlockedByModal(FBar.data()); }

  // Becomes null when the bar is destroyed; isValid() and parent() depend on that.
  QPointer<QTabBar> FBar;
  int FIndex;
};

// A tab bar: its tabs, then its scroll buttons while they are shown.
class TAccessibleTabBar : public TAccessibleWidget {
 public:
  explicit TAccessibleTabBar(QWidget* w) : TAccessibleWidget(w, QAccessible::PageTabList) {}
  // The tabs have no QObject whose end would remove them from Qt's cache, so they are deleted here
  // by id.
  ~TAccessibleTabBar() override {
    for (QAccessible::Id id : std::as_const(FTabs)) QAccessible::deleteAccessibleInterface(id);
  }
  // A copy would hold the same ids and delete the tabs a second time.
  TAccessibleTabBar(const TAccessibleTabBar&) = delete;
  TAccessibleTabBar& operator=(const TAccessibleTabBar&) = delete;

  // Tabs come first, then the base's children: with three tabs, index 2 is the last tab and index
  // 4 is the base's child 1. childCount() and indexOfChild() must keep to the same order.
  QAccessibleInterface* child(int index) const override {
    if (index < 0) return nullptr;
    if (index >= Bar()->count()) return TAccessibleWidget::child(index - Bar()->count());
    // value() gives 0 for an index not seen yet, which is no registered id. A tab's interface is
    // made at the first request and found again by id, so a client meets the same one each time.
    // Entries stay when tabs are removed; the tab then reports itself invalid.
    if (const QAccessible::Id id = FTabs.value(index)) return QAccessible::accessibleInterface(id);
    auto* tab = new TAccessibleTab(Bar(), index);
    FTabs.insert(index, QAccessible::registerAccessibleInterface(tab));
    return tab;
  }
  int childCount() const override { return Bar()->count() + TAccessibleWidget::childCount(); }
  // The reverse of child(): with three tabs, the base's child 1 gives 4. Comparing the parent
  // keeps out a tab that belongs to another bar.
  int indexOfChild(const QAccessibleInterface* c) const override {
    if (!c) return -1;
    if (c->object()) {
      const int k = TAccessibleWidget::indexOfChild(c);
      return k < 0 ? -1 : Bar()->count() + k;
    }
    const auto* tab = dynamic_cast<const TAccessibleTab*>(c);
    return tab && tab->parent() == this ? tab->Index() : -1;
  }
  QAccessibleInterface* focusChild() const override {
    return Bar()->currentIndex() >= 0 ? child(Bar()->currentIndex()) : nullptr;
  }
  // The bar speaks for its current tab. Without tabs the index is -1, for which Qt gives empty
  // texts.
  QString text(QAccessible::Text t) const override {
    const int current = Bar()->currentIndex();
    if (t == QAccessible::Name) {
      const QString name = Bar()->accessibleTabName(current);
      return name.isEmpty() ? StripAmp(Bar()->tabText(current)) : name;
    }
    if (t == QAccessible::Accelerator) return HotKey(Bar()->tabText(current));
    return {};
  }

 private:
  QTabBar* Bar() const { return static_cast<QTabBar*>(widget()); }
  // Tab index to interface id; mutable because child() is const and fills it on demand.
  mutable QHash<int, QAccessible::Id> FTabs;
};

// A combo box: its list (the popup's) and, when it is editable, its box.
class TAccessibleComboBox : public TAccessibleWidget {
 public:
  explicit TAccessibleComboBox(QWidget* w) : TAccessibleWidget(w, QAccessible::ComboBox) {}

  // The list is child 0 in both cases, so its index does not shift when the box becomes editable.
  QAccessibleInterface* child(int index) const override {
    if (index == 0) return QAccessible::queryAccessibleInterface(Combo()->view());
    if (index == 1 && Combo()->isEditable()) return QAccessible::queryAccessibleInterface(Combo()->lineEdit());
    return nullptr;
  }
  int childCount() const override { return Combo()->isEditable() ? 2 : 1; }
  int indexOfChild(const QAccessibleInterface* c) const override {
    if (!c || !c->object()) return -1;
    if (c->object() == Combo()->view()) return 0;
    return Combo()->isEditable() && c->object() == Combo()->lineEdit() ? 1 : -1;
  }
  // The list is not looked for here: a point outside the line edit gives null, even one over the
  // popup.
  QAccessibleInterface* childAt(int x, int y) const override {
    const QLineEdit* edit = Combo()->isEditable() ? Combo()->lineEdit() : nullptr;
    return edit && QRect(edit->mapToGlobal(QPoint(0, 0)), edit->size()).contains(x, y) ? child(1) : nullptr;
  }
  // An editable combo box is its box's focus proxy: the box has the focus.
  QAccessibleInterface* focusChild() const override { return Combo()->isEditable() ? child(1) : nullptr; }
  // Named by what is chosen, as on this desktop; the label names it
  // through a relation.
  QString text(QAccessible::Text t) const override {
    // An editable box gives the text as typed, which need not match an item. The Down key is given
    // as the key that opens the list.
    QString s;
    if (t == QAccessible::Name || t == QAccessible::Value)
      s = Combo()->isEditable() ? Combo()->lineEdit()->text() : Combo()->currentText();
    else if (t == QAccessible::Accelerator)
      s = QKeySequence(Qt::Key_Down).toString(QKeySequence::NativeText);
    return s.isEmpty() ? TAccessibleWidget::text(t) : s;
  }
  QAccessible::State state() const override {
    QAccessible::State s = TAccessibleWidget::state();
    s.expandable = true;
    s.expanded = Combo()->view()->isVisible();
    return s;
  }
  // Translated in QComboBox's own context, so that Qt's translations supply the text.
  QString localizedActionDescription(const QString& name) const override {
    return name == showMenuAction() || name == pressAction() ? QComboBox::tr("Open the combo box selection popup")
                                                             : QString();
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 protected:
  QStringList Actions() const override { return {showMenuAction(), pressAction()}; }
  // Both actions do the same and work as a switch: a second call closes the list again.
  void Act(const QString& name) override {
    if (name != showMenuAction() && name != pressAction()) return;
    if (Combo()->view()->isVisible())
      Combo()->hidePopup();
    else
      Combo()->showPopup();
  }

 private:
  QComboBox* Combo() const { return static_cast<QComboBox*>(widget()); }
};

// A scroll bar or a slider: its value, read and set.
class TAccessibleSlider : public TAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit TAccessibleSlider(QWidget* w)
      : TAccessibleWidget(w, qobject_cast<QScrollBar*>(w) ? QAccessible::ScrollBar : QAccessible::Slider) {}

  QString text(QAccessible::Text t) const override {
    // Another QAbstractSlider, such as a dial, leaves the text to the base but still gives its
    // number through currentValue().
    if (t == QAccessible::Value && (qobject_cast<QScrollBar*>(widget()) || qobject_cast<QSlider*>(widget())))
      return QString::number(Slider()->value());
    return TAccessibleWidget::text(t);
  }
  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return TAccessibleWidget::interface_cast(t);
  }
  QVariant currentValue() const override { return Slider()->value(); }
  // Qt holds the value within the range: with 0 to 100, a request for 250 sets 100. A value that
  // is no number counts as 0 before that.
  void setCurrentValue(const QVariant& value) override {
    if (!Refused()) Slider()->setValue(value.toInt());
  }
  QVariant maximumValue() const override { return Slider()->maximum(); }
  QVariant minimumValue() const override { return Slider()->minimum(); }
  QVariant minimumStepSize() const override { return Slider()->singleStep(); }

 private:
  QAbstractSlider* Slider() const { return static_cast<QAbstractSlider*>(widget()); }
};

}  // namespace

// The caller takes ownership of what these four return. The widget's class must fit the kind, as
// the casts inside are not checked.
QAccessibleInterface* NewAccessibleButton(QWidget* w) { return new TAccessibleButton(w); }
QAccessibleInterface* NewAccessibleTabBar(QWidget* w) { return new TAccessibleTabBar(w); }
QAccessibleInterface* NewAccessibleComboBox(QWidget* w) { return new TAccessibleComboBox(w); }
QAccessibleInterface* NewAccessibleSlider(QWidget* w) { return new TAccessibleSlider(w); }
