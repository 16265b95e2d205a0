// The file image's Load + Save, next to a plain read/write copy of the same
// file in the same run (in process; bench_vaqfileio_copy is the same as a
// whole program, to time against cp).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <fstream>
#include <string>
#include <vector>

#include "EditorIdentity.h"
#include "vaqfileio.h"

namespace {

bool LoadSave(const String& src, const String& dst) {
  TVaqFileDump dump(nullptr);
  dump.FileName = src;
  if (!dump.Load()) return false;
  dump.FileName = dst;
  return dump.Save();
}

// What cp does without its in-kernel shortcuts: read everything, write it out.
void PlainCopy(const String& src, const String& dst) {
  int in = ::open(src.c_str(), O_RDONLY);
  int out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char> buf(1 << 17);
  for (ssize_t n; (n = ::read(in, buf.data(), buf.size())) > 0;)
    if (::write(out, buf.data(), static_cast<size_t>(n)) != n) break;
  ::close(in);
  ::close(out);
}

struct Files {
  QTemporaryDir dir;
  String src, dst;
  explicit Files(int64_t size) {
    src = dir.filePath("KAV01.SAV").toStdString();
    dst = dir.filePath("out.SAV").toStdString();
    std::string bytes(static_cast<size_t>(size), '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + 7);
    std::ofstream(src, std::ios::binary) << bytes;
  }
};

void BM_LoadSave(benchmark::State& state) {
  Files f(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(LoadSave(f.src, f.dst));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_PlainCopy(benchmark::State& state) {
  Files f(state.range(0));
  for (auto _ : state) PlainCopy(f.src, f.dst);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_PlainCopy)->Arg(1359)->Arg(64 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadSave)->Arg(1359)->Arg(64 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  SetProgramIdentity(EditorIdentity());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
