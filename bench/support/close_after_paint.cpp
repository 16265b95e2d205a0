// Loaded into a program with LD_PRELOAD by bench/startup.sh: closes the first
// window that paints, once that paint is over (its close box would do the
// same), so that a run under callgrind counts the start of a program to its
// first painted window and its exit. With CLOSE_AFTER_PAINT_VERBOSE set it
// tells on standard error how many widgets that paint showed.
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

namespace {

class TCloseAfterPaint : public QObject {
 public:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (FDone || event->type() != QEvent::Paint || !object->isWidgetType()) return false;
    FDone = true;
    QPointer<QWidget> window = static_cast<QWidget*>(object)->window();
    if (std::getenv("CLOSE_AFTER_PAINT_VERBOSE")) {
      int shown = 0;
      for (QWidget* w : window->findChildren<QWidget*>())
        if (w->isVisible()) ++shown;
      std::fprintf(stderr, "close_after_paint: %d widgets shown\n", shown);
    }
    // Queued: the rest of this paint and its flush to the screen come first.
    QTimer::singleShot(0, window, [window] {
      if (window) window->close();
    });
    return false;
  }

 private:
  bool FDone = false;
};

void Install() { QCoreApplication::instance()->installEventFilter(new TCloseAfterPaint); }

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(Install)
