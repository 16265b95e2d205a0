// The layout tables of the class library: a form is built from a table
// (TLayout), one descriptor per control naming its class, parent, geometry,
// text, font, tab order and events; the classes a table may name; the binding
// of its events to handlers.
#pragma once

#include <QObject>
#include <QWidget>
#include <functional>
#include <initializer_list>
#include <map>
#include <utility>
#include <vector>

#include "Component.h"
#include "Controls.h"
#include "Events.h"
#include "SysUtils.h"

struct TLayoutFont {
  const char* Name;
  int Height;  // pixels; negative = character height, as the layouts give it
  bool Bold = false;
  bool Italic = false;
};

enum TPosition { poDesigned, poScreenCenter };
enum TBorderStyle { bsSizeable, bsSingle, bsDialog };

struct TLayoutControl {
  const char* Class;        // "TEdit", "TButton"...
  const char* Name;         // "Edit1"
  const char* Parent = "";  // "" = the form
  int Left = 0, Top = 0, Width = 0, Height = 0;
  const char* Text = "";              // caption or text; tabs and lines separated by '\n'
  const TLayoutFont* Font = nullptr;  // nullptr: the parent's font
  int TabOrder = -1;                  // -1: not a tab stop
  const char* Events = "";            // "OnExit=Edit1Exit;OnChange=..."
  const char* FocusControl = "";      // a label's buddy
  int Value = 0;                      // class-specific: TabIndex, panel width
  bool Visible = true;
  bool Enabled = true;            // a timer: running from creation
  const char* Picture = "";       // an image's picture: ":/name" (resource) or a file
  bool AutoSize = false;          // an image: sized to its picture
  TBevelCut BevelInner = bvNone;  // a panel's bevels
  TBevelCut BevelOuter = bvRaised;
};

struct TLayout {
  const char* Name;
  const char* Caption;
  int Left, Top;
  int ClientWidth, ClientHeight;
  TPosition Position = poDesigned;
  TBorderStyle BorderStyle = bsSizeable;
  TLayoutFont Font{"ＭＳ Ｐゴシック", -12};
  std::vector<TLayoutControl> Controls;
};

// What a layout descriptor becomes: a widget, a non-visual component, or both.
struct TLayoutItem {
  QWidget* Widget = nullptr;
  TComponent* Component = nullptr;
  QObject* Object = nullptr;  // the object dynamic_cast is applied to
};
// Makes the control of descriptor d: a widget inside parent, a component
// owned by owner (the form). A widget gets d's font and geometry from its
// factory, before its text, as the built-in classes' do; the building sets
// the rest (enabled, visible, focus, tab order).
using TControlFactory = std::function<TLayoutItem(TComponent* owner, QWidget* parent, const TLayoutControl& d)>;
// Adds a control class to the layout tables (the built-in controls and the
// timer are known from the start; the standard dialogs are added by
// RegisterStandardDialogs, Dialogs.h). Call before the first form using it is built.
void RegisterControlClass(const String& className, TControlFactory factory);

// The controls and components a window was built with, by name.
using TLayoutItems = std::map<String, TLayoutItem>;

// Gives window the table's caption, font, border, size and place, and creates
// its controls in table order, components owned by owner: each control's
// geometry, font, enabled and visible state, a label's buddy, and the tab order
// (each parent's tab stops by TabOrder, containers in place).
void BuildLayout(QWidget* window, TComponent* owner, const TLayout& layout, TLayoutItems& items);

// Connects the events named in the layout table to handlers; each handler
// runs through Dispatch. A name the table uses without a handler is a
// programming error and aborts.
void BindLayoutEvents(const TLayout& layout, TLayoutItems& items,
                      std::initializer_list<std::pair<const char*, TNotifyEvent>> handlers);

// A table naming a control, class or handler that does not exist: a
// programming error; reports the name and aborts.
[[noreturn]] void LayoutError(const String& name);
