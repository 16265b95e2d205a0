#include "Controls.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QFocusEvent>
#include <QImageReader>
#include <QMimeData>
#include <QMouseEvent>
#include <QTextBlock>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QProxyStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>

#include "Dialogs.h"
#include "Fonts.h"
#include "Forms.h"
#include "Timer.h"

namespace {

QString Q(const String& s) { return QString::fromStdString(s); }

std::vector<String> SplitLines(const String& s) {
  std::vector<String> out;
  std::stringstream in(s);
  String line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

std::set<void*>& LiveEdits() {
  static std::set<void*> edits;
  return edits;
}

// Eats the next mouse press (and its release) that reaches a widget: the
// click that moved the focus away from a box whose check opened a message box.
class TDropClick : public QObject {
 public:
  explicit TDropClick(QWidget* target) : QObject(target) {
    target->installEventFilter(this);
    // Only the click being delivered now: gone once the event loop is reached.
    QTimer::singleShot(0, this, [this] { deleteLater(); });
  }
  bool eventFilter(QObject*, QEvent* e) override {
    switch (e->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseButtonRelease:
        return true;
      default:
        return false;
    }
  }
};

}  // namespace

// --------------------------------------------------------------------- TLabel

TLabel::TLabel(QWidget* parent) : TControl<QLabel>(parent) { setTextFormat(Qt::PlainText); }

String TLabel::Caption() const { return text().toStdString(); }
void TLabel::SetCaption(const String& s) { setText(Q(s)); }

// ---------------------------------------------------------------------- TEdit
//
// Leaving a box. Every way the focus or the shown contents can leave a box runs
// that box's OnExit exactly once, before anything else happens; a focus move
// made by the layer itself runs no check; one user action shows at most one
// message from the checks. This holds because:
// - the user's focus moves (Tab, Backtab, a click on a control that takes the
//   focus, the tab bar included) reach the box as a focus-out, and that runs
//   Leave once per move;
// - a control that acts without taking the focus (a tab changed or a button
//   pressed by an accessibility action) calls LeaveBoxFor first, which runs
//   Leave and then moves the focus as a click would, quietly; the mouse wheel
//   does not change the tab, and a box takes no drops;
// - when the check shows a message the click that moved the focus is dropped
//   and the focus is given back to the box by MoveFocusQuietly, so the box it
//   passes through (the one clicked) runs no check and nothing chains.

namespace {

// Set while the layer moves the focus itself: no box runs its check.
bool LayerMovesFocus = false;

void MoveFocusQuietly(QWidget* w) {
  const bool was = LayerMovesFocus;
  LayerMovesFocus = true;
  w->setFocus(Qt::OtherFocusReason);
  LayerMovesFocus = was;
}

}  // namespace

TEdit::TEdit(QWidget* parent) : TControl<QLineEdit>(parent) {
  LiveEdits().insert(static_cast<void*>(this));
  setAcceptDrops(false);
  connect(this, &QLineEdit::textEdited, this, [this] {
    if (OnChange) Dispatch([this] { OnChange(this); });
  });
}

TEdit::~TEdit() { LiveEdits().erase(static_cast<void*>(this)); }

String TEdit::Text() const { return text().toStdString(); }
void TEdit::SetText(const String& s) { setText(Q(s)); }

TNotifyEvent* TEdit::EventSlot(const String& name) {
  if (name == "OnExit") return &OnExit;
  if (name == "OnChange") return &OnChange;
  return nullptr;
}

void TEdit::focusOutEvent(QFocusEvent* e) {
  QLineEdit::focusOutEvent(e);
  if (LayerMovesFocus) return;
  Qt::FocusReason reason = e->reason();
  if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return;
  // Hidden or disabled by the program: Qt moves the focus on as if by Tab.
  if (!isVisible() || !isEnabled()) return;
  QWidget* next = QApplication::focusWidget();
  if (!next || next->window() != window()) return;
  Leave(next, reason == Qt::MouseFocusReason);
}

bool TEdit::Leave(QWidget* next, bool byClick) {
  if (!OnExit) return true;
  int before = Application->DialogCount();
  QPointer<TEdit> self(this);
  Dispatch([this] { OnExit(this); });
  if (!self || Application->DialogCount() == before) return true;
  // The handler showed a box: the click that took the focus does not go on,
  // and the focus comes back here once the focus change under way is done.
  if (byClick && next) new TDropClick(next);
  QTimer::singleShot(0, this, [this] {
    if (isVisible() && isEnabled()) MoveFocusQuietly(this);
  });
  return false;
}

bool LeaveBoxFor(QWidget* control) {
  // The window's focus child, whether or not the window is active now.
  auto* box = dynamic_cast<TEdit*>(control->window()->focusWidget());
  if (!box || box == control || LayerMovesFocus || !box->isVisible() || !box->isEnabled()) return true;
  if (!box->Leave(control, false)) return false;
  if (control->isVisible() && control->isEnabled()) MoveFocusQuietly(control);
  return true;
}

long SendMessageA(HWND handle, unsigned msg, unsigned long, long) {
  if (!LiveEdits().count(handle)) return 0;
  auto* edit = static_cast<TEdit*>(handle);
  switch (msg) {
    case EM_CANUNDO: return edit->isUndoAvailable() ? 1 : 0;
    case EM_UNDO: {
      bool could = edit->isUndoAvailable();
      edit->undo();
      return could ? 1 : 0;
    }
    default: return 0;
  }
}

// -------------------------------------------------------------------- TButton

TButton::TButton(QWidget* parent) : TControl<QPushButton>(parent) {
  setFocusPolicy(Qt::StrongFocus);
  // An auto-default button is the default one while it has the focus, and
  // Return presses it.
  setAutoDefault(true);
  connect(this, &QPushButton::clicked, this, [this] {
    if (OnClick && LeaveBoxFor(this)) Dispatch([this] { OnClick(this); });
  });
}

String TButton::Caption() const { return text().toStdString(); }
void TButton::SetCaption(const String& s) { setText(Q(s)); }

TNotifyEvent* TButton::EventSlot(const String& name) { return name == "OnClick" ? &OnClick : nullptr; }

// --------------------------------------------------------------------- TPanel

TPanel::TPanel(QWidget* parent) : TControl<QFrame>(parent) { setFrameStyle(QFrame::NoFrame); }

void TPanel::SetBevelInner(TBevelCut b) {
  FBevelInner = b;
  update();
}

void TPanel::SetBevelOuter(TBevelCut b) {
  FBevelOuter = b;
  update();
}

void TPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QRect r = rect();
  const QColor light = palette().color(QPalette::Light), dark = palette().color(QPalette::Dark);
  for (TBevelCut cut : {FBevelOuter, FBevelInner}) {
    if (cut == bvNone || r.width() < 2 || r.height() < 2) continue;
    p.setPen(cut == bvRaised ? light : dark);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(cut == bvRaised ? dark : light);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
    r.adjust(1, 1, -1, -1);
  }
}

// --------------------------------------------------------------------- TImage

bool TPicture::Empty() const { return FImage->FCanvas.Image().isNull(); }
int TPicture::Width() const { return FImage->FCanvas.Width(); }
int TPicture::Height() const { return FImage->FCanvas.Height(); }

void TPicture::LoadFromFile(const String& name) {
  QImageReader reader(Q(name));
  QImage image = reader.read();
  if (image.isNull()) throw EFOpenError(name);
  Assign(image);
}

void TPicture::Assign(const QImage& image) {
  FImage->FCanvas.SetImage(image);
  FImage->PictureChanged();
}

TImage::TImage(QWidget* parent) : TControl<QWidget>(parent) {
  FCanvas.OnChange = [this] { update(); };
}

TCanvas* TImage::Canvas() {
  if (FCanvas.Image().isNull()) {
    FCanvas.SetSize(std::max(width(), 1), std::max(height(), 1));
    PictureChanged();
  }
  return &FCanvas;
}

void TImage::SetAutoSize(bool a) {
  FAutoSize = a;
  PictureChanged();
}

void TImage::PictureChanged() {
  if (FAutoSize && !FPicture.Empty()) resize(FPicture.Width(), FPicture.Height());
  update();
}

void TImage::paintEvent(QPaintEvent* e) {
  if (FCanvas.Image().isNull()) return;
  QPainter p(this);
  p.drawImage(e->rect().topLeft(), FCanvas.Image(), e->rect());
}

// ---------------------------------------------------------------------- TMemo

TMemo::TMemo(QWidget* parent) : TControl<QPlainTextEdit>(parent) {}

int TMemoLines::Count() const {
  const QTextDocument* doc = FMemo->document();
  return doc->isEmpty() ? 0 : doc->blockCount();
}

String TMemoLines::operator[](int index) const {
  if (index < 0 || index >= Count())
    throw Exception("リストのインデックスが範囲を超えています (" + IntToStr(index) + ")");
  return FMemo->document()->findBlockByNumber(index).text().toStdString();
}

String TMemoLines::Text() const { return FMemo->toPlainText().toStdString(); }
void TMemoLines::SetText(const String& text) { FMemo->setPlainText(Q(text)); }

// ---------------------------------------------------------------- TTabControl

namespace {

// The native tab control pads a tab's text by 6 pixels on each side; Qt's
// styles pad by 12, so the four tabs of a 233-pixel control would not fit.
class TTabPadding : public QProxyStyle {
 public:
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    if (metric == PM_TabBarTabHSpace) return 12;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }
  // Nor does it change tab on the mouse wheel.
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == SH_TabBar_AllowWheelScrolling) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

QStyle* TabPaddingStyle() {
  static QPointer<QStyle> style;
  if (!style) {
    style = new TTabPadding;
    style->setParent(qApp);
  }
  return style;
}

}  // namespace

TTabControl::TTabControl(QWidget* parent) : TControl<QWidget>(parent), FTabs(new QTabBar(this)) {
  FTabs->setStyle(TabPaddingStyle());
  FTabs->setDrawBase(false);
  FTabs->setExpanding(false);
  FTabs->setUsesScrollButtons(true);
  // A click on a tab takes the focus, so a box's check runs first.
  FTabs->setFocusPolicy(Qt::StrongFocus);
  FTabs->move(2, 0);
  connect(FTabs, &QTabBar::currentChanged, this, &TTabControl::TabMoved);
}

void TTabControl::TabMoved(int index) {
  const int previous = FIndex;
  FIndex = index;
  if (FQuiet || !OnChange) return;
  // Not by a click: a box may still hold the focus. The tab goes back while
  // the box is left, and moves again once it has been.
  if (QWidget* f = window()->focusWidget(); f && f != FTabs && dynamic_cast<TEdit*>(f)) {
    SetTabIndex(previous);
    if (!LeaveBoxFor(FTabs)) return;
    SetTabIndex(index);
  }
  Dispatch([this] { OnChange(this); });
}

void TTabControl::SetTabs(const std::vector<String>& tabs) {
  FQuiet = true;
  while (FTabs->count()) FTabs->removeTab(0);
  for (const String& t : tabs) FTabs->addTab(Q(t));
  FTabs->resize(std::min(FTabs->sizeHint().width(), std::max(0, width() - 4)), FTabs->sizeHint().height());
  FQuiet = false;
}

int TTabControl::TabCount() const { return FTabs->count(); }
int TTabControl::TabIndex() const { return FTabs->currentIndex(); }

void TTabControl::SetTabIndex(int index) {
  FQuiet = true;
  FTabs->setCurrentIndex(index);
  FQuiet = false;
}

TNotifyEvent* TTabControl::EventSlot(const String& name) { return name == "OnChange" ? &OnChange : nullptr; }

void TTabControl::resizeEvent(QResizeEvent*) {
  FTabs->resize(std::min(FTabs->sizeHint().width(), std::max(0, width() - 4)), FTabs->sizeHint().height());
}

void TTabControl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QStyleOptionTabWidgetFrame opt;
  opt.initFrom(this);
  opt.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
  opt.shape = QTabBar::RoundedNorth;
  opt.tabBarSize = FTabs->size();
  opt.tabBarRect = FTabs->geometry();
  int top = FTabs->geometry().bottom() + 1 - style()->pixelMetric(QStyle::PM_TabBarBaseOverlap, nullptr, this);
  opt.rect = QRect(0, top, width(), height() - top);
  opt.tabBarRect.translate(0, -top);
  style()->drawPrimitive(QStyle::PE_FrameTabWidget, &opt, &p, this);
}

// ----------------------------------------------------------------- TStatusBar

String TStatusPanel::Text() const { return FLabel->text().toStdString(); }
void TStatusPanel::SetText(const String& s) { FLabel->setText(Q(s)); }

TStatusBar::TStatusBar(QWidget* parent) : TControl<QStatusBar>(parent) { setSizeGripEnabled(true); }

void TStatusBar::AddPanel(int width) {
  auto* label = new QLabel(this);
  label->setTextFormat(Qt::PlainText);
  label->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  // A panel wider than the bar is cut off at the bar's end.
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  label->setMaximumWidth(width);
  addWidget(label, 1);
  Panels.Items.emplace_back(label);
}

// ---------------------------------------------------------- the layout tables

namespace {

std::map<String, TControlFactory>& Factories() {
  static std::map<String, TControlFactory> f;
  return f;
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
  f.emplace("TLabel", [](TForm*, QWidget* parent, const TLayoutControl& d) {
    auto* w = new TLabel(parent);
    w->SetCaption(d.Text);
    return WidgetItem(w);
  });
  f.emplace("TEdit", [](TForm*, QWidget* parent, const TLayoutControl& d) {
    auto* w = new TEdit(parent);
    w->SetText(d.Text);
    return WidgetItem(w);
  });
  f.emplace("TButton", [](TForm*, QWidget* parent, const TLayoutControl& d) {
    auto* w = new TButton(parent);
    w->SetCaption(d.Text);
    return WidgetItem(w);
  });
  f.emplace("TPanel", [](TForm*, QWidget* parent, const TLayoutControl& d) {
    auto* w = new TPanel(parent);
    w->SetBevelInner(d.BevelInner);
    w->SetBevelOuter(d.BevelOuter);
    return WidgetItem(w);
  });
  // The size from the table first; AutoSize applies after the geometry.
  f.emplace("TImage", [](TForm*, QWidget* parent, const TLayoutControl& d) {
    auto* w = new TImage(parent);
    if (d.Picture && *d.Picture) w->Picture()->LoadFromFile(d.Picture);
    return WidgetItem(w);
  });
  f.emplace("TMemo", [](TForm*, QWidget* parent, const TLayoutControl& d) {
    auto* w = new TMemo(parent);
    w->Lines.SetText(d.Text);
    return WidgetItem(w);
  });
  // Value: the interval in milliseconds (0: the timer's default).
  f.emplace("TTimer", [](TForm* form, QWidget*, const TLayoutControl& d) {
    auto* t = new TTimer(form);
    if (d.Value > 0) t->SetInterval(static_cast<unsigned>(d.Value));
    t->SetEnabled(d.Enabled);
    return TLayoutItem{nullptr, t, t};
  });
  f.emplace("TTabControl", [](TForm*, QWidget* parent, const TLayoutControl& d) {
    auto* w = new TTabControl(parent);
    w->resize(d.Width, d.Height);
    w->SetTabs(SplitLines(d.Text));
    w->SetTabIndex(d.Value);
    return WidgetItem(w);
  });
  f.emplace("TStatusBar", [](TForm*, QWidget* parent, const TLayoutControl& d) {
    auto* w = new TStatusBar(parent);
    w->AddPanel(d.Value > 0 ? d.Value : 50);
    w->Panels[0].SetText(d.Text);
    return WidgetItem(w);
  });
  RegisterStandardDialogs();
}

}  // namespace

void RegisterControlClass(const String& className, TControlFactory factory) {
  RegisterBuiltins();
  Factories()[className] = std::move(factory);
}

// ---------------------------------------------------------------------- TForm

TForm::TForm(TComponent* AOwner, const TLayout& layout)
    : QWidget(nullptr), TComponent(AOwner), FLayout(layout), FPosition(layout.Position) {
  Application->Initialize();
  Build();
}

TForm::~TForm() = default;

void TForm::MissingControl(const String& name) {
  std::fprintf(stderr, "layout: no control or handler named %s\n", name.c_str());
  std::abort();
}

void TForm::Build() {
  RegisterBuiltins();
  setObjectName(Q(FLayout.Name));
  setWindowTitle(Q(FLayout.Caption));
  setFont(MakeFont(FLayout.Font.Name, FLayout.Font.Height, FLayout.Font.Bold, FLayout.Font.Italic));
  setAttribute(Qt::WA_DeleteOnClose, false);
  if (FLayout.BorderStyle == bsDialog)
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  resize(FLayout.ClientWidth, FLayout.ClientHeight);
  if (FLayout.BorderStyle != bsSizeable) setFixedSize(FLayout.ClientWidth, FLayout.ClientHeight);
  move(FLayout.Left, FLayout.Top);

  for (const TLayoutControl& d : FLayout.Controls) {
    QWidget* parent = this;
    if (d.Parent && *d.Parent) {
      auto it = FItems.find(d.Parent);
      if (it == FItems.end() || !it->second.Widget) MissingControl(d.Parent);
      parent = it->second.Widget;
    }
    auto fit = Factories().find(d.Class);
    if (fit == Factories().end()) MissingControl(d.Class);
    TLayoutItem item = fit->second(this, parent, d);
    if (item.Object) item.Object->setObjectName(Q(d.Name));
    if (item.Component) item.Component->Name = d.Name;
    if (QWidget* w = item.Widget) {
      if (d.Font) w->setFont(MakeFont(d.Font->Name, d.Font->Height, d.Font->Bold, d.Font->Italic));
      w->setGeometry(d.Left, d.Top, d.Width, d.Height);
      if (auto* img = dynamic_cast<TImage*>(w)) img->SetAutoSize(d.AutoSize);
      if (!d.Enabled) w->setEnabled(false);
      if (d.TabOrder < 0 && w->focusPolicy() != Qt::NoFocus && !dynamic_cast<TTabControl*>(w))
        w->setFocusPolicy(Qt::NoFocus);
      if (!d.Visible) w->hide();
    }
    FItems[d.Name] = item;
  }
  for (const TLayoutControl& d : FLayout.Controls)
    if (d.FocusControl && *d.FocusControl) Find<TLabel>(d.Name)->SetFocusControl(Find<QWidget>(d.FocusControl));

  // Tab order: each parent's tab stops by TabOrder, containers in place.
  std::vector<QWidget*> chain;
  std::function<void(const String&)> walk = [&](const String& parent) {
    std::vector<const TLayoutControl*> kids;
    for (const TLayoutControl& d : FLayout.Controls)
      if (String(d.Parent ? d.Parent : "") == parent && d.TabOrder >= 0) kids.push_back(&d);
    std::stable_sort(kids.begin(), kids.end(),
                     [](auto* a, auto* b) { return a->TabOrder < b->TabOrder; });
    for (const TLayoutControl* d : kids) {
      QWidget* w = FItems[d->Name].Widget;
      if (!w) continue;
      if (auto* tc = dynamic_cast<TTabControl*>(w)) chain.push_back(tc->TabBar());
      else if (w->focusPolicy() != Qt::NoFocus) chain.push_back(w);
      walk(d->Name);
    }
  };
  walk("");
  for (size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void TForm::BindEvents(std::initializer_list<std::pair<const char*, TNotifyEvent>> handlers) {
  std::map<String, TNotifyEvent> byName;
  for (const auto& [name, fn] : handlers) byName[name] = fn;
  for (const TLayoutControl& d : FLayout.Controls) {
    for (const String& binding : SplitLines([&] {
           String s = d.Events ? d.Events : "";
           for (char& c : s)
             if (c == ';') c = '\n';
           return s;
         }())) {
      size_t eq = binding.find('=');
      if (eq == String::npos) continue;
      String event = Trim(binding.substr(0, eq)), handler = Trim(binding.substr(eq + 1));
      auto* source = dynamic_cast<TEventSource*>(FItems[d.Name].Object);
      TNotifyEvent* slot = source ? source->EventSlot(event) : nullptr;
      auto h = byName.find(handler);
      if (!slot) MissingControl(String(d.Name) + "." + event);
      if (h == byName.end()) MissingControl(handler);
      *slot = h->second;
    }
  }
}

void TForm::EnsureCreated() {
  if (FCreated) return;
  FCreated = true;
  Dispatch([this] { FormCreate(); });
}

String TForm::Caption() const { return windowTitle().toStdString(); }
void TForm::SetCaption(const String& s) { setWindowTitle(Q(s)); }

QMargins TForm::FrameMargins() const {
  QRect f = frameGeometry(), g = geometry();
  return {g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom()};
}

int TForm::Left() const { return frameGeometry().x(); }
int TForm::Top() const { return frameGeometry().y(); }
int TForm::Width() const {
  if (!FFrameKnown && FWantOuter && FWantOuter->width() >= 0) return FWantOuter->width();
  return frameGeometry().width();
}
int TForm::Height() const {
  if (!FFrameKnown && FWantOuter && FWantOuter->height() >= 0) return FWantOuter->height();
  return frameGeometry().height();
}

void TForm::SetLeft(int v) { move(v, Top()); }
void TForm::SetTop(int v) { move(Left(), v); }

// An unchanged outer size changes nothing: assigning Width to itself before
// the frame is known must not shrink the client by the frame later. Until
// then, only the sides set are wanted (-1: keep the client's).
void TForm::SetWidth(int v) {
  if (v == Width()) return;
  QMargins m = FrameMargins();
  resize(std::max(0, v - m.left() - m.right()), height());
  if (!FFrameKnown) FWantOuter = QSize(v, FWantOuter ? FWantOuter->height() : -1);
}

void TForm::SetHeight(int v) {
  if (v == Height()) return;
  QMargins m = FrameMargins();
  resize(width(), std::max(0, v - m.top() - m.bottom()));
  if (!FFrameKnown) FWantOuter = QSize(FWantOuter ? FWantOuter->width() : -1, v);
}

void TForm::Centre(QSize client) {
  QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!s) return;
  QRect avail = s->availableGeometry();
  QMargins m = FrameMargins();
  QSize outer(client.width() + m.left() + m.right(), client.height() + m.top() + m.bottom());
  // A window larger than the area keeps its title bar on it (top left).
  move(avail.x() + std::max(0, (avail.width() - outer.width()) / 2),
       avail.y() + std::max(0, (avail.height() - outer.height()) / 2));
}

void TForm::Show() {
  EnsureCreated();
  show();
  raise();
  activateWindow();
}

int TForm::ShowModal() {
  EnsureCreated();
  ModalResult = 0;
  setWindowModality(Qt::ApplicationModal);
  // Kept above its owner window by the window manager.
  if (auto* owner = dynamic_cast<TForm*>(Owner()); owner && owner->windowHandle()) {
    winId();
    if (windowHandle()) windowHandle()->setTransientParent(owner->windowHandle());
  }
  QEventLoop loop;
  FModalLoop = &loop;
  Show();
  loop.exec(QEventLoop::DialogExec);
  FModalLoop = nullptr;
  setWindowModality(Qt::NonModal);
  return ModalResult;
}

void TForm::setVisible(bool visible) {
  if (visible && !isVisible()) {
    EnsureCreated();
    // Centred before the native window exists, so that the place is the
    // frame's and the window manager moves the client inside its frame: that
    // move reports the frame, and the window is centred again with it.
    if (FPosition == poScreenCenter) {
      FCentrePending = true;
      Centre(size());
      FCentrePending = !FFrameKnown;
    }
  }
  QWidget::setVisible(visible);
}

void TForm::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (e->spontaneous()) return;
  EnsureCreated();
}

bool TForm::event(QEvent* e) {
  bool r = QWidget::event(e);
  if (!FFrameKnown && isVisible() && (e->type() == QEvent::Move || e->type() == QEvent::Resize ||
                                      e->type() == QEvent::Show)) {
    QMargins m = FrameMargins();
    if (!m.isNull()) {
      FFrameKnown = true;
      // The resize of a mapped window may land later: centre on the size asked for.
      QSize client = size();
      if (FWantOuter) {
        QSize want = *FWantOuter;
        FWantOuter.reset();
        client = QSize(want.width() >= 0 ? std::max(0, want.width() - m.left() - m.right()) : width(),
                       want.height() >= 0 ? std::max(0, want.height() - m.top() - m.bottom()) : height());
        resize(client);
      }
      if (FCentrePending) {
        FCentrePending = false;
        Centre(client);
      }
    }
  }
  return r;
}

void TForm::SetOnDropFile(std::function<void(const String&)> handler) {
  FOnDropFile = std::move(handler);
  setAcceptDrops(bool(FOnDropFile));
}

std::optional<String> TForm::DroppedFile(const QMimeData* data) {
  if (!data || !data->hasUrls()) return std::nullopt;
  const QList<QUrl> urls = data->urls();
  if (urls.size() != 1 || !urls[0].isLocalFile()) return std::nullopt;
  const QString path = urls[0].toLocalFile();
  if (path.isEmpty() || QFileInfo(path).isDir()) return std::nullopt;
  return path.toStdString();
}

namespace {

// A drop the form takes is a copy whatever the source proposes: accepting a
// move would let the file manager delete the file it dragged.
bool TakeAsCopy(QDropEvent* e, bool wanted) {
  if (!wanted || !(e->possibleActions() & Qt::CopyAction)) {
    e->ignore();
    return false;
  }
  e->setDropAction(Qt::CopyAction);
  e->accept();
  return true;
}

}  // namespace

// A window under a modal one takes no drop, as a disabled window takes none
// on the original platform.
bool TForm::TakesDrop(const QMimeData* data) const {
  QWidget* modal = QApplication::activeModalWidget();
  return FOnDropFile && (!modal || modal == window()) && DroppedFile(data);
}

void TForm::dragEnterEvent(QDragEnterEvent* e) { TakeAsCopy(e, TakesDrop(e->mimeData())); }
void TForm::dragMoveEvent(QDragMoveEvent* e) { TakeAsCopy(e, TakesDrop(e->mimeData())); }

void TForm::dropEvent(QDropEvent* e) {
  std::optional<String> file = TakesDrop(e->mimeData()) ? DroppedFile(e->mimeData()) : std::nullopt;
  if (!TakeAsCopy(e, bool(file))) return;
  // After the drop has been answered: the handler may open dialogs, and the
  // drag source waits for the answer.
  Application->Post([self = QPointer<TForm>(this), path = *file] {
    if (self && self->FOnDropFile) self->FOnDropFile(path);
  });
}

void TForm::closeEvent(QCloseEvent* e) {
  Dispatch([this] { FormClose(); });
  e->accept();
  if (FModalLoop) FModalLoop->exit(0);
  if (Application->MainForm() == this) Application->Terminate();
}
