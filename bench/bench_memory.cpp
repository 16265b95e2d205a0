// Open/Write cycles of a save, for bench/memory.sh: the editor window (its
// real open dialog and message boxes, answered here as a user would answer
// them), or with "plain" a plain Qt window doing the same Qt operations (Qt's
// own file dialog, the file read, copied and replaced, a message box). After
// the cycles named on the command line it prints the heap in use (glibc's
// count: what is allocated and not freed, mmapped blocks included) and the
// widgets and objects alive; after the last it ends at once, so that a heap
// profiler sees what is still allocated then as not freed.
//
// Usage: bench_memory editor|plain SAVE CYCLES [CHECKPOINT...]
#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>

#include "Dialogs.h"
#include "EditorIdentity.h"
#include "Forms.h"
#include "Help.h"
#include "Unit1.h"

namespace {

// How long the user looks at a dialog before answering it.
int WaitMs() {
  static const int ms = std::getenv("BENCH_MEMORY_WAIT_MS") ? std::atoi(std::getenv("BENCH_MEMORY_WAIT_MS")) : 0;
  return ms;
}

// Answers each dialog once it is shown: the open dialog with the save's name
// typed and accepted, a message box with its default button.
class TAnswerer : public QObject {
 public:
  TAnswerer(QString save, QObject* parent) : QObject(parent), FSave(std::move(save)) {}

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::Show || e->spontaneous()) return false;
    if (auto* files = qobject_cast<QFileDialog*>(o)) {
      QTimer::singleShot(WaitMs(), files, [files, save = FSave] {
        if (auto* edit = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) edit->setText(save);
        QMetaObject::invokeMethod(files, "accept");
      });
    } else if (auto* box = qobject_cast<QMessageBox*>(o)) {
      QTimer::singleShot(WaitMs(), box, [box] {
        QAbstractButton* b = box->defaultButton();
        if (!b && !box->buttons().isEmpty()) b = box->buttons().first();
        if (b) b->click();
      });
    }
    return false;
  }

 private:
  QString FSave;
};

void Report(int cycle) {
  const struct mallinfo2 m = ::mallinfo2();
  std::set<QObject*> objects;
  const std::function<void(QObject*)> walk = [&](QObject* o) {
    if (!objects.insert(o).second) return;
    for (QObject* c : o->children()) walk(c);
  };
  walk(qApp);
  for (QWidget* w : QApplication::allWidgets()) walk(w);
  std::printf("cycle %d heap %zu widgets %lld objects %zu\n", cycle, m.uordblks + m.hblkhd,
              static_cast<long long>(QApplication::allWidgets().size()), objects.size());
  std::fflush(stdout);
}

// The cycles, one per turn of the message loop (as clicks come), reporting
// at the checkpoints and ending after the last.
void RunCycles(int cycles, std::set<int> checkpoints, std::function<void()> cycle) {
  auto step = std::make_shared<std::function<void(int)>>();
  *step = [=](int done) {
    if (done > 0 && (checkpoints.count(done) || done == cycles)) Report(done);
    if (done == cycles) ::_exit(0);
    cycle();
    QTimer::singleShot(0, qApp, [step, done] { (*step)(done + 1); });
  };
  QTimer::singleShot(0, qApp, [step] { (*step)(0); });
}

int Editor(const QString& save, int cycles, const std::set<int>& checkpoints) {
  SetProgramIdentity(EditorIdentity());
  RegisterStandardDialogs();
  RegisterHelpViewer();
  Application->Initialize();
  qApp->installEventFilter(new TAnswerer(save, qApp));
  Application->CreateForm(&Form1);
  const char* steps = std::getenv("BENCH_MEMORY_STEPS");
  const QString only = steps ? QString::fromLatin1(steps) : QString();
  RunCycles(cycles, checkpoints, [only] {
    if (only != QLatin1String("write")) Form1->Button1->click();
    if (only != QLatin1String("open")) Form1->Button3->click();
  });
  Application->Run();
  return 0;
}

// The same Qt operations from a window of plain Qt widgets.
int Plain(const QString& save, int cycles, const std::set<int>& checkpoints) {
  auto* tr = new QTranslator(qApp);
  if (tr->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
               QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(tr);
  QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
  QFont face(QStringLiteral("IPAPGothic"));
  face.setPixelSize(12);
  QApplication::setFont(face);
  QImageReader icon(QStringLiteral(":/icons/kavro-16.png"), "png");
  icon.setAutoDetectImageFormat(false);
  qApp->setWindowIcon(QIcon(QPixmap::fromImage(icon.read())));
  qApp->installEventFilter(new TAnswerer(save, qApp));

  QWidget window;
  window.setWindowTitle(QStringLiteral("カヴロ"));
  window.resize(411, 365);
  auto* tabs = new QTabBar(&window);
  for (const char* name : {"ソヨネ", "ミフリ", "ツバエ", "ニルカ"}) tabs->addTab(QString::fromUtf8(name));
  QLineEdit* edits[9];
  for (int i = 0; i < 9; ++i) {
    edits[i] = new QLineEdit(QStringLiteral("0"), &window);
    edits[i]->setGeometry(120, 40 + 30 * i, 49, 23);
  }
  auto* status = new QStatusBar(&window);
  status->setGeometry(0, 346, 411, 19);
  auto* panel = new QLabel(status);
  status->addWidget(panel, 1);
  window.show();

  QByteArray image;
  QString name;
  RunCycles(cycles, checkpoints, [&] {
    QFileDialog dialog(&window, QStringLiteral("開く"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QStringLiteral("セーブデータ（KAV*.SAV） (kav*.sav)")});
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
      QFile file(dialog.selectedFiles().first());
      if (file.open(QIODevice::ReadOnly)) {
        image = file.readAll();
        name = file.fileName();
        panel->setText(name);
        for (int i = 0; i < 9; ++i) edits[i]->setText(QString::number(static_cast<unsigned char>(image[1224 + 2 * i])));
      }
    }
    QFile::remove(name.left(name.size() - 4) + QStringLiteral(".BAK"));
    QFile::copy(name, name.left(name.size() - 4) + QStringLiteral(".BAK"));
    QSaveFile out(name);
    if (out.open(QIODevice::WriteOnly)) {
      out.write(image);
      out.commit();
    }
    QMessageBox box(&window);
    box.setText(QStringLiteral("データを書き換えました。"));
    box.setWindowTitle(QStringLiteral("カヴロ"));
    box.exec();
  });
  return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s editor|plain SAVE CYCLES [CHECKPOINT...]\n", argv[0]);
    return 2;
  }
  const QString mode = QString::fromLocal8Bit(argv[1]);
  const QString save = QFile::decodeName(argv[2]);
  const int cycles = std::atoi(argv[3]);
  std::set<int> checkpoints;
  for (int i = 4; i < argc; ++i) checkpoints.insert(std::atoi(argv[i]));
  if (mode == QLatin1String("editor")) {
    // The editor's application object makes the Qt application itself.
    return Editor(save, cycles, checkpoints);
  }
  QApplication app(argc, argv);
  return Plain(save, cycles, checkpoints);
}
