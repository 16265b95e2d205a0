// A control's one accessible interface as the program makes it (ours):
// Qt's public widget interface with the modal rule, and the roles, names
// and children a screen reader is given. Each kind of control
// (AccessibleButtons, AccessibleText) is one of these.
#pragma once

#include <QAccessibleWidget>
#include <QList>
#include <QString>
#include <QStringList>

class QObject;
class QWidget;

// A control's text as read out: without the '&' of its mnemonic.
QString StripAmp(QString s);
// The key of a text's mnemonic ("Alt+O"), or none.
QString HotKey(const QString& s);

class TAccessibleWidget : public QAccessibleWidget {
 public:
  TAccessibleWidget(QWidget* w, QAccessible::Role role) : QAccessibleWidget(w, role) {}
  ~TAccessibleWidget() override;
  TAccessibleWidget(const TAccessibleWidget&) = delete;
  TAccessibleWidget& operator=(const TAccessibleWidget&) = delete;

  // Whether a change a screen reader asks for is refused: the control's
  // window is behind a modal box (see AccessibleWidget.cpp).
  bool Refused() const;
  // Whether the widget is past its destroyed() and so is to get no
  // interface (see AccessibleWidget.cpp).
  static bool Going(const QObject* o);

  QAccessible::Role role() const override;
  QAccessible::State state() const override;
  QString text(QAccessible::Text t) const override;
  QAccessibleInterface* child(int index) const override;
  int childCount() const override;
  int indexOfChild(const QAccessibleInterface* c) const override;
  // Not to be overridden: a kind's actions are Actions() and Act().
  QStringList actionNames() const final;
  void doAction(const QString& name) final;

 protected:
  virtual QStringList Actions() const { return QAccessibleWidget::actionNames(); }
  virtual void Act(const QString& name) { QAccessibleWidget::doAction(name); }
  // The child widgets a screen reader is shown, in order.
  QList<QWidget*> Shown() const;

 private:
  QString DerivedName() const;
};
