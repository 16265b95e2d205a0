// The controls a screen reader presses, chooses in or sets (ours): push,
// tool, check and radio buttons, tab bars and their tabs, combo boxes,
// scroll bars and sliders, each with its one accessible interface on
// AccessibleWidget. Stands in for the original platform's accessibility of
// those standard controls; AccessibleControls gives each class its kind.
#pragma once

class QAccessibleInterface;
class QWidget;

// A button of any kind, and the frame's close button.
QAccessibleInterface* NewAccessibleButton(QWidget* w);
// A tab bar: its tabs, then its scroll buttons while they are shown.
QAccessibleInterface* NewAccessibleTabBar(QWidget* w);
// A combo box: its list and, when it is editable, its box.
QAccessibleInterface* NewAccessibleComboBox(QWidget* w);
// A scroll bar or a slider: its value.
QAccessibleInterface* NewAccessibleSlider(QWidget* w);
