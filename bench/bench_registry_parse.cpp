// One parse of the placement store at the size bench/registry.sh names, for
// counts that repeat exactly: run under callgrind with and without the parse
// (the difference is the parse's instructions), and with the heap counted
// here (the parse's peak memory above what the text itself takes).
//   bench_registry_parse SIZE parse|text
// SIZE: 0 the small store, 1 the large one (about 1 MiB), as bench_registry.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "RegFile.h"

namespace {

size_t gLive = 0, gPeak = 0;

String StoreText(int keys, int values) {
  String text = "REGEDIT4\n\n";
  char line[64];
  for (int i = 0; i < keys; ++i) {
    std::snprintf(line, sizeof line, "[K%05d]\n\n", i);
    text += line;
  }
  text += "[SOFTWARE\\VAQ\\KAVRO_E\\UNIT1]\n";
  for (int i = 0; i < values; ++i) {
    std::snprintf(line, sizeof line, "\"V%05d\"=dword:%08x\n", i, static_cast<unsigned>(i) * 2654435761u);
    text += line;
  }
  return text + "\n";
}

}  // namespace

// Every allocation of the program, with its size in front of it.
void* operator new(size_t n) {
  auto* p = static_cast<size_t*>(std::malloc(n + sizeof(size_t)));
  if (!p) throw std::bad_alloc();
  *p = n;
  gLive += n;
  if (gLive > gPeak) gPeak = gLive;
  return p + 1;
}
void operator delete(void* q) noexcept {
  if (!q) return;
  size_t* p = static_cast<size_t*>(q) - 1;
  gLive -= *p;
  std::free(p);
}
void operator delete(void* q, size_t) noexcept { operator delete(q); }

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s 0|1 parse|text\n", argv[0]);
    return 2;
  }
  const String text = std::atoi(argv[1]) == 1 ? StoreText(60000, 15000) : StoreText(600, 150);
  if (std::strcmp(argv[2], "parse") != 0) {
    std::printf("bytes %zu\n", text.size());
    return 0;
  }
  const size_t before = gLive;
  gPeak = gLive;
  {
    const TRegFile file = TRegFile::Parse(text);
    std::printf("bytes %zu peak %zu kept %zu\n", text.size(), gPeak - before, gLive - before);
  }
  return 0;
}
