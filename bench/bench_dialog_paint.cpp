// Press-to-paint of the open dialog, for bench/dialog_paint.sh: an Open
// button pressed with the mouse opens either the program's dialog
// (TOpenDialog) or a plain QFileDialog opened the same way (the same start
// folder, filter and DontUseNativeDialog), and the time from the press to
// the end of the dialog's first paint with its listing in is printed in
// nanoseconds, with the minor page faults of that span. Under callgrind the
// span alone is counted (--instr-atstart=no: the counting is switched on
// at the press and off after that paint). The press comes 300 ms after the
// window shows, for both, so that the look-up helper the editor starts
// ahead is waiting (a player's press comes later than that).
//
// Usage: bench_dialog_paint ours|plain   (started in the folder to list)
#include <sys/resource.h>
#include <valgrind/callgrind.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "Dialogs.h"
#include "EditorIdentity.h"
#include "Forms.h"
#include "LookupHelper.h"

namespace {

constexpr const char* kFilter = "セーブデータ（KAV*.SAV）|kav*.sav";

long MinorFaults() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Waits for the first paint of a file dialog's details with rows in them,
// and closes the dialog once that paint is over.
class TFirstPaint : public QObject {
 public:
  std::chrono::steady_clock::time_point pressed, painted;
  long faults = 0;
  bool done = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (done || event->type() != QEvent::Paint) return false;
    auto* view = qobject_cast<QTreeView*>(watched->parent());
    if (!view || view->viewport() != watched || !view->model() || view->model()->rowCount(view->rootIndex()) == 0)
      return false;
    done = true;
    // The rest of this frame is painted before the zero timer runs.
    QTimer::singleShot(0, [this, view] {
      painted = std::chrono::steady_clock::now();
      faults = MinorFaults() - faults;
      CALLGRIND_STOP_INSTRUMENTATION;
      if (auto* dialog = qobject_cast<QDialog*>(view->window())) dialog->reject();
    });
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  const bool ours = argc == 2 && std::strcmp(argv[1], "ours") == 0;
  if (argc != 2 || (!ours && std::strcmp(argv[1], "plain") != 0)) {
    std::fputs("usage: bench_dialog_paint ours|plain\n", stderr);
    return 2;
  }
  SetProgramIdentity(EditorIdentity());
  LookupHelperPath = KAVRO_LOOKUP_HELPER;
  QApplication app(argc, argv);
  Application->Initialize();
  RegisterStandardDialogs();
  TFirstPaint watch;
  app.installEventFilter(&watch);

  QWidget window;
  auto* open = new QPushButton(QStringLiteral("ファイル読み込み"), &window);
  QObject::connect(open, &QPushButton::clicked, [&] {
    if (ours) {
      TOpenDialog dialog(nullptr);
      dialog.Filter = kFilter;
      dialog.Execute();
    } else {
      QFileDialog dialog(&window, QString(), QDir::currentPath());
      dialog.setOption(QFileDialog::DontUseNativeDialog);
      dialog.setOption(QFileDialog::HideNameFilterDetails);
      dialog.setFileMode(QFileDialog::ExistingFile);
      dialog.setNameFilters(TOpenDialog::QtFilters(kFilter));
      dialog.exec();
    }
    app.quit();
  });
  window.show();
  // As the editor does once its window shows; the press comes later, as a
  // player's does, with the helper waiting by then.
  if (ours) StartIdleLookupHelper();
  QTimer::singleShot(300, [&] {
    watch.faults = MinorFaults();
    CALLGRIND_START_INSTRUMENTATION;
    watch.pressed = std::chrono::steady_clock::now();
    const QPointF at = open->rect().center();
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent mouse(type, at, open->mapToGlobal(at), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(open, &mouse);
    }
  });
  app.exec();
  if (!watch.done) return 1;
  std::printf("%lld %ld\n",
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::nanoseconds>(watch.painted - watch.pressed).count()),
              watch.faults);
  return 0;
}
