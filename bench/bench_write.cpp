// One Write as the editor does it, for timing by bench/bench_write.sh:
//   bench_write write FILE   load FILE, back it up to its ".BAK", keep it in
//                            its history, change a byte, save it (every
//                            copy flushed to disk)
//   bench_write save FILE    load FILE and save it whole
//   bench_write load FILE    only load FILE (to tell Save's share of "save")
#include <cstdio>
#include <cstring>

#include "EditorIdentity.h"
#include "vaqbkup.h"
#include "vaqfileio.h"
#include "vaqhistory.h"

int main(int argc, char** argv) {
  SetProgramIdentity(EditorIdentity());
  const bool known = argc == 3 && (std::strcmp(argv[1], "write") == 0 || std::strcmp(argv[1], "save") == 0 ||
                                   std::strcmp(argv[1], "load") == 0);
  if (!known) {
    std::fprintf(stderr, "usage: %s write|save|load FILE\n", argv[0]);
    return 2;
  }
  TVaqFileDump dump(nullptr);
  dump.FileName = argv[2];
  if (!dump.Load()) {
    std::fprintf(stderr, "%s\n", dump.ErrMsg.c_str());
    return 1;
  }
  if (std::strcmp(argv[1], "load") == 0) return 0;
  if (std::strcmp(argv[1], "write") == 0) {
    TVaqBackUpFile backUp(nullptr);
    backUp.OrgFileName = argv[2];
    if (!backUp.BackUp()) {
      std::fprintf(stderr, "%s\n", backUp.ErrMsg.c_str());
      return 1;
    }
    TVaqHistory history(nullptr);
    history.SaveFileName = argv[2];
    const TFileStamp stamp = dump.Stamp();
    if (history.Keep(&stamp) != hrKept) {
      std::fprintf(stderr, "%s\n", history.ErrMsg.c_str());
      return 1;
    }
    dump.WriteUChar(dump.ReadUChar(0) + 1, 0);
  }
  if (!dump.Save()) {
    std::fprintf(stderr, "%s\n", dump.ErrMsg.c_str());
    return 1;
  }
  return 0;
}
