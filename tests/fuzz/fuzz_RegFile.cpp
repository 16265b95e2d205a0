// libFuzzer target of the registry text. Whatever the bytes, parsing and
// writing neither crash nor misbehave (the sanitizers watch); a text read and
// left alone is written back as it stood (given a header when it had none);
// the text written is a fixed point (parsed and written again it comes back
// the same); and a value set on the parsed file reads back after a round
// trip, with every line the write does not replace still there, byte for
// byte, in its place.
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

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The text as it must be written back: with the header put in front (after
// a BOM) when the text had none.
bool WrittenBackAsItStood(std::string_view text, std::string_view out) {
  if (out == text) return true;
  std::string_view bom;
  if (StartsWith(text, kBom)) {
    bom = kBom;
    text.remove_prefix(bom.size());
  }
  if (!StartsWith(out, bom)) return false;
  out.remove_prefix(bom.size());
  for (std::string_view header : {"REGEDIT4\n\n", "REGEDIT4\r\n\r\n"})
    if (StartsWith(out, header) && out.substr(header.size()) == text) return true;
  return false;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// A line of the value "Top" (any case), as the text holds it.
bool IsTopLine(std::string_view line) {
  line = TrimBlanks(line);
  if (line.size() < 5 || line[0] != '"' || line[4] != '"') return false;
  return Lower(line[1]) == 't' && Lower(line[2]) == 'o' && Lower(line[3]) == 'p';
}

// Each line of s, with its end.
template <class F>
bool EveryLine(std::string_view s, F f) {
  while (!s.empty()) {
    const size_t nl = s.find('\n');
    const std::string_view line = s.substr(0, nl == std::string_view::npos ? s.size() : nl + 1);
    if (!f(line)) return false;
    s.remove_prefix(line.size());
  }
  return true;
}

// Setting "Top" changed before into after by one run of lines at most: the
// lines of Top's value replaced, or new lines put in (the value, a key line,
// blank lines). Every other line is where it was, byte for byte.
bool OneRunChanged(std::string_view before, std::string_view after);

bool OnlyTopChanged(std::string_view before, std::string_view after) {
  if (OneRunChanged(before, after)) return true;
  // A last line without its end gets one when lines follow it. (Only then:
  // new lines put in before such a line can also begin as it does.)
  if (before.empty() || before.back() == '\n' || !StartsWith(after, before) || after.size() <= before.size())
    return false;
  String ended(before);
  ended += StartsWith(after.substr(before.size()), "\r\n") ? "\r\n" : "\n";
  return OneRunChanged(ended, after);
}

bool OneRunChanged(std::string_view before, std::string_view after) {
  size_t prefix = 0;
  while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix]) ++prefix;
  while (prefix > 0 && before[prefix - 1] != '\n') --prefix;  // back to the start of a line
  size_t suffix = 0;
  while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
         before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
    ++suffix;
  // Forward to the start of a line of both.
  auto lineStarts = [](std::string_view s, size_t at) { return at == 0 || s[at - 1] == '\n'; };
  while (suffix > 0 && !(lineStarts(before, before.size() - suffix) && lineStarts(after, after.size() - suffix)))
    --suffix;
  const std::string_view removed = before.substr(prefix, before.size() - suffix - prefix);
  const std::string_view added = after.substr(prefix, after.size() - suffix - prefix);
  if (!removed.empty() && !IsTopLine(removed)) return false;
  return EveryLine(added, [](std::string_view line) {
    const std::string_view s = TrimBlanks(line);
    return s.empty() || s.front() == '[' || (IsTopLine(s) && s.find("=dword:00000085") != std::string_view::npos);
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TRegFile file = TRegFile::Parse(text);
  const String once = file.Format();
  Check(file.NotAStore() ? once == "REGEDIT4\n\n" : WrittenBackAsItStood(text, once),
        "a text was not written back as it stood");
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
  Check(OnlyTopChanged(once, changed), "a line the write does not replace is gone or changed");
  const TRegFile reread = TRegFile::Parse(changed);
  const TRegFile::Value* top = reread.Find(path, "TOP");
  Check(top && top->kind == TRegFile::Value::Dword && top->dword == 0x85, "a value set does not read back");
  Check(reread.Format() == changed, "text with a value set changes when read and written again");
  return 0;
}
