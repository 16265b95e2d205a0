#include "Forms.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QLibraryInfo>
#include <QLocale>
#include <QMimeData>
#include <QPixmap>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QTranslator>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <climits>

#include "AccessibleControls.h"
#include "DialogFitter.h"
#include "Fonts.h"
#include "Identity.h"
#include "LookupHelper.h"
#include "MessageBoxes.h"
#include "ModalGuard.h"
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

// The box shown unless a test's scripted user takes its place: the
// system's, owned by the window it belongs to.
int QtMessageBox(const String& text, const String& caption, int flags) {
  Application->Initialize();
  return MessageBoxA(DialogParent(), text, caption, flags);
}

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
  FitDialogs([]() -> QWidget* { return Application ? Application->MainForm() : nullptr; });
  GuardModalBoxes();
  InstallAccessibleControls();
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
  // The open dialog's look-up helper, started ahead and waiting, once the
  // loop runs: its start is then on no press's way.
  Post(StartIdleLookupHelper);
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
  // Never a window that is hidden: a file dialog kept past its close
  // (TFileDialog::Dispose) may still be named active, and would take its
  // children along when it goes.
  if (QWidget* w = QApplication::activeModalWidget(); w && w->isVisible()) return w;
  if (QWidget* w = QApplication::activeWindow(); w && w->isVisible()) return w;
  TForm* main = Application ? Application->MainForm() : nullptr;
  return main && main->isVisible() ? main : nullptr;
}

int TApplication::MessageBox(const String& text, const String& caption, int flags) {
  CountDialog();
  return MessageBoxFunction(text, caption, flags);
}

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

void TForm::SetOnDropFile(std::function<bool(const String&)> handler) {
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
// that shows a message stops it. A file the handler does not take gives the
// focus back to the control that had it.
void TForm::TakeFileFromOutside(const String& path) {
  PostBetweenHandlers([self = QPointer<TForm>(this), path] {
    if (!self || !self->FOnDropFile) return;
    const QPointer<QWidget> had = self->focusWidget();
    if (!LeaveBoxFor(self) || self->FOnDropFile(path)) return;
    if (had && self && self->focusWidget() != had && had->isVisible() && had->isEnabled())
      had->setFocus(Qt::OtherFocusReason);
  });
}

void TForm::BringToFront(const String& token) {
  QWidget* modal = QApplication::activeModalWidget();
  QWidget* front = modal ? modal : this;
  if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
  front->show();
  front->raise();
  ActivateWindow(front, token);
}

bool TForm::TakeHandedOverFile(const String& path, const String& token) {
  BringToFront(token);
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
