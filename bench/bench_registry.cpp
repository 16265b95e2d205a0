// The placement store at two sizes: a 10 KiB file and one of about 1 MiB (the
// size cap), both of short keys with one key of many values. Run by
// bench/registry.sh, which reports the large size's times as ratios to the
// small one's: with a parse and a write linear in the file, the ratio follows
// the size ratio (about 100).
//   BM_Parse     the text to the store in memory
//   BM_Format    the store in memory to the text
//   BM_Close     what closing a window does: open the key (read the file),
//                write four values (each replacing the file, flushed to disk)
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "EditorIdentity.h"
#include "RegFile.h"
#include "Registry.h"
#include "support/StoreText.h"

namespace {

// Arg 0: the small store; 1: the large one, 100 times as many keys and values;
// 2: one in between, 10 times the small one.
String Text(int64_t which) {
  return which == 0 ? StoreText(600, 150) : which == 1 ? StoreText(60000, 15000) : StoreText(6000, 1500);
}

void BM_Parse(benchmark::State& state) {
  const String text = Text(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(TRegFile::Parse(text));
  state.counters["bytes"] = static_cast<double>(text.size());
}

void BM_Format(benchmark::State& state) {
  const String text = Text(state.range(0));
  const TRegFile file = TRegFile::Parse(text);
  for (auto _ : state) benchmark::DoNotOptimize(file.Format());
  state.counters["bytes"] = static_cast<double>(text.size());
}

void BM_Close(benchmark::State& state) {
  QTemporaryDir dir(QString::fromLocal8Bit(std::getenv("BENCH_TMPDIR") ? std::getenv("BENCH_TMPDIR") : "/tmp") +
                    "/bench_registry.XXXXXX");
  setenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit().constData(), 1);
  const String text = Text(state.range(0));
  {
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    reg.OpenKey("SOFTWARE", true);  // makes the directory
  }
  std::ofstream(RegistryFileName(HKEY_LOCAL_MACHINE), std::ios::binary | std::ios::trunc) << text;
  int32_t n = 0;
  for (auto _ : state) {
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    reg.OpenKey("SOFTWARE\\VAQ\\KAVRO_E\\UNIT1", true);
    for (const char* name : {"Top", "Left", "Width", "Height"}) reg.WriteInteger(name, ++n);
    reg.CloseKey();
  }
  state.counters["bytes"] = static_cast<double>(text.size());
}

BENCHMARK(BM_Parse)->Arg(0)->Arg(2)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Format)->Arg(0)->Arg(2)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Close)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  SetProgramIdentity(EditorIdentity());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
