// A test tool for the end-to-end tests: a small window that starts a drag as
// soon as the mouse is pressed on it, offering copy or move, with the URLs
// given as arguments (or, after --text, plain text), and prints what the drop
// target answered: "drag result: " and "copy", "move", "link" or "ignore".
// The drop target fetches the data after the drop, from the source: the tool
// stays a few seconds after the drag to serve it, then ends. Each answer of
// the window under the pointer to a position (XdndStatus) is printed as
// "xdnd status accept" or "xdnd status refuse", so that a test releases the
// button only once the target has answered the pointer's last moves.
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

namespace {

class TSource : public QWidget {
 public:
  explicit TSource(QStringList args) : FArgs(std::move(args)) {
    setWindowTitle(QStringLiteral("drag source"));
    resize(160, 120);
  }

 protected:
  void mousePressEvent(QMouseEvent*) override {
    if (FDone) return;
    FDone = true;
    auto* data = new QMimeData;
    if (!FArgs.isEmpty() && FArgs[0] == QLatin1String("--text")) {
      data->setText(FArgs.mid(1).join(' '));
    } else {
      QList<QUrl> urls;
      for (const QString& a : FArgs) urls << QUrl(a);
      data->setUrls(urls);
    }
    // On the heap, as Qt wants: the drop target asks for the data after
    // exec() has returned, and Qt answers from the drag while it exists.
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    const Qt::DropAction done = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    const char* name = done == Qt::CopyAction   ? "copy"
                       : done == Qt::MoveAction ? "move"
                       : done == Qt::LinkAction ? "link"
                                                : "ignore";
    std::printf("drag result: %s\n", name);
    std::fflush(stdout);
    QTimer::singleShot(3000, qApp, &QApplication::quit);
  }

 private:
  QStringList FArgs;
  bool FDone = false;
};

class TStatusWatch : public QAbstractNativeEventFilter {
 public:
  explicit TStatusWatch(xcb_connection_t* c) {
    const char name[] = "XdndStatus";
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    if (r) FStatus = r->atom;
    free(r);  // NOLINT(cppcoreguidelines-no-malloc)
  }
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t" || !FStatus) return false;
    const auto* e = static_cast<const xcb_generic_event_t*>(message);
    if ((e->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
    const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e);
    if (m->type != FStatus) return false;
    std::printf("xdnd status %s\n", (m->data.data32[1] & 1) ? "accept" : "refuse");
    std::fflush(stdout);
    return false;
  }

 private:
  xcb_atom_t FStatus = XCB_NONE;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>())
    app.installNativeEventFilter(new TStatusWatch(x11->connection()));
  TSource source(app.arguments().mid(1));
  source.move(600, 50);
  source.show();
  return app.exec();
}
