#include "AccessibleControls.h"

#include <QAccessible>
#include <QHash>
#include <QString>
#include <QWidget>

#include "AccessibleButtons.h"
#include "AccessibleText.h"
#include "AccessibleWidget.h"

// Which classes get which kind of the program's interface (the kinds are in
// AccessibleButtons and AccessibleText; AccessibleWidget.cpp says why).
namespace {

template <QAccessible::Role R>
QAccessibleInterface* Plain(QWidget* w) {
  return new TAccessibleWidget(w, R);
}

// By the name of the class Qt is looking one up for, from the object's own
// class up: the classes Qt makes these kinds for. Others (item views, text
// editors, spin boxes, menus) have Qt's own: the ways in to an item view
// are its cells, which Qt makes anew at each look and keeps, and which no
// interface of the program can stand in for without Qt's (behind a modal
// box an item view takes no selection, ModalGuard.cpp).
QAccessibleInterface* AccessibleControl(const QString& className, QObject* object) {
  using TMaker = QAccessibleInterface* (*)(QWidget*);
  static const QHash<QString, TMaker> makers{
      {QStringLiteral("QAbstractButton"), NewAccessibleButton},
      {QStringLiteral("QPushButton"), NewAccessibleButton},
      {QStringLiteral("QToolButton"), NewAccessibleButton},
      {QStringLiteral("QCheckBox"), NewAccessibleButton},
      {QStringLiteral("QRadioButton"), NewAccessibleButton},
      {QStringLiteral("QLineEdit"), NewAccessibleLineEdit},
      {QStringLiteral("QTabBar"), NewAccessibleTabBar},
      {QStringLiteral("QComboBox"), NewAccessibleComboBox},
      {QStringLiteral("QScrollBar"), NewAccessibleSlider},
      {QStringLiteral("QSlider"), NewAccessibleSlider},
      {QStringLiteral("QAbstractSlider"), NewAccessibleSlider},
      {QStringLiteral("QLabel"), NewAccessibleDisplay},
      {QStringLiteral("QStatusBar"), NewAccessibleDisplay},
      {QStringLiteral("QMessageBox"), NewAccessibleMessageBox},
      {QStringLiteral("QDialog"), Plain<QAccessible::Dialog>},
      {QStringLiteral("QDialogButtonBox"), Plain<QAccessible::Grouping>},
      // Its pages but the one shown are hidden, so not among its children.
      {QStringLiteral("QStackedWidget"), Plain<QAccessible::LayeredPane>},
      {QStringLiteral("QSplitter"), Plain<QAccessible::Splitter>},
      {QStringLiteral("QSplitterHandle"), Plain<QAccessible::Grip>},
      {QStringLiteral("QSizeGrip"), Plain<QAccessible::Grip>},
      {QStringLiteral("QFrame"), Plain<QAccessible::Border>},
      {QStringLiteral("QWidget"), Plain<QAccessible::Client>},
  };
  if (!object || !object->isWidgetType()) return nullptr;
  const TMaker make = makers.value(className);
  if (!make) return nullptr;
  auto* w = static_cast<QWidget*>(object);
  if (className == QLatin1String("QLineEdit") && w->objectName() == QLatin1String("qt_spinbox_lineedit"))
    return nullptr;
  if (TAccessibleWidget::Going(w)) return nullptr;
  return make(w);
}

}  // namespace

void InstallAccessibleControls() {
  static bool done = false;
  if (done) return;
  done = true;
  QAccessible::installFactory(AccessibleControl);
}
