// What a screen reader reads and types (ours): one-line boxes, labels, the
// status bar and message boxes, each with its one accessible interface on
// AccessibleWidget. Stands in for the original platform's accessibility of
// those standard controls; AccessibleControls gives each class its kind.
#pragma once

class QAccessibleInterface;
class QWidget;

// A one-line box: its text read and changed, its caret and selection.
QAccessibleInterface* NewAccessibleLineEdit(QWidget* w);
// A label or a status bar: what it shows, read only.
QAccessibleInterface* NewAccessibleDisplay(QWidget* w);
// A message box: its caption and its message.
QAccessibleInterface* NewAccessibleMessageBox(QWidget* w);
