// One parse of the placement store at the size bench/registry.sh names, for
// counts that repeat exactly: run under callgrind with and without the parse
// (the difference is the parse's instructions), and with the heap counted
// here (the parse's peak memory above what the text itself takes).
//   bench_registry_parse SIZE parse|text
//   bench_registry_parse SIZE run DIR
// SIZE: 0 the small store, 1 the large one (about 1 MiB), as bench_registry.
// run: what a run of the editor does with a store of that size in DIR (its
// XDG_CONFIG_HOME): the start's restore of the window, then its close,
// which writes the window's four values; bench/registry.sh counts the
// parses in it.
#include <sys/stat.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>

#include "EditorIdentity.h"
#include "RegFile.h"
#include "Registry.h"
#include "support/StoreText.h"

namespace {

size_t gLive = 0, gPeak = 0;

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
  SetProgramIdentity(EditorIdentity());
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s 0|1 parse|text|run [DIR]\n", argv[0]);
    return 2;
  }
  const String text = std::atoi(argv[1]) == 1 ? StoreText(60000, 15000) : StoreText(600, 150);
  if (std::strcmp(argv[2], "run") == 0 && argc == 4) {
    setenv("XDG_CONFIG_HOME", argv[3], 1);
    const String file = RegistryFileName(HKEY_LOCAL_MACHINE);
    mkdir((String(argv[3]) + "/kavro").c_str(), 0700);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    const char* names[] = {"Top", "Left", "Width", "Height"};
    {
      TRegistry start;
      start.RootKey = HKEY_LOCAL_MACHINE;
      start.OpenKey("SOFTWARE\\VAQ\\KAVRO_E\\UNIT1", false);
      for (const char* name : names) start.ValueExists(name);
    }
    TRegistry close;
    close.RootKey = HKEY_LOCAL_MACHINE;
    close.OpenKey("SOFTWARE\\VAQ\\KAVRO_E\\UNIT1", true);
    close.BeginUpdate();
    int32_t n = 0;
    for (const char* name : names) close.WriteInteger(name, ++n);
    close.EndUpdate();
    return 0;
  }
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
