// bench_vaqfileio_copy SRC DST: one Load of SRC and Save to DST, as a whole
// program to time against cp. It uses no Qt, so it starts as fast as cp does.
#include "EditorIdentity.h"
#include "vaqfileio.h"

int main(int argc, char** argv) {
  SetProgramIdentity(EditorIdentity());
  if (argc != 3) return 2;
  TVaqFileDump dump(nullptr);
  dump.FileName = argv[1];
  if (!dump.Load()) return 1;
  dump.FileName = argv[2];
  return dump.Save() ? 0 : 1;
}
