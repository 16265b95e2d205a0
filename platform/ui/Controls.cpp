#include "Controls.h"

#include <QApplication>
#include <QFocusEvent>
#include <QImageReader>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QShortcut>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>
#include <QTextBlock>
#include <QTimer>
#include <set>

#include "Exceptions.h"

namespace {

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
      case QEvent::MouseButtonRelease: return true;
      default: return false;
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
//   pressed by an accessibility action, a tab changed by Ctrl+Tab and its
//   kin) calls LeaveBoxFor first, which runs Leave and then moves the focus
//   as a click would, quietly; the mouse wheel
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

void TEdit::SetImeMode(TImeMode mode) {
  FImeMode = mode;
  Qt::InputMethodHints hints = Qt::ImhNone;
  switch (mode) {
    case imSAlpha:
      hints = Qt::ImhPreferLatin | Qt::ImhPreferNumbers | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase;
      break;
    case imClose: hints = Qt::ImhPreferLatin | Qt::ImhNoPredictiveText; break;
    case imDontCare: break;
  }
  setInputMethodHints(hints);
}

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
  int before = DialogCount();
  QPointer<TEdit> self(this);
  Dispatch([this] { OnExit(this); });
  if (!self || DialogCount() == before) return true;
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

// The file's extension names its format, as the class library picks the
// graphic class by it; the content is not sniffed, which would load every
// image plugin there is.
void TPicture::LoadFromFile(const String& name) {
  const QString path = Q(name);
  const qsizetype dot = path.lastIndexOf(u'.');
  const qsizetype slash = path.lastIndexOf(u'/');
  const QByteArray format = dot > slash + 1 ? path.mid(dot + 1).toLower().toLatin1() : QByteArray();
  if (format.isEmpty()) throw EFOpenError(name);
  QImageReader reader(path, format);
  reader.setAutoDetectImageFormat(false);
  QImage image = reader.read();
  if (image.isNull()) throw EFOpenError(name);
  Assign(image);
}

void TPicture::Assign(const QImage& image) {
  FImage->FCanvas.SetImage(image);
  FImage->PictureChanged();
}

TImage::TImage(QWidget* parent) : TControl<QWidget>(parent) {
  FCanvas.OnChange = [this](const QRect& area) {
    UpdateOpaque();
    update(area);
  };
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
  UpdateOpaque();
  update();
}

// A picture without transparency that covers the whole control paints all of
// it: nothing behind needs painting first.
void TImage::UpdateOpaque() {
  const QImage& image = FCanvas.Image();
  setAttribute(Qt::WA_OpaquePaintEvent,
               !image.isNull() && !image.hasAlphaChannel() && image.width() >= width() && image.height() >= height());
}

void TImage::resizeEvent(QResizeEvent* e) {
  TControl<QWidget>::resizeEvent(e);
  UpdateOpaque();
}

void TImage::paintEvent(QPaintEvent* e) {
  if (FCanvas.Image().isNull()) return;
  QPainter p(this);
  for (const QRect& r : e->region()) p.drawImage(r.topLeft(), FCanvas.Image(), r);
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
  // Taken from anywhere in the window while the tab control is shown. X11
  // reports Ctrl+Shift+Tab as Backtab; other platforms as Shift+Tab.
  const std::pair<QKeyCombination, int> keys[] = {
      {Qt::CTRL | Qt::Key_Tab, 1},
      {Qt::CTRL | Qt::Key_PageDown, 1},
      {Qt::CTRL | Qt::SHIFT | Qt::Key_Tab, -1},
      {Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab, -1},
      {Qt::CTRL | Qt::Key_PageUp, -1},
  };
  for (const auto& [key, by] : keys) {
    auto* shortcut = new QShortcut(QKeySequence(key), this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this, by = by] { Step(by); });
  }
}

// A key moves the tab as a click on it would: through the leave-a-box check
// first (LeaveBoxFor, which then gives the tabs the focus), no change when
// the check showed a message.
void TTabControl::Step(int by) {
  const int n = FTabs->count();
  if (n < 2 || !FTabs->isEnabled()) return;
  if (!LeaveBoxFor(FTabs)) return;
  FTabs->setCurrentIndex(((FTabs->currentIndex() + by) % n + n) % n);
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

TStatusLabel::TStatusLabel(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

void TStatusLabel::SetFullText(const QString& text) {
  FFull = text;
  setToolTip(text);
  setAccessibleName(text);
  Elide();
}

void TStatusLabel::Elide() {
  const int room = contentsRect().width() - 2 * margin() - std::max(0, indent());
  const QString shown = fontMetrics().elidedText(FFull, Qt::ElideMiddle, std::max(0, room));
  if (shown != text()) setText(shown);
}

void TStatusLabel::resizeEvent(QResizeEvent* e) {
  QLabel::resizeEvent(e);
  Elide();
}

void TStatusLabel::changeEvent(QEvent* e) {
  QLabel::changeEvent(e);
  if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) Elide();
}

String TStatusPanel::Text() const { return FLabel->FullText().toStdString(); }
void TStatusPanel::SetText(const String& s) { FLabel->SetFullText(Q(s)); }

TStatusBar::TStatusBar(QWidget* parent) : TControl<QStatusBar>(parent) {
  setSizeGripEnabled(true);
  if (parent) parent->installEventFilter(this);
}

void TStatusBar::SetAlign(TAlign a) {
  FAlign = a;
  Dock();
}

// Docked, the bar's place and width follow the parent: every change of the
// parent's size, and any place or size given to the bar itself (a layout
// table's), come back here.
void TStatusBar::Dock() {
  QWidget* parent = parentWidget();
  if (FAlign != alBottom || !parent) return;
  const QRect want(0, parent->height() - height(), parent->width(), height());
  if (geometry() != want) setGeometry(want);
}

bool TStatusBar::eventFilter(QObject* watched, QEvent* e) {
  if (watched == parentWidget() && e->type() == QEvent::Resize) Dock();
  return false;
}

void TStatusBar::resizeEvent(QResizeEvent* e) {
  QStatusBar::resizeEvent(e);
  Dock();
}

void TStatusBar::moveEvent(QMoveEvent* e) {
  QStatusBar::moveEvent(e);
  Dock();
}

void TStatusBar::AddPanel(int width) {
  auto* label = new TStatusLabel(this);
  label->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  // A panel wider than the bar is cut off at the bar's end.
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  label->setMaximumWidth(width);
  addWidget(label, 1);
  Panels.Items.emplace_back(label);
}
