/*
 * Turns a layout table into live Qt widgets and components through a registry of factories keyed
 * by class name. BuildLayout sets up the window, creates the controls in table order while filling
 * the name map, then links label buddies and the tab order in later passes. BindLayoutEvents looks
 * its controls up in that same map, so it has to run after BuildLayout. A control, class or
 * handler name that cannot be resolved ends the process through LayoutError.
 */
#include "Layout.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include <QTabBar>

#include "Fonts.h"
#include "Timer.h"

void LayoutError(const String& name) {
  std::fprintf(stderr, "layout: no control or handler named %s\n", name.c_str());
  std::abort();
}

namespace {

// The registry lives inside the function so that it is constructed on first use, even when a class
// is registered during static initialization.
std::map<String, TControlFactory>& Factories() {
  static std::map<String, TControlFactory> f;
  return f;
}

// An empty string gives no lines and a final '\n' adds none, while an empty line in between is
// kept: "A\n\nB" gives three entries.
std::vector<String> SplitLines(const String& s) {
  std::vector<String> out;
  std::stringstream in(s);
  String line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// The widget of that name, of class T: a table that names another aborts.
template <class T>
T* Item(const TLayoutItems& items, const String& name) {
  auto it = items.find(name);
  T* p = it != items.end() ? dynamic_cast<T*>(it->second.Object) : nullptr;
  if (!p) LayoutError(name);
  return p;
}

// A control of the table takes its font and geometry before anything else:
// text set first would be laid out in the parent's font and again in its own.
template <class T>
T* Make(QWidget* parent, const TLayoutControl& d) {
  auto* w = new T(parent);
  if (d.Font) w->setFont(MakeFont(d.Font->Name, d.Font->Height, d.Font->Bold, d.Font->Italic));
  w->setGeometry(d.Left, d.Top, d.Width, d.Height);
  return w;
}

template <class T>
TLayoutItem WidgetItem(T* w) {
  return {w, nullptr, w};
}

void RegisterBuiltins() {
  static bool done = false;
  if (done) return;
  done = true;
  auto& f = Factories();
  f.emplace("TLabel", [](TComponent*, QWidget* parent, const TLayoutControl& d) {
    auto* w = Make<TLabel>(parent, d);
    w->SetCaption(d.Text);
    return WidgetItem(w);
  });
  f.emplace("TEdit", [](TComponent*, QWidget* parent, const TLayoutControl& d) {
    auto* w = Make<TEdit>(parent, d);
    w->SetText(d.Text);
    return WidgetItem(w);
  });
  f.emplace("TButton", [](TComponent*, QWidget* parent, const TLayoutControl& d) {
    auto* w = Make<TButton>(parent, d);
    w->SetCaption(d.Text);
    return WidgetItem(w);
  });
  f.emplace("TPanel", [](TComponent*, QWidget* parent, const TLayoutControl& d) {
    auto* w = Make<TPanel>(parent, d);
    w->SetBevelInner(d.BevelInner);
    w->SetBevelOuter(d.BevelOuter);
    return WidgetItem(w);
  });
  // The size from the table first; AutoSize applies after the geometry.
  f.emplace("TImage", [](TComponent*, QWidget* parent, const TLayoutControl& d) {
    auto* w = Make<TImage>(parent, d);
    if (d.Picture && *d.Picture) w->Picture()->LoadFromFile(d.Picture);
    return WidgetItem(w);
  });
  f.emplace("TMemo", [](TComponent*, QWidget* parent, const TLayoutControl& d) {
    auto* w = Make<TMemo>(parent, d);
    w->Lines.SetText(d.Text);
    return WidgetItem(w);
  });
  // Value: the interval in milliseconds (0: the timer's default).
  f.emplace("TTimer", [](TComponent* owner, QWidget*, const TLayoutControl& d) {
    auto* t = new TTimer(owner);
    if (d.Value > 0) t->SetInterval(static_cast<unsigned>(d.Value));
    // A new timer is already running with its default interval, so a disabled entry is stopped
    // here, before control returns to the event loop and a tick could get through.
    t->SetEnabled(d.Enabled);
    return TLayoutItem{nullptr, t, t};
  });
  f.emplace("TTabControl", [](TComponent*, QWidget* parent, const TLayoutControl& d) {
    auto* w = Make<TTabControl>(parent, d);
    // The tabs go in first, as Value is an index into them.
    w->SetTabs(SplitLines(d.Text));
    w->SetTabIndex(d.Value);
    return WidgetItem(w);
  });
  f.emplace("TStatusBar", [](TComponent*, QWidget* parent, const TLayoutControl& d) {
    auto* w = Make<TStatusBar>(parent, d);
    w->AddPanel(d.Value > 0 ? d.Value : 50);
    w->Panels[0].SetText(d.Text);
    return WidgetItem(w);
  });
}

}  // namespace

void RegisterControlClass(const String& className, TControlFactory factory) {
  RegisterBuiltins();
  // Assignment replaces an earlier factory of the same name, a built-in one included.
  Factories()[className] = std::move(factory);
}

void BuildLayout(QWidget* window, TComponent* owner, const TLayout& layout, TLayoutItems& items) {
  RegisterBuiltins();
  window->setObjectName(Q(layout.Name));
  window->setWindowTitle(Q(layout.Caption));
  // Controls without a font of their own inherit this one, so it is set before they are created.
  window->setFont(MakeFont(layout.Font.Name, layout.Font.Height, layout.Font.Bold, layout.Font.Italic));
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  // CustomizeWindowHint drops the default title bar buttons, which leaves the title, system menu
  // and close button listed here, without minimize or maximize.
  if (layout.BorderStyle == bsDialog)
    window->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  window->resize(layout.ClientWidth, layout.ClientHeight);
  if (layout.BorderStyle != bsSizeable) window->setFixedSize(layout.ClientWidth, layout.ClientHeight);
  window->move(layout.Left, layout.Top);

  for (const TLayoutControl& d : layout.Controls) {
    QWidget* parent = window;
    if (d.Parent && *d.Parent) {
      // The parent is looked up among the items made so far, so a container must stand before its
      // children in the table; a component without a widget cannot be a parent.
      auto it = items.find(d.Parent);
      if (it == items.end() || !it->second.Widget) LayoutError(d.Parent);
      parent = it->second.Widget;
    }
    auto fit = Factories().find(d.Class);
    if (fit == Factories().end()) LayoutError(d.Class);
    TLayoutItem item = fit->second(owner, parent, d);
    if (item.Object) item.Object->setObjectName(Q(d.Name));
    if (item.Component) item.Component->Name = d.Name;
    if (QWidget* w = item.Widget) {
      if (auto* img = dynamic_cast<TImage*>(w)) img->SetAutoSize(d.AutoSize);
      if (!d.Enabled) w->setEnabled(false);
      // A negative TabOrder takes away focus by mouse click as well as by the Tab key.
      if (d.TabOrder < 0 && w->focusPolicy() != Qt::NoFocus && !dynamic_cast<TTabControl*>(w))
        w->setFocusPolicy(Qt::NoFocus);
      // An explicit hide keeps the control hidden when the window is shown later, which would
      // otherwise show it along with the other children.
      if (!d.Visible) w->hide();
    }
    items[d.Name] = item;
  }
  // This is a second pass because a label may name a buddy that stands later in the table.
  for (const TLayoutControl& d : layout.Controls)
    if (d.FocusControl && *d.FocusControl)
      Item<TLabel>(items, d.Name)->SetFocusControl(Item<QWidget>(items, d.FocusControl));

  // Tab order: each parent's tab stops by TabOrder, containers in place.
  std::vector<QWidget*> chain;
  // Walks depth first, putting a container's children right after it. With Edit1 at 0, a panel
  // that takes no focus at 1 holding Edit2, and Button1 at 2, the chain is Edit1, Edit2, Button1.
  // A container needs a TabOrder of 0 or more for its children to be reached.
  std::function<void(const String&)> walk = [&](const String& parent) {
    std::vector<const TLayoutControl*> kids;
    for (const TLayoutControl& d : layout.Controls)
      if (String(d.Parent ? d.Parent : "") == parent && d.TabOrder >= 0) kids.push_back(&d);
    // Equal TabOrder values stay in table order.
    std::stable_sort(kids.begin(), kids.end(), [](auto* a, auto* b) { return a->TabOrder < b->TabOrder; });
    for (const TLayoutControl* d : kids) {
      QWidget* w = items[d->Name].Widget;
      if (!w) continue;
      if (auto* tc = dynamic_cast<TTabControl*>(w))
        chain.push_back(tc->TabBar());
      else if (w->focusPolicy() != Qt::NoFocus)
        chain.push_back(w);
      walk(d->Name);
    }
  };
  walk("");
  for (size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void BindLayoutEvents(const TLayout& layout, TLayoutItems& items,
                      std::initializer_list<std::pair<const char*, TNotifyEvent>> handlers) {
  std::map<String, TNotifyEvent> byName;
  for (const auto& [name, fn] : handlers) byName[name] = fn;
  for (const TLayoutControl& d : layout.Controls) {
    // "OnExit=Edit1Exit;OnChange=Edit1Change" becomes two lines and so two bindings; a piece
    // without '=', such as an empty one, is skipped.
    for (const String& binding : SplitLines([&] {
           String s = d.Events ? d.Events : "";
           for (char& c : s)
             if (c == ';') c = '\n';
           return s;
         }())) {
      size_t eq = binding.find('=');
      if (eq == String::npos) continue;
      String event = Trim(binding.substr(0, eq)), handler = Trim(binding.substr(eq + 1));
      auto* source = dynamic_cast<TEventSource*>(items[d.Name].Object);
      TNotifyEvent* slot = source ? source->EventSlot(event) : nullptr;
      auto h = byName.find(handler);
      if (!slot) LayoutError(String(d.Name) + "." + event);
      if (h == byName.end()) LayoutError(handler);
      *slot = h->second;
    }
  }
}
