#include "WindowSystem.h"

#include <dlfcn.h>
#include <wayland-client.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPainter>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

bool OnWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

}  // namespace

void CreateQtApplication(int& argc, char** argv) {
  constexpr const char* noShm = "QT_XCB_NO_MITSHM";
  const bool ours = !qEnvironmentVariableIsSet(noShm);
  if (ours) qputenv(noShm, "1");
  auto* app = new QApplication(argc, argv);
  (void)app;
  if (ours) qunsetenv(noShm);
}

bool PlacesOwnWindows() { return !OnWayland(); }

namespace {

// Along one axis, in 64 bits (a place may lie far out, an extent be that of
// the whole desktop): the start of an extent on an area from lo of that
// size, keeping at least nearGrip of it past lo and farGrip short of the
// area's end where it is larger.
std::int64_t FitOnAxis(std::int64_t start, std::int64_t extent, std::int64_t lo, std::int64_t size,
                       std::int64_t nearGrip, std::int64_t farGrip) {
  if (extent <= size) return std::clamp(start, lo, lo + size - extent);
  const std::int64_t least = lo + std::min(nearGrip, extent) - extent;
  return std::clamp(start, least, std::max(least, lo + size - std::min(farGrip, extent)));
}

}  // namespace

QPoint FitOnScreen(const QRect& window, const QRect& area, QSize grip) {
  // Sideways the grip counts from either side; up and down the top rows
  // stay, so the window's top is never above the area's.
  const std::int64_t x = FitOnAxis(window.x(), window.width(), area.x(), area.width(), grip.width(), grip.width());
  const std::int64_t y = FitOnAxis(window.y(), window.height(), area.y(), area.height(), INT_MAX, grip.height());
  return {static_cast<int>(x), static_cast<int>(y)};
}

bool IsFrame(const QMargins& m) {
  return !m.isNull() && m.left() >= 0 && m.top() >= 0 && m.right() >= 0 && m.bottom() >= 0;
}

void WatchFrame(QWidget* window, std::function<bool()> step) {
  auto* watch = new QTimer(window);
  watch->setInterval(10);
  QObject::connect(watch, &QTimer::timeout, window, [window, watch, step = std::move(step), tries = 0]() mutable {
    bool done = !window->isVisible();
    if (!done) {
      if (QWindow* w = window->windowHandle()) {
        QMoveEvent refresh(w->position(), w->position());
        QCoreApplication::sendEvent(w, &refresh);
      }
      done = step();
    }
    if (done || ++tries >= 100) watch->deleteLater();
  });
  watch->start();
}

void ActivateWindow(QWidget* window, const String& token) {
  // Qt's Wayland plugin activates through xdg-activation with the token it
  // finds in the environment, and takes it from there; on X11 it asks the
  // window manager directly.
  const bool wayland = OnWayland();
  if (wayland && !token.empty()) qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(token));
  window->activateWindow();
  if (wayland) qunsetenv("XDG_ACTIVATION_TOKEN");
}

// Qt asks a compositor that offers xdg-decoration to draw the frames. Asked on a connection of our own,
// Qt's not being reachable through its public interface, with the client
// library Qt's Wayland plugin has loaded already: linked in, it would be
// loaded on X11 too, a cost on every start for nothing.
bool CompositorDrawsFrames() {
  const QByteArray name = qgetenv("WAYLAND_DISPLAY");
  if (name.isEmpty()) return false;
  void* lib = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_NOLOAD);
  if (!lib) return false;
  auto sym = [lib](const char* s) { return dlsym(lib, s); };
  const auto connect = reinterpret_cast<wl_display* (*)(const char*)>(sym("wl_display_connect"));
  const auto roundtrip = reinterpret_cast<int (*)(wl_display*)>(sym("wl_display_roundtrip"));
  const auto disconnect = reinterpret_cast<void (*)(wl_display*)>(sym("wl_display_disconnect"));
  const auto marshal =
      reinterpret_cast<wl_proxy* (*)(wl_proxy*, uint32_t, const wl_interface*, uint32_t, uint32_t, ...)>(
          sym("wl_proxy_marshal_flags"));
  const auto version = reinterpret_cast<uint32_t (*)(wl_proxy*)>(sym("wl_proxy_get_version"));
  const auto listen = reinterpret_cast<int (*)(wl_proxy*, void (**)(), void*)>(sym("wl_proxy_add_listener"));
  const auto destroy = reinterpret_cast<void (*)(wl_proxy*)>(sym("wl_proxy_destroy"));
  const auto* registryInterface = static_cast<const wl_interface*>(sym("wl_registry_interface"));
  bool offered = false;
  if (connect && roundtrip && disconnect && marshal && version && listen && destroy && registryInterface) {
    if (wl_display* display = connect(name.constData())) {
      static const wl_registry_listener listener{
          [](void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
            if (std::strcmp(interface, "zxdg_decoration_manager_v1") == 0) *static_cast<bool*>(data) = true;
          },
          [](void*, wl_registry*, uint32_t) {}};
      // wl_display_get_registry, wl_registry_add_listener and
      // wl_registry_destroy, as the protocol header spells them.
      auto* proxy = reinterpret_cast<wl_proxy*>(display);
      if (wl_proxy* registry = marshal(proxy, WL_DISPLAY_GET_REGISTRY, registryInterface, version(proxy), 0, nullptr)) {
        listen(registry, reinterpret_cast<void (**)()>(const_cast<wl_registry_listener*>(&listener)), &offered);
        roundtrip(display);
        destroy(registry);
      }
      disconnect(display);
    }
  }
  dlclose(lib);
  return offered;
}

namespace {

// The frame's measures, those of Qt's own Wayland frame, so that a dialog
// looks like the editor window beside it.
constexpr QMargins FrameMarginsOwn{3, 30, 3, 3};
constexpr int ButtonSize = 18, ButtonRightMargin = 8, Spacing = 5, IconSize = 22, TitlePixels = 14;
const QString FrameName = QStringLiteral("DialogFrame");

// The caption's and the button's colour, dimmed while the window is inactive.
QColor FrameInk(const QWidget* w) {
  return w->palette().color(w->window()->isActiveWindow() ? QPalette::Active : QPalette::Disabled,
                            QPalette::WindowText);
}

class TCloseButton : public QAbstractButton {
 public:
  explicit TCloseButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("閉じる"));
    setToolTip(QStringLiteral("閉じる"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(FrameInk(this));
    pen.setWidth(2);
    p.setPen(pen);
    const qreal cross = height() / 2.3;
    const QPointF c = QRectF(rect()).center();
    const QRectF r(c.x() - cross / 2, c.y() - cross / 2, cross, cross);
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.bottomLeft(), r.topRight());
  }
};

// The title strip across the top of the dialog; the border around the
// client is the dialog's own background.
class TDialogFrame : public QWidget {
 public:
  explicit TDialogFrame(QWidget* dialog) : QWidget(dialog), FClose(new TCloseButton(this)) {
    setObjectName(FrameName);
    setFocusPolicy(Qt::NoFocus);
    connect(FClose, &QAbstractButton::clicked, dialog, [dialog] { dialog->close(); });
    FClose->setVisible(dialog->windowFlags() & Qt::WindowCloseButtonHint);
    dialog->installEventFilter(this);
    Fit();
  }

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    switch (e->type()) {
      case QEvent::Resize: Fit(); break;
      case QEvent::WindowTitleChange:
      case QEvent::WindowIconChange:
      case QEvent::ActivationChange: update(); break;
      default: break;
    }
    return false;
  }

  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && window()->windowHandle()) window()->windowHandle()->startSystemMove();
  }

  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    int left = FrameMarginsOwn.left() + Spacing;
    if (const QIcon icon = window()->windowIcon(); !icon.isNull()) {
      icon.paint(&p, QRect(left, 4, IconSize, IconSize));
      left += IconSize + Spacing;
    }
    const QString title = window()->windowTitle();
    if (title.isEmpty()) return;
    QFont font = QApplication::font();
    font.setPixelSize(TitlePixels);
    p.setFont(font);
    p.setPen(FrameInk(this));
    // Centred on the whole strip, cut off short of the icon and the button.
    p.setClipRect(QRect(QPoint(left, 0), QPoint(FClose->x() - Spacing, height() - 1)));
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, title);
  }

 private:
  void Fit() {
    const QWidget* dialog = parentWidget();
    setGeometry(0, 0, dialog->width(), FrameMarginsOwn.top());
    FClose->setGeometry(width() - ButtonSize - ButtonRightMargin, (FrameMarginsOwn.top() - ButtonSize) / 2, ButtonSize,
                        ButtonSize);
    raise();
  }

  TCloseButton* FClose;
};

// Every message box, the program's and those Qt's own dialogs show (the file
// dialog's "not found"), gets the frame before it is first shown: when it is
// polished, before its native window exists. Only watched on Wayland; whether
// the frame is wanted there is asked at the first message box.
class TMessageBoxFramer : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Polish)
      if (auto* box = qobject_cast<QMessageBox*>(o); box && box->isWindow() &&
                                                     !box->findChild<QWidget*>(FrameName, Qt::FindDirectChildrenOnly) &&
                                                     OwnDialogFrames())
        FrameDialog(box);
    return false;
  }
};

}  // namespace

void FrameMessageBoxes() {
  if (OnWayland()) qApp->installEventFilter(new TMessageBoxFramer(qApp));
}

bool OwnDialogFrames() {
  static const bool own = OnWayland() && qEnvironmentVariableIntValue("QT_WAYLAND_DISABLE_WINDOWDECORATION") == 0 &&
                          !CompositorDrawsFrames();
  return own;
}

QMargins FrameDialog(QWidget* dialog) {
  const QMargins m = FrameMarginsOwn;
  // Qt drops a frameless hint that comes with CustomizeWindowHint and a
  // title; the other hints stay, for the strip to read.
  dialog->setWindowFlags((dialog->windowFlags() & ~Qt::CustomizeWindowHint) | Qt::FramelessWindowHint);
  const QSize grow(m.left() + m.right(), m.top() + m.bottom());
  if (dialog->layout()) {
    // A laid-out dialog (a message box) sizes itself from its layout, which
    // keeps inside the contents margins.
    dialog->setContentsMargins(dialog->contentsMargins() + m);
  } else {
    for (QWidget* w : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (!w->isWindow()) w->move(w->pos() + QPoint(m.left(), m.top()));
    if (dialog->minimumSize() == dialog->maximumSize())
      dialog->setFixedSize(dialog->size() + grow);
    else
      dialog->resize(dialog->size() + grow);
  }
  new TDialogFrame(dialog);
  return m;
}
