#include "Forms.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QMimeData>
#include <QMoveEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QShowEvent>
#include <QTabBar>
#include <QTimer>
#include <QTranslator>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <climits>

#include "Fonts.h"
#include "Identity.h"
#include "WindowSystem.h"

namespace {

String ResolveExeName() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return String(buf, static_cast<size_t>(n));
}

// QApplication keeps references to these for its whole life.
int qtArgc = 1;
String qtArg0;
char* qtArgv[] = {nullptr, nullptr};

void EnsureQtApplication() {
  if (QCoreApplication::instance()) return;
  qtArg0 = ProgramIdentity().Name;
  qtArgv[0] = qtArg0.data();
  CreateQtApplication(qtArgc, qtArgv);
}

int QtMessageBox(const String& text, const String& caption, int flags);
void FitDialogs();

}  // namespace

TMessageBoxFunction MessageBoxFunction = QtMessageBox;
THelpViewerFunction HelpViewerFunction = nullptr;
TFormShownFunction MainFormShownFunction = nullptr;

TApplication* Application = new TApplication;

TApplication::TApplication() {
  ApplicationShowException = [](const Exception& e) { Application->ShowException(e); };
  ExeName = ResolveExeName();
  // The title is the program's name, known once main() has set it.
  ProgramIdentitySet = [](const TProgramIdentity& identity) { Application->Title = identity.Name; };
}

void TApplication::Initialize() {
  EnsureQtApplication();
  static bool done = false;
  if (done) return;
  done = true;
  qApp->setQuitOnLastWindowClosed(false);
  qApp->setApplicationName(QString::fromStdString(Title));
  // The program speaks Japanese whatever the locale: Qt's own button texts too.
  auto* tr = new QTranslator(qApp);
  if (tr->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
               QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    qApp->installTranslator(tr);
  else
    delete tr;
  QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
  SetApplicationFont();
  FrameMessageBoxes();
  FitDialogs();
  GuardModalBoxes();
  // MAINICON: the window icon of every window, decoded in the one size its
  // title bar shows, 16 pixels at the screen's density (the desktop menu
  // shows the installed icons). Read as PNG without guessing: a guess loads
  // every image plugin there is.
  const qreal density = qApp->devicePixelRatio();
  int size = 64;
  for (int n : {16, 32, 48})
    if (n >= 16 * density) {
      size = n;
      break;
    }
  QImageReader reader(QStringLiteral(":/icons/%1-%2.png").arg(QString::fromStdString(ProgramIdentity().Name)).arg(size),
                      "png");
  reader.setAutoDetectImageFormat(false);
  QIcon icon;
  if (QImage image = reader.read(); !image.isNull()) icon.addPixmap(QPixmap::fromImage(std::move(image)));
  if (!icon.isNull()) qApp->setWindowIcon(icon);
}

void TApplication::AddForm(TForm* form) {
  if (!FMainForm) FMainForm = form;
  form->EnsureCreated();
}

void TApplication::Run() {
  Initialize();
  if (!FMainForm) return;
  FMainForm->Show();
  if (MainFormShownFunction) MainFormShownFunction(FMainForm);
  qApp->exec();
}

void TApplication::Terminate() {
  if (QCoreApplication::instance()) QCoreApplication::quit();
}

void TApplication::Post(std::function<void()> handler) {
  EnsureQtApplication();
  // A zero timer fires only inside the running loop, so never before Run's Show.
  QTimer::singleShot(0, qApp, [handler = std::move(handler)] { Dispatch(handler); });
}

bool TApplication::HelpContext(int context) { return HelpViewerFunction && HelpViewerFunction(HelpFile, context); }

QWidget* DialogParent() {
  if (QWidget* w = QApplication::activeModalWidget()) return w;
  if (QWidget* w = QApplication::activeWindow()) return w;
  TForm* main = Application ? Application->MainForm() : nullptr;
  return main && main->isVisible() ? main : nullptr;
}

int TApplication::MessageBox(const String& text, const String& caption, int flags) {
  CountDialog();
  return MessageBoxFunction(text, caption, flags);
}

namespace {

int QtMessageBox(const String& text, const String& caption, int flags) {
  Application->Initialize();
  QMessageBox box(DialogParent());
  box.setText(QString::fromStdString(text));
  box.setWindowTitle(QString::fromStdString(caption));
  switch (flags & 0xF0) {
    case MB_ICONSTOP: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  const TMessageBoxButtons kind = MessageBoxButtons(flags);
  auto button = [](int id) {
    switch (id) {
      case IDCANCEL: return QMessageBox::Cancel;
      case IDABORT: return QMessageBox::Abort;
      case IDRETRY: return QMessageBox::Retry;
      case IDIGNORE: return QMessageBox::Ignore;
      case IDYES: return QMessageBox::Yes;
      case IDNO: return QMessageBox::No;
      default: return QMessageBox::Ok;
    }
  };
  QMessageBox::StandardButtons set;
  for (int i = 0; i < kind.Count; ++i) set |= button(kind.Ids[i]);
  box.setStandardButtons(set);
  box.setDefaultButton(button(kind.Default));
  box.setEscapeButton(box.button(button(kind.Escape)));
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  for (int i = 0; i < kind.Count; ++i)
    if (clicked == box.button(button(kind.Ids[i]))) return kind.Ids[i];
  return (flags & 0x0F) == MB_OK ? IDOK : IDCANCEL;
}

}  // namespace

void TApplication::ShowException(const Exception& e) { MessageBox(e.Message, Title, MB_OK | MB_ICONSTOP); }

void ShowMessage(const String& text) { Application->MessageBox(text, Application->Title, MB_OK); }

TForm::TForm(TComponent* AOwner, const TLayout& layout)
    : QWidget(nullptr), TComponent(AOwner), FLayout(layout), FPosition(layout.Position) {
  Application->Initialize();
  BuildLayout(this, this, FLayout, FItems);
  if (FLayout.BorderStyle == bsDialog && OwnDialogFrames()) FOwnFrame = FrameDialog(this);
}

TForm::~TForm() = default;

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

// A place set before the frame is known is applied again once it is: at a
// fractional scale the frame's size in logical pixels is rounded, and the
// window lands a device pixel off the place asked for, which the next close
// would store.
void TForm::SetLeft(int v) {
  if (v == Left()) return;
  move(v, Top());
  if (!FFrameKnown) FWantPlace = pos();
}

void TForm::SetTop(int v) {
  if (v == Top()) return;
  move(Left(), v);
  if (!FFrameKnown) FWantPlace = pos();
}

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

QPoint TForm::Centre(QSize client) {
  QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!s) return pos();
  QRect avail = s->availableGeometry();
  QMargins m = FrameMargins();
  QSize outer(client.width() + m.left() + m.right(), client.height() + m.top() + m.bottom());
  // A window larger than the area keeps its title bar on it (top left).
  const QPoint centred(avail.x() + (avail.width() - outer.width()) / 2,
                       avail.y() + (avail.height() - outer.height()) / 2);
  const QPoint at = FitOnScreen(QRect(centred, outer), avail);
  move(at);
  return at;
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
  const bool showing = visible && !isVisible();
  QWidget::setVisible(visible);
  if (showing) WatchFrame();
}

void TForm::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (e->spontaneous()) return;
  EnsureCreated();
}

bool TForm::event(QEvent* e) {
  bool r = QWidget::event(e);
  if (!FFrameKnown && isVisible() &&
      (e->type() == QEvent::Move || e->type() == QEvent::Resize || e->type() == QEvent::Show))
    FrameMaybeKnown();
  return r;
}

// After the window is shown its frame is watched for (WatchFrame in
// WindowSystem.h) until it is known. A window centred once its frame is
// known is watched a little longer: a move made while the window manager is
// still putting the frame on can land a frame's height off, and is made
// again until the window stays put.
void TForm::WatchFrame() {
  if (FFrameKnown) return;
  ::WatchFrame(this, [this, steady = 0]() mutable {
    if (!FFrameKnown) {
      FrameMaybeKnown();
    } else if (FSettle && frameGeometry().topLeft() != *FSettle) {
      move(*FSettle);
      steady = 0;
    } else if (FSettle && ++steady >= 5) {
      FSettle.reset();
    }
    return FFrameKnown && !FSettle;
  });
}

void TForm::FrameMaybeKnown() {
  const QMargins m = FrameMargins();
  if (!IsFrame(m)) return;
  FFrameKnown = true;
  // The resize of a mapped window may land later: centre on the size asked for.
  QSize client = size();
  const bool resized = bool(FWantOuter);
  if (FWantOuter) {
    QSize want = *FWantOuter;
    FWantOuter.reset();
    client = QSize(want.width() >= 0 ? std::max(0, want.width() - m.left() - m.right()) : width(),
                   want.height() >= 0 ? std::max(0, want.height() - m.top() - m.bottom()) : height());
    resize(client);
  }
  if (FCentrePending) {
    FCentrePending = false;
    const QPoint at = Centre(client);
    // (A window resized here settles with its resize: not watched.)
    if (!resized) FSettle = at;
  } else if (FWantPlace) {
    // The place was brought onto the screen for the size known then, the
    // client's: a window that fits stays wholly on the screen with its
    // frame, a larger one keeps its title bar in reach.
    QPoint want = *FWantPlace;
    if (QScreen* s = screen()) {
      const QSize outer(client.width() + m.left() + m.right(), client.height() + m.top() + m.bottom());
      want = FitOnScreen(QRect(want, outer), s->availableGeometry(), {TitleBarGrip, TitleBarHeight});
    }
    // After Qt has taken in the frame from this same event.
    QMetaObject::invokeMethod(
        this,
        [this, want] {
          if (frameGeometry().topLeft() != want) move(want);
        },
        Qt::QueuedConnection);
  }
  FWantPlace.reset();
}

void TForm::SetOnDropFile(std::function<void(const String&)> handler) {
  FOnDropFile = std::move(handler);
  setAcceptDrops(bool(FOnDropFile));
}

String DisplayFileName(const String& name) { return QFile::decodeName(QByteArray::fromStdString(name)).toStdString(); }

// The URL's path is taken in its percent-encoded form and decoded to bytes:
// the file's name as the file system holds it, UTF-8 or not.
std::optional<String> TForm::DroppedFile(const QMimeData* data) {
  if (!data || !data->hasUrls()) return std::nullopt;
  const QList<QUrl> urls = data->urls();
  if (urls.size() != 1 || !urls[0].isLocalFile()) return std::nullopt;
  const QUrl& url = urls[0];
  String path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
  // A file on another host, as Qt names it: "//host/path".
  if (const QString host = url.host(); !host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive))
    path = "//" + host.toStdString() + path;
  struct stat st {};
  if (path.empty() || (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) return std::nullopt;
  return path;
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
bool TForm::TakesDrop(const QMimeData* data) const { return FOnDropFile && !BlockedByModal(this) && DroppedFile(data); }

void TForm::dragEnterEvent(QDragEnterEvent* e) { TakeAsCopy(e, TakesDrop(e->mimeData())); }
void TForm::dragMoveEvent(QDragMoveEvent* e) { TakeAsCopy(e, TakesDrop(e->mimeData())); }

void TForm::dropEvent(QDropEvent* e) {
  std::optional<String> file = TakesDrop(e->mimeData()) ? DroppedFile(e->mimeData()) : std::nullopt;
  if (!TakeAsCopy(e, bool(file))) return;
  TakeFileFromOutside(*file);
}

// Every file taken from outside comes through here: a dropped one, one
// handed over by a second start, one named on the command line. It runs after
// the caller has been answered (the drag source, or the second start, waits
// for the answer), and only between handlers (PostBetweenHandlers, Events.h):
// never while a box is up, nor while a command that asked a question is
// still running, so a file that arrives meanwhile waits until the command
// has finished, and what the command's question named is what it works on
// to its end. The file replaces what the window shows: the box that holds
// the focus is left first, as for every other way out of a box, and a check
// that shows a message stops it.
void TForm::TakeFileFromOutside(const String& path) {
  PostBetweenHandlers([self = QPointer<TForm>(this), path] {
    if (self && self->FOnDropFile && LeaveBoxFor(self)) self->FOnDropFile(path);
  });
}

bool TForm::TakeHandedOverFile(const String& path, const String& token) {
  QWidget* modal = QApplication::activeModalWidget();
  QWidget* front = modal ? modal : this;
  if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
  front->show();
  front->raise();
  ActivateWindow(front, token);
  if (!FOnDropFile || BlockedByModal(this)) return false;
  TakeFileFromOutside(path);
  return true;
}

void TForm::closeEvent(QCloseEvent* e) {
  Dispatch([this] { FormClose(); });
  e->accept();
  if (FModalLoop) FModalLoop->exit(0);
  if (Application->MainForm() == this) Application->Terminate();
}

namespace {

// Every dialog (the program's message boxes, Qt's file dialog and the boxes
// it shows) is at most as large as the free area of its screen, frame
// included, at any scale, and lies wholly on that screen where the program
// places its windows (not on Wayland, where the compositor does): fitted
// when it is shown, before its window is mapped, with its owner's frame for
// its own, and again once its own frame is known. A dialog laid out larger
// than the screen gives up its layout's minimum size for this.
class TDialogFitter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::Show) return false;
    auto* dialog = qobject_cast<QDialog*>(o);
    if (!dialog || !dialog->isWindow() || static_cast<QShowEvent*>(e)->spontaneous()) return false;
    QWidget* owner = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    if (!owner && Application) owner = Application->MainForm();
    QMargins guess;
    if (owner && owner->isVisible())
      if (QWindow* w = owner->windowHandle()) guess = w->frameMargins();
    Fit(dialog, guess);
    // Its own frame, once the window manager has put it on.
    WatchFrame(dialog, [dialog] {
      QWindow* w = dialog->windowHandle();
      const QMargins m = w ? w->frameMargins() : QMargins();
      if (!IsFrame(m)) return false;
      Fit(dialog, m);
      return true;
    });
    return false;
  }

 private:
  static void Fit(QWidget* dialog, const QMargins& m) {
    QScreen* s = dialog->screen();
    if (!s) return;
    const QRect a = s->availableGeometry();
    // At a scale above 1 the frame's sides in Qt's pixels are rounded (3
    // device pixels are 1.5): a pixel in each direction is kept spare.
    const int spare = dialog->devicePixelRatioF() > 1 ? 1 : 0;
    const QSize room(std::max(1, a.width() - m.left() - m.right() - spare),
                     std::max(1, a.height() - m.top() - m.bottom() - spare));
    const QSize was = dialog->size();
    if (was.width() > room.width() || was.height() > room.height()) {
      const QSize fit = was.boundedTo(room);
      dialog->setMinimumSize(dialog->minimumSize().boundedTo(fit));
      dialog->resize(fit);
    }
    if (!PlacesOwnWindows()) return;
    // The same centre, then onto the area.
    const QSize size = dialog->size();
    const QSize outer(size.width() + m.left() + m.right() + spare, size.height() + m.top() + m.bottom() + spare);
    const bool mapped = dialog->windowHandle() && dialog->windowHandle()->isVisible();
    const QPoint before = mapped ? dialog->frameGeometry().topLeft() : dialog->pos();
    const QPoint centred = before + QPoint((was.width() - size.width()) / 2, (was.height() - size.height()) / 2);
    const QPoint at = FitOnScreen(QRect(centred, outer), a);
    if (at != before) dialog->move(at);
  }
};

void FitDialogs() { qApp->installEventFilter(new TDialogFitter(qApp)); }

}  // namespace

// ---------------------------------------------------------------- modality

// The invariant, for every modal box (TForm::ShowModal, the message boxes,
// the open dialog and the boxes Qt's own dialogs show): while it is up,
// each window it blocks is disabled for every way in, as the original
// platform disables the windows behind a modal box, yet drawn as before.
// Qt's modality keeps the mouse, the keys and (TakesDrop) drops away from
// them, but an accessibility action calls a control directly; so every
// accessible interface of the program's widgets is a TGuardedAccessible,
// which reads a control in a blocked window as not enabled and refuses each
// action on it (press, focus, tab selection, text and value changes). No
// control's enabled state is touched, so each is as enabled afterwards as
// before and the focus stays where it was. Which windows a box blocks is
// Qt's own decision (QEvent::WindowBlocked / WindowUnblocked), kept here.
namespace {

QSet<const QWindow*>& BlockedWindows() {
  static QSet<const QWindow*> blocked;
  return blocked;
}

// Tells the bus that each control of the window changed its enabled state.
void AnnounceEnabled(const QWindow* window) {
  if (!QAccessible::isActive()) return;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->windowHandle() != window) continue;
    QList<QWidget*> all = top->findChildren<QWidget*>();
    all.prepend(top);
    for (QWidget* w : all) {
      QAccessible::State changed;
      changed.disabled = true;
      QAccessibleStateChangeEvent e(w, changed);
      QAccessible::updateAccessibility(&e);
    }
  }
}

class TModalWatch : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::WindowBlocked && e->type() != QEvent::WindowUnblocked) return false;
    auto* window = qobject_cast<QWindow*>(o);
    if (!window) return false;
    if (e->type() == QEvent::WindowBlocked) {
      if (BlockedWindows().contains(window)) return false;
      BlockedWindows().insert(window);
      connect(window, &QObject::destroyed, this, [window] { BlockedWindows().remove(window); });
    } else {
      if (!BlockedWindows().remove(window)) return false;
      disconnect(window, &QObject::destroyed, this, nullptr);
    }
    AnnounceEnabled(window);
    return false;
  }
};

// A widget's accessible interface as Qt makes it, with the modal rule and
// the names and roles a screen reader needs over it. Interfaces Qt makes
// without an object of their own (a tab of a tab bar, a cell) are guarded
// as children of a guarded parent, by their index.
class TGuardedAccessible : public QAccessibleInterface,
                           public QAccessibleActionInterface,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface,
                           public QAccessibleValueInterface {
 public:
  explicit TGuardedAccessible(QAccessibleInterface* inner) : FInner(inner), FInnerId(QAccessible::uniqueId(inner)) {}
  TGuardedAccessible(const TGuardedAccessible* parent, int index) : FParent(parent), FIndex(index) {}
  ~TGuardedAccessible() override {
    for (QAccessible::Id id : std::as_const(FChildren)) QAccessible::deleteAccessibleInterface(id);
    if (FInnerId) QAccessible::deleteAccessibleInterface(FInnerId);
  }
  TGuardedAccessible(const TGuardedAccessible&) = delete;
  TGuardedAccessible& operator=(const TGuardedAccessible&) = delete;

  QAccessibleInterface* In() const {
    if (FInner) return FInner;
    QAccessibleInterface* parent = FParent->In();
    return parent && FIndex < parent->childCount() ? parent->child(FIndex) : nullptr;
  }
  static QAccessibleInterface* Unwrap(const QAccessibleInterface* i) {
    if (const auto* g = dynamic_cast<const TGuardedAccessible*>(i)) return g->In();
    return const_cast<QAccessibleInterface*>(i);  // NOLINT(cppcoreguidelines-pro-type-const-cast)
  }

  bool isValid() const override { return In() && In()->isValid(); }
  QObject* object() const override { return FInner ? FInner->object() : nullptr; }
  QWindow* window() const override { return In() ? In()->window() : nullptr; }
  QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override {
    auto r = In() ? In()->relations(match) : QList<QPair<QAccessibleInterface*, QAccessible::Relation>>();
    for (auto& pair : r) pair.first = Wrap(pair.first);
    return r;
  }
  QAccessibleInterface* focusChild() const override { return In() ? Wrap(In()->focusChild()) : nullptr; }
  QAccessibleInterface* childAt(int x, int y) const override { return In() ? Wrap(In()->childAt(x, y)) : nullptr; }
  QAccessibleInterface* parent() const override {
    if (FParent) return const_cast<TGuardedAccessible*>(FParent);  // NOLINT(cppcoreguidelines-pro-type-const-cast)
    return In() ? In()->parent() : nullptr;
  }
  QAccessibleInterface* child(int index) const override { return In() ? Wrap(In()->child(index)) : nullptr; }
  int childCount() const override { return In() ? In()->childCount() : 0; }
  int indexOfChild(const QAccessibleInterface* c) const override {
    return In() && c ? In()->indexOfChild(Unwrap(c)) : -1;
  }
  QString text(QAccessible::Text t) const override {
    if (!In()) return {};
    QString s = In()->text(t);
    if (t == QAccessible::Name && s.isEmpty()) s = DerivedName();
    return s;
  }
  void setText(QAccessible::Text t, const QString& s) override {
    if (In() && !Blocked()) In()->setText(t, s);
  }
  QAccessible::Role role() const override {
    if (!In()) return QAccessible::NoRole;
    if (const auto* form = dynamic_cast<const TForm*>(object()))
      return form->Layout().BorderStyle == bsDialog ? QAccessible::Dialog : QAccessible::Window;
    if (dynamic_cast<const TTabControl*>(object()) || dynamic_cast<const TPanel*>(object())) return QAccessible::Pane;
    return In()->role();
  }
  QAccessible::State state() const override {
    if (!In()) return {};
    QAccessible::State s = In()->state();
    if (Blocked()) s.disabled = true;
    return s;
  }
  QRect rect() const override { return In() ? In()->rect() : QRect(); }
  QColor foregroundColor() const override { return In() ? In()->foregroundColor() : QColor(); }
  QColor backgroundColor() const override { return In() ? In()->backgroundColor() : QColor(); }
  void* interface_cast(QAccessible::InterfaceType type) override {
    QAccessibleInterface* in = In();
    void* theirs = in ? in->interface_cast(type) : nullptr;
    if (!theirs) return nullptr;
    switch (type) {
      case QAccessible::ActionInterface: return static_cast<QAccessibleActionInterface*>(this);
      case QAccessible::TextInterface: return static_cast<QAccessibleTextInterface*>(this);
      case QAccessible::EditableTextInterface: return static_cast<QAccessibleEditableTextInterface*>(this);
      case QAccessible::ValueInterface: return static_cast<QAccessibleValueInterface*>(this);
      // The others only read, but for a table's row selection (the file
      // dialog's list, behind its own message box), which passes as it is.
      default: return theirs;
    }
  }

  // Actions: a disabled control offers none.
  QStringList actionNames() const override { return Blocked() || !Action() ? QStringList() : Action()->actionNames(); }
  QString localizedActionName(const QString& name) const override {
    return Action() ? Action()->localizedActionName(name) : QString();
  }
  QString localizedActionDescription(const QString& name) const override {
    return Action() ? Action()->localizedActionDescription(name) : QString();
  }
  void doAction(const QString& name) override {
    if (Action() && !Blocked()) Action()->doAction(name);
  }
  QStringList keyBindingsForAction(const QString& name) const override {
    return Action() ? Action()->keyBindingsForAction(name) : QStringList();
  }

  // Text: read as it is; the caret, the selection and the text itself stay.
  void selection(int i, int* start, int* end) const override {
    *start = *end = 0;
    if (Text()) Text()->selection(i, start, end);
  }
  int selectionCount() const override { return Text() ? Text()->selectionCount() : 0; }
  void addSelection(int start, int end) override {
    if (Text() && !Blocked()) Text()->addSelection(start, end);
  }
  void removeSelection(int i) override {
    if (Text() && !Blocked()) Text()->removeSelection(i);
  }
  void setSelection(int i, int start, int end) override {
    if (Text() && !Blocked()) Text()->setSelection(i, start, end);
  }
  int cursorPosition() const override { return Text() ? Text()->cursorPosition() : 0; }
  void setCursorPosition(int position) override {
    if (Text() && !Blocked()) Text()->setCursorPosition(position);
  }
  QString text(int start, int end) const override { return Text() ? Text()->text(start, end) : QString(); }
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
    *start = *end = -1;
    return Text() ? Text()->textBeforeOffset(offset, type, start, end) : QString();
  }
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
    *start = *end = -1;
    return Text() ? Text()->textAfterOffset(offset, type, start, end) : QString();
  }
  QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
    *start = *end = -1;
    return Text() ? Text()->textAtOffset(offset, type, start, end) : QString();
  }
  int characterCount() const override { return Text() ? Text()->characterCount() : 0; }
  QRect characterRect(int offset) const override { return Text() ? Text()->characterRect(offset) : QRect(); }
  int offsetAtPoint(const QPoint& point) const override { return Text() ? Text()->offsetAtPoint(point) : -1; }
  void scrollToSubstring(int start, int end) override {
    if (Text() && !Blocked()) Text()->scrollToSubstring(start, end);
  }
  QString attributes(int offset, int* start, int* end) const override {
    *start = *end = offset;
    return Text() ? Text()->attributes(offset, start, end) : QString();
  }

  void deleteText(int start, int end) override {
    if (Edit() && !Blocked()) Edit()->deleteText(start, end);
  }
  void insertText(int offset, const QString& text) override {
    if (Edit() && !Blocked()) Edit()->insertText(offset, text);
  }
  void replaceText(int start, int end, const QString& text) override {
    if (Edit() && !Blocked()) Edit()->replaceText(start, end, text);
  }

  QVariant currentValue() const override { return Value() ? Value()->currentValue() : QVariant(); }
  void setCurrentValue(const QVariant& value) override {
    if (Value() && !Blocked()) Value()->setCurrentValue(value);
  }
  QVariant maximumValue() const override { return Value() ? Value()->maximumValue() : QVariant(); }
  QVariant minimumValue() const override { return Value() ? Value()->minimumValue() : QVariant(); }
  QVariant minimumStepSize() const override { return Value() ? Value()->minimumStepSize() : QVariant(); }

 private:
  QWidget* Widget() const { return FInner ? qobject_cast<QWidget*>(FInner->object()) : FParent->Widget(); }
  bool Blocked() const {
    const QWidget* w = Widget();
    return w && BlockedByModal(w);
  }
  QAccessibleActionInterface* Action() const { return In() ? In()->actionInterface() : nullptr; }
  QAccessibleTextInterface* Text() const { return In() ? In()->textInterface() : nullptr; }
  QAccessibleEditableTextInterface* Edit() const { return In() ? In()->editableTextInterface() : nullptr; }
  QAccessibleValueInterface* Value() const { return In() ? In()->valueInterface() : nullptr; }

  // Names for the containers that have no caption: the tab control's client
  // area by the heroine shown, a panel by the labels on it, the status bar
  // by what it says.
  QString DerivedName() const {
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

  // An interface without an object, from the interface Qt made, as a child
  // of this one; those with an object come from the cache, guarded already.
  QAccessibleInterface* Wrap(QAccessibleInterface* i) const {
    if (!i || i->object() || dynamic_cast<TGuardedAccessible*>(i) || !In()) return i;
    // By identity: Qt's indexOfChild expects its own interface as the parent.
    int index = -1;
    for (int k = 0, n = In()->childCount(); k < n && index < 0; ++k)
      if (In()->child(k) == i) index = k;
    if (index < 0) return i;
    if (auto it = FChildren.constFind(index); it != FChildren.cend())
      if (QAccessibleInterface* known = QAccessible::accessibleInterface(*it)) return known;
    auto* guarded = new TGuardedAccessible(this, index);
    FChildren.insert(index, QAccessible::registerAccessibleInterface(guarded));
    return guarded;
  }

  QAccessibleInterface* FInner = nullptr;
  QAccessible::Id FInnerId = 0;
  const TGuardedAccessible* FParent = nullptr;
  int FIndex = -1;
  mutable QHash<int, QAccessible::Id> FChildren;
};

// Qt's own interface for the widget, made first (and kept in Qt's cache
// under its own id, which the guard frees with itself).
QObject* creatingFor = nullptr;

QAccessibleInterface* GuardedAccessibleFactory(const QString&, QObject* object) {
  if (!object || !object->isWidgetType() || object == creatingFor) return nullptr;
  QObject* const outer = creatingFor;
  creatingFor = object;
  QAccessibleInterface* inner = QAccessible::queryAccessibleInterface(object);
  creatingFor = outer;
  return inner ? new TGuardedAccessible(inner) : nullptr;
}

}  // namespace

bool BlockedByModal(const QWidget* w) {
  const QWidget* top = w ? w->window() : nullptr;
  const QWindow* handle = top ? top->windowHandle() : nullptr;
  return handle && BlockedWindows().contains(handle);
}

void GuardModalBoxes() {
  static bool done = false;
  if (done) return;
  done = true;
  qApp->installEventFilter(new TModalWatch(qApp));
  QAccessible::installFactory(GuardedAccessibleFactory);
}
