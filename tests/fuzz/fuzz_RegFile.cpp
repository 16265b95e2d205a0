// libFuzzer target of the registry text. Whatever the bytes, parsing and
// writing neither crash nor misbehave (the sanitizers watch), the text
// written is a fixed point (parsed and written again it comes back the same),
// and a value set on the parsed file reads back after a round trip.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "RegFile.h"

namespace {

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "registry text: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TRegFile file = TRegFile::Parse(text);
  const String once = file.Format();
  Check(!file.NotAStore() || once == "REGEDIT4\n\n", "a text that is no store wrote something");
  const TRegFile again = TRegFile::Parse(once);
  Check(!again.NotAStore(), "written text is no store");
  Check(again.Format() == once, "written text changes when read and written again");

  // A key taken from the input's first bytes, or the editor's own.
  String path = "SOFTWARE\\VAQ\\KAVRO_E\\UNIT1";
  String fromInput;
  if (TRegFile::NormalizeKeyPath(text.substr(0, 12), fromInput)) path = fromInput;
  (void)file.KeyExists(path);
  const bool set = file.SetValue(path, TRegFile::Value{TRegFile::Value::Dword, "Top", 0x85, {}});
  Check(set, "a plain dword could not be set");
  Check(file.KeyExists(path), "the key of a value set does not exist");
  const String changed = file.Format();
  const TRegFile reread = TRegFile::Parse(changed);
  const TRegFile::Value* top = reread.Find(path, "TOP");
  Check(top && top->kind == TRegFile::Value::Dword && top->dword == 0x85, "a value set does not read back");
  Check(reread.Format() == changed, "text with a value set changes when read and written again");
  return 0;
}
