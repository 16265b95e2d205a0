// The About box's cost. With no arguments: Google Benchmark of one tick
// (the background copy and the 42 text draws) beside the copy alone. Also a
// driver for the scripts:
//   bench_about --cpu SECONDS timer|idle|wake|repaint [TICKS]   the box
//       shown modally for SECONDS (TICKS frames drawn first); prints the
//       process CPU time and wall time spent while it was open. "idle" is
//       the same box with Timer1 stopped after FormCreate; "wake" the same
//       with a timer of Timer1's interval that does nothing (what waking up
//       costs); "repaint" one whose timer only repaints one pixel of the
//       view: what any frame costs.
//   bench_about --show TICKS   shows the box with TICKS frames drawn (timer
//       stopped), prints "ready" and stays until stdin closes.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "Aboutman.h"
#include "EditorIdentity.h"

namespace {

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
double WallSeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::unique_ptr<TfrmAboutMan> StoppedBox() {
  std::unique_ptr<TfrmAboutMan> box(TForm::Create<TfrmAboutMan>(nullptr));
  box->Timer1->SetEnabled(false);
  return box;
}

void BM_Tick(benchmark::State& state) {
  auto box = StoppedBox();
  for (auto _ : state) box->Timer1Timer(box->Timer1);
  benchmark::DoNotOptimize(box->pbxView->Canvas()->Image().constBits());
}
BENCHMARK(BM_Tick);

void BM_BackgroundCopyOnly(benchmark::State& state) {
  auto box = StoppedBox();
  TCanvas* view = box->pbxView->Canvas();
  const TRect r = Rect(0, 0, 300, 200);
  for (auto _ : state) view->CopyRect(r, box->imgBack->Canvas(), r);
}
BENCHMARK(BM_BackgroundCopyOnly);

int RunCpu(double seconds, const char* mode, int ticks) {
  const bool withTimer = std::strcmp(mode, "timer") == 0;
  TfrmAboutMan* box = TForm::Create<TfrmAboutMan>(nullptr);
  for (int i = 0; i < ticks; ++i) box->Timer1Timer(box->Timer1);
  if (!withTimer) box->Timer1->SetEnabled(false);
  QTimer repaint;
  if (std::strcmp(mode, "repaint") == 0) {
    QObject::connect(&repaint, &QTimer::timeout, box, [box] { box->pbxView->update(0, 0, 1, 1); });
    repaint.start(static_cast<int>(box->Timer1->Interval()));
  }
  if (std::strcmp(mode, "wake") == 0) {
    QObject::connect(&repaint, &QTimer::timeout, box, [] {});
    repaint.start(static_cast<int>(box->Timer1->Interval()));
  }
  double cpu0 = 0, wall0 = 0, cpu1 = 0, wall1 = 0;
  // Measured from half a second after the box is up, when showing it is over.
  QTimer::singleShot(500, [&] {
    cpu0 = CpuSeconds();
    wall0 = WallSeconds();
    QTimer::singleShot(static_cast<int>(seconds * 1000), Qt::PreciseTimer, [&] {
      cpu1 = CpuSeconds();
      wall1 = WallSeconds();
      box->Close();
    });
  });
  box->ShowModal();
  std::printf("%s cpu %.4f s wall %.4f s ticks %d\n", mode, cpu1 - cpu0, wall1 - wall0, -box->ScrollY() - ticks);
  delete box;
  return 0;
}

int RunShow(int ticks) {
  auto box = StoppedBox();
  box->Show();
  for (int i = 0; i < ticks; ++i) box->Timer1Timer(box->Timer1);
  QTimer::singleShot(300, [] {
    std::printf("ready\n");
    std::fflush(stdout);
  });
  QSocketNotifier in(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&in, &QSocketNotifier::activated, [&] {
    char buf[64];
    if (read(STDIN_FILENO, buf, sizeof buf) <= 0) qApp->quit();
  });
  QTimer::singleShot(60000, qApp, &QApplication::quit);
  qApp->exec();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  SetProgramIdentity(EditorIdentity());
  const bool cpu = argc >= 4 && std::strcmp(argv[1], "--cpu") == 0;
  const bool show = argc >= 3 && std::strcmp(argv[1], "--show") == 0;
  if (!cpu && !show) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The program's own start: its application, as the editor makes it.
  Application->Initialize();
  if (cpu) return RunCpu(std::atof(argv[2]), argv[3], argc >= 5 ? std::atoi(argv[4]) : 0);
  if (show) return RunShow(std::atoi(argv[2]));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
