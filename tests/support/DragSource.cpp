// A test tool for the end-to-end tests: a small window that starts a drag as
// soon as the mouse is pressed on it, offering copy or move, with the URLs
// given as arguments (or, after --text, plain text), and prints what the drop
// target answered: "drag result: " and "copy", "move", "link" or "ignore".
// The drop target fetches the data after the drop, from the source: the tool
// stays a few seconds after the drag to serve it, then ends.
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <cstdio>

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

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  TSource source(app.arguments().mid(1));
  source.move(600, 50);
  source.show();
  return app.exec();
}
