#include "RegFile.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

using Value = TRegFile::Value;

constexpr std::string_view kHeader4 = "REGEDIT4";
constexpr std::string_view kHeader5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// What the parser asks of a byte, looked up at once: its ASCII lower case,
// its value as a hex digit (0xff: none), and whether a key path must look at
// it twice (a control byte other than tab, DEL, a backslash).
struct ByteTable {
  unsigned char lower[256];
  unsigned char hex[256];  // 0xff: none
  bool special[256];
  constexpr ByteTable() : lower(), hex(), special() {
    for (int c = 0; c < 256; ++c) {
      lower[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      hex[c] = static_cast<unsigned char>(c >= '0' && c <= '9'   ? c - '0'
                                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                                 : 0xff);
      special[c] = (c < 0x20 && c != '\t') || c == 0x7f || c == '\\';
    }
  }
};
constexpr ByteTable kBytes;

[[gnu::always_inline]] inline uint64_t Spread(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

constexpr uint64_t kFnvBasis = 14695981039346656037ull, kFnvPrime = 1099511628211ull;

// A hash that ignores ASCII case, eight bytes at a time: each byte with
// bit 0x20 set (which is all that tells an upper-case letter from its
// lower case; other texts that this makes alike are told apart where the
// texts are compared), mixed FNV-style, then spread.
[[gnu::always_inline]] inline uint64_t FoldedHash(std::string_view s, uint64_t seed) {
  uint64_t h = kFnvBasis ^ seed ^ s.size();
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    h = (h ^ (w | 0x2020202020202020ull)) * kFnvPrime;
    h ^= h >> 29;
  }
  // The last one to seven bytes, in two loads that may overlap (the length
  // is in the hash already).
  const size_t n = s.size() - i;
  if (n > 0) {
    const char* p = s.data() + i;
    uint64_t w;
    if (n >= 4) {
      uint32_t lo, hi;
      std::memcpy(&lo, p, 4);
      std::memcpy(&hi, p + n - 4, 4);
      w = lo | uint64_t{hi} << 32;
    } else {
      w = static_cast<unsigned char>(p[0]) | uint64_t{static_cast<unsigned char>(p[n / 2])} << 8 |
          uint64_t{static_cast<unsigned char>(p[n - 1])} << 16;
    }
    h = (h ^ (w | 0x2020202020202020ull)) * kFnvPrime;
  }
  return Spread(h);
}

// How often a and b occur in text.
void CountOf(std::string_view text, char a, char b, size_t& na, size_t& nb) {
  na = nb = 0;
  size_t i = 0;
#ifdef __SSE2__
  // Sixteen byte counters for each, counting down by one per match (a match
  // compares as -1), summed before any of them can wrap.
  const __m128i wantA = _mm_set1_epi8(a), wantB = _mm_set1_epi8(b), zero = _mm_setzero_si128();
  auto sum = [&](__m128i counts) {
    const __m128i sums = _mm_sad_epu8(counts, zero);
    return static_cast<size_t>(_mm_cvtsi128_si32(sums)) + static_cast<size_t>(_mm_extract_epi16(sums, 4));
  };
  while (i + 16 <= text.size()) {
    __m128i countsA = zero, countsB = zero;
    for (int round = 0; round < 255 && i + 16 <= text.size(); ++round, i += 16) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
      countsA = _mm_sub_epi8(countsA, _mm_cmpeq_epi8(chunk, wantA));
      countsB = _mm_sub_epi8(countsB, _mm_cmpeq_epi8(chunk, wantB));
    }
    na += sum(countsA);
    nb += sum(countsB);
  }
#endif
  for (; i < text.size(); ++i) {
    na += text[i] == a;
    nb += text[i] == b;
  }
}

// Whether none of the bytes of s needs the byte table's second look (see
// ByteTable::special), eight at a time; false says only "look closer".
[[gnu::always_inline]] inline bool PlainBytes(std::string_view s) {
  constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  auto any = [&](uint64_t w) {
    const uint64_t backslash = w ^ (ones * '\\'), del = w ^ (ones * 0x7f);
    // A byte that is zero, or below 0x20 (tab too: looked at again).
    return (((backslash - ones) & ~backslash) | ((del - ones) & ~del) | ((w - ones * 0x20) & ~w)) & highs;
  };
  const char* p = s.data();
  const size_t n = s.size();
  uint64_t w;
  if (n >= 8) {
    // Eight at a time, the last eight perhaps overlapping the ones before.
    for (size_t i = 0;; i += 8) {
      std::memcpy(&w, p + (i + 8 <= n ? i : n - 8), 8);
      if (any(w)) return false;
      if (i + 8 >= n) return true;
    }
  }
  if (n >= 4) {
    uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + n - 4, 4);
    return !any(lo | uint64_t{hi} << 32);
  }
  for (size_t i = 0; i < n; ++i)
    if (kBytes.special[static_cast<unsigned char>(p[i])]) return false;
  return true;
}

uint64_t ValueSeed(uint32_t key) { return (uint64_t{key} + 1) * 0x9e3779b97f4a7c15ull; }

// prefix in lower case.
bool StartsWithText(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (kBytes.lower[static_cast<unsigned char>(s[i])] != static_cast<unsigned char>(prefix[i])) return false;
  return true;
}

bool IsHex(char c) { return kBytes.hex[static_cast<unsigned char>(c)] < 16; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

[[gnu::always_inline]] inline std::string_view TrimBlanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// What may follow a value's data on its line: nothing, or blanks and a ";"
// comment.
bool EndsData(std::string_view rest) {
  rest = TrimBlanks(rest);
  return rest.empty() || rest.front() == ';';
}

// The closing quote of the quoted text starting at s[0] == '"', with \" and
// \\ escaped: npos when it is not closed or holds another escape; escaped
// tells whether any escape was met.
size_t QuotedEnd(std::string_view s, bool& escaped) {
  escaped = false;
  for (size_t i = 1; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"') return i;
    if (c == '\\') {
      if (i + 1 >= s.size() || (s[i + 1] != '"' && s[i + 1] != '\\')) return std::string_view::npos;
      escaped = true;
      ++i;
    }
  }
  return std::string_view::npos;
}

// The text between the quotes of s[0, end], its escapes undone.
String Unescaped(std::string_view s, size_t end) {
  String out;
  out.reserve(end);
  for (size_t i = 1; i < end; ++i) {
    if (s[i] == '\\') ++i;
    out += s[i];
  }
  return out;
}

void AppendQuoted(String& out, std::string_view s) {
  out += '"';
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

// hex:01,02 or hex(7):41,00 — a byte list of another value type, its lines
// joined (a trailing comma is allowed).
bool IsHexList(std::string_view d) {
  if (d.size() < 4 || !StartsWithText(d, "hex")) return false;
  d.remove_prefix(3);
  if (d.front() == '(') {
    size_t close = d.find(')');
    if (close == std::string_view::npos || close < 2 || close > 9) return false;
    for (size_t i = 1; i < close; ++i)
      if (!IsHex(d[i])) return false;
    d.remove_prefix(close + 1);
  }
  if (d.empty() || d.front() != ':') return false;
  d.remove_prefix(1);
  while (!d.empty()) {
    d = TrimBlanks(d);
    if (d.size() < 2 || !IsHex(d[0]) || !IsHex(d[1])) return false;
    d.remove_prefix(2);
    d = TrimBlanks(d);
    if (d.empty()) break;
    if (d.front() != ',') return false;
    d.remove_prefix(1);
  }
  return true;
}

// Whether a line (trimmed) can go on with a byte list: up to a ";" comment
// and a last backslash, it holds bytes (two hex digits each, separated by
// commas, a comma at the end too).
bool GoesOnWithBytes(std::string_view s) {
  s = TrimBlanks(s.substr(0, s.find(';')));
  if (!s.empty() && s.back() == '\\') s = TrimBlanks(s.substr(0, s.size() - 1));
  if (s.empty()) return false;
  while (!s.empty()) {
    s = TrimBlanks(s);
    if (s.size() < 2 || !IsHex(s[0]) || !IsHex(s[1])) return false;
    s = TrimBlanks(s.substr(2));
    if (s.empty()) break;
    if (s.front() != ',') return false;
    s.remove_prefix(1);
  }
  return true;
}

// A dword or a string: the data after "=" on a value's only line, d. The
// kind is Damaged when it cannot be read. A string's text is d[textOff,
// textOff + textLen) (between its quotes; escaped when it holds escapes);
// comment is what follows the data (blanks and a ";" comment), kept when
// the value is written again.
struct Scalar {
  Value::Kind kind = Value::Damaged;
  int32_t dword = 0;
  size_t textOff = 0, textLen = 0;
  bool escaped = false;
  std::string_view comment;
};

Scalar ParseScalar(std::string_view d) {
  Scalar v;
  size_t end = 0;
  if (d.size() >= 6 && StartsWithText(d, "dword:")) {
    size_t digits = 6;
    uint32_t n = 0;
    // Eight digits, as the program writes them: read at once.
    if (d.size() >= 14) {
      uint64_t w;
      std::memcpy(&w, d.data() + 6, 8);
      const uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
      // Each byte a digit 0-9 or a letter a-f (either case)?
      const uint64_t lower = w | 0x2020202020202020ull;
      const uint64_t digit = ((w + ones * (0x80 - '0')) & ~(w + ones * (0x80 - '9' - 1))) & highs;
      const uint64_t letter = ((lower + ones * (0x80 - 'a')) & ~(lower + ones * (0x80 - 'f' - 1))) & highs;
      if ((digit | letter) == highs && !(w & highs) && (d.size() == 14 || !IsHex(d[14]))) {
        // Each byte's value: a digit's low nibble, or a letter's plus 9.
        uint64_t v = (w & 0x0f0f0f0f0f0f0f0full) + ((letter >> 7) * 9);
        // The first digit is the highest nibble: pairs of digits first (in
        // bytes 0, 2, 4, 6), then the four pairs.
        const uint64_t pairs = ((v & 0x000f000f000f000full) << 4) | ((v >> 8) & 0x000f000f000f000full);
        n = static_cast<uint32_t>((pairs & 0xff) << 24 | ((pairs >> 16) & 0xff) << 16 | ((pairs >> 32) & 0xff) << 8 |
                                  ((pairs >> 48) & 0xff));
        digits = 14;
      }
    }
    if (digits == 6)
      for (unsigned h;
           digits < d.size() && digits - 6 < 9 && (h = kBytes.hex[static_cast<unsigned char>(d[digits])]) < 16;
           ++digits)
        n = n << 4 | h;
    if (digits == 6 || digits - 6 > 8) return v;
    v.kind = Value::Dword;
    v.dword = static_cast<int32_t>(n);
    end = digits;
  } else if (!d.empty() && d.front() == '"') {
    const size_t close = QuotedEnd(d, v.escaped);
    if (close == std::string_view::npos) return v;
    // A string holding a byte a line cannot carry is no string (escapes
    // hold only quotes and backslashes, which it can).
    if (!TRegFile::CanHold(d.substr(1, close - 1))) return v;
    v.kind = Value::Sz;
    v.textOff = 1;
    v.textLen = close - 1;
    end = close + 1;
  } else {
    return v;
  }
  if (!EndsData(d.substr(end))) return Scalar{};
  v.comment = d.substr(end);
  return v;
}

// "[-KEY]" and "name"=-: a deletion, never read here.
[[gnu::always_inline]] inline bool IsKeyDeletion(std::string_view s) {
  return s.size() >= 2 && s[0] == '[' && s[1] == '-';
}
bool IsValueDeletion(std::string_view data) { return !data.empty() && data.front() == '-' && EndsData(data.substr(1)); }

// A key path as NormalizeKeyPath reads it: where it lies in `in`, or false.
[[gnu::always_inline]] inline bool KeyPathIn(std::string_view in, size_t& off, size_t& len) {
  off = 0;
  len = in.size();
  if (len > 0 && in[0] == '\\') ++off, --len;
  if (len > 0 && in[off + len - 1] == '\\') --len;
  if (len == 0) return false;
  const std::string_view p = in.substr(off, len);
  if (p.front() == '\\' || p.back() == '\\' || p.front() == '-') return false;  // "[-path]" deletes a key
  if (PlainBytes(p)) return true;
  for (size_t i = 0; i < p.size(); ++i)
    if (kBytes.special[static_cast<unsigned char>(p[i])] && (p[i] != '\\' || p[i + 1] == '\\')) return false;
  return true;
}

bool EndsInNewline(const String& s) { return !s.empty() && s.back() == '\n'; }

bool EndsInBlankLine(const String& s) {
  return s.size() >= 2 && s.back() == '\n' &&
         (s[s.size() - 2] == '\n' || (s.size() >= 3 && s.compare(s.size() - 3, 3, "\n\r\n") == 0));
}

// The line end that follows position pos of text ("\r...\n", or nothing at
// the end of the text).
std::string_view LineEndAt(std::string_view text, size_t pos) {
  size_t end = pos;
  while (end < text.size() && text[end] == '\r') ++end;
  if (end < text.size() && text[end] == '\n') return text.substr(pos, end + 1 - pos);
  return {};
}

std::string_view LineEnd(std::string_view text) {
  if (text.empty() || text.back() != '\n') return {};
  size_t start = text.size() - 1;
  while (start > 0 && text[start - 1] == '\r') --start;
  return text.substr(start);
}

}  // namespace

bool TRegFile::CanHold(std::string_view text) {
  if (PlainBytes(text)) return true;
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7f) return false;
  }
  return true;
}

bool TRegFile::NormalizeKeyPath(std::string_view in, String& out) {
  size_t off = 0, len = 0;
  if (!KeyPathIn(in, off, len)) return false;
  out.assign(in.substr(off, len));
  return true;
}

bool TRegFile::SameData(const Value& a, const Value& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Value::Dword: return a.dword == b.dword;
    case Value::Sz:
    case Value::Other: return a.text == b.text;
    case Value::Damaged: return false;
  }
  return false;
}

TRegFile::Ref TRegFile::Pool(std::string_view text) {
  Ref r{static_cast<uint32_t>(FPool.size()), static_cast<uint32_t>(text.size()) | kPooled};
  FPool += text;
  return r;
}

namespace {

// A table of n empty cells (kNone has every bit set).
void EmptySlots(std::vector<uint32_t>& cells, size_t n) {
  cells.resize(n);
  std::memset(cells.data(), 0xff, n * sizeof(uint32_t));
}

// The slot of a hash in a table of n cells.
[[gnu::always_inline]] inline size_t SlotOf(uint64_t hash, size_t n) {
  return static_cast<size_t>((static_cast<unsigned __int128>(hash) * n) >> 64);
}

// Bits the slot (taken from the high ones) does not depend on.
[[gnu::always_inline]] inline uint8_t TagOf(uint64_t hash) { return static_cast<uint8_t>(hash) | 1; }

}  // namespace

// Room for count keys, at two thirds of the table at most; the keys already
// there are placed again.
void TRegFile::ReserveKeys(size_t count) {
  const size_t size = count + count / 2 + 16;
  if (size <= FKeys.cells.size()) return;
  EmptySlots(FKeys.cells, size);
  FKeys.limit = size * 2 / 3;
  FKeys.tags.assign(size, 0);
  for (uint32_t k = 0; k < FKeyList.size(); ++k) {
    const uint64_t hash = FoldedHash(View(FKeyList[k].path), 0);
    size_t i = SlotOf(hash, size);
    while (FKeys.cells[i] != kNone)
      if (++i == size) i = 0;
    FKeys.cells[i] = k;
    FKeys.tags[i] = TagOf(hash);
  }
}

// The cell of the key of that path: its own, or the empty one where it
// would go (kNoCell: the table has none). Every look-up, reading or
// inserting, probes here.
[[gnu::always_inline]] inline size_t TRegFile::KeyCell(std::string_view path, uint64_t hash) const {
  const size_t n = FKeys.cells.size();
  if (n == 0) return kNoCell;
  const uint8_t tag = TagOf(hash);
  for (size_t i = SlotOf(hash, n);;) {
    const uint32_t s = FKeys.cells[i];
    if (s == kNone || (FKeys.tags[i] == tag && SameText(View(FKeyList[s].path), path))) return i;
    if (++i == n) i = 0;
  }
}

// The same for the value of that name under key.
[[gnu::always_inline]] inline size_t TRegFile::ValueCell(uint32_t key, std::string_view name, uint64_t hash) const {
  const size_t n = FValues.cells.size();
  if (n == 0) return kNoCell;
  const uint8_t tag = TagOf(hash);
  for (size_t i = SlotOf(hash, n);;) {
    const uint32_t s = FValues.cells[i];
    if (s == kNone) return i;
    if (FValues.tags[i] == tag) {
      const ValueRec& r = FValueRecs[s];
      if (r.key == key && SameText(View(r.name), name)) return i;
    }
    if (++i == n) i = 0;
  }
}

[[gnu::always_inline]] inline uint32_t* TRegFile::KeySlot(std::string_view path, uint64_t hash, bool insert) {
  if (insert && FKeys.count >= FKeys.limit) ReserveKeys((FKeys.count + 1) * 2);
  const size_t i = KeyCell(path, hash);
  if (i == kNoCell) return nullptr;
  if (FKeys.cells[i] == kNone) {
    if (!insert) return nullptr;
    FKeys.tags[i] = TagOf(hash);
  }
  return &FKeys.cells[i];
}

[[gnu::always_inline]] inline uint32_t* TRegFile::ValueSlot(uint32_t key, std::string_view name, uint64_t hash,
                                                            bool insert) {
  if (insert && (FValues.count + 1) * 3 > FValues.cells.size() * 2) {
    // Grown by placing each slot's record again under its hash.
    std::vector<uint32_t> old = std::move(FValues.cells);
    const size_t size = (FValues.count + 1) * 3 + 16;
    EmptySlots(FValues.cells, size);
    FValues.tags.assign(size, 0);
    for (uint32_t rec : old) {
      if (rec == kNone) continue;
      const ValueRec& r = FValueRecs[rec];
      const uint64_t h = FoldedHash(View(r.name), ValueSeed(r.key));
      size_t i = SlotOf(h, size);
      while (FValues.cells[i] != kNone)
        if (++i == size) i = 0;
      FValues.cells[i] = rec;
      FValues.tags[i] = TagOf(h);
    }
  }
  const size_t i = ValueCell(key, name, hash);
  if (i == kNoCell) return nullptr;
  if (FValues.cells[i] == kNone) {
    if (!insert) return nullptr;
    FValues.tags[i] = TagOf(hash);
  }
  return &FValues.cells[i];
}

const uint32_t* TRegFile::KeySlot(std::string_view path) const {
  const size_t i = KeyCell(path, FoldedHash(path, 0));
  return i == kNoCell || FKeys.cells[i] == kNone ? nullptr : &FKeys.cells[i];
}

const uint32_t* TRegFile::ValueSlot(uint32_t key, std::string_view name) const {
  const size_t i = ValueCell(key, name, FoldedHash(name, ValueSeed(key)));
  return i == kNoCell || FValues.cells[i] == kNone ? nullptr : &FValues.cells[i];
}

// The key of that path, made when it has none; ref is where its text lies
// (off kNone: put it in the pool first).
[[gnu::always_inline]] inline uint32_t TRegFile::KeyOf(std::string_view path, Ref ref) {
  uint32_t* slot = KeySlot(path, FoldedHash(path, 0), true);
  if (*slot == kNone) {
    *slot = static_cast<uint32_t>(FKeyList.size());
    ++FKeys.count;
    FKeyList.push_back(Key{ref.off == kNone ? Pool(path) : ref, kNone});
  }
  return *slot;
}

// The lines of a text one by one: each as it stands, with its end, and its
// content, without the end (LF, CR LF, and any more CRs before the LF).
class TRegFile::Reader {
 public:
  explicit Reader(std::string_view text) : FText(text) {}
  bool Next(std::string_view& full, std::string_view& line) {
    if (FPos >= FText.size()) return false;
    const char* start = FText.data() + FPos;
    if (*start == '\n') {  // a blank line, the most common kind
      full = std::string_view(start, 1);
      line = full.substr(0, 0);
      ++FPos;
      return true;
    }
    const size_t rest = FText.size() - FPos;
    const void* nl = nullptr;
#ifdef __SSE2__
    // Most lines are short: their first sixteen bytes looked at at once.
    if (rest >= 16) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start));
      const int found = _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('\n')));
      if (found) nl = start + __builtin_ctz(static_cast<unsigned>(found));
    }
#endif
    if (!nl) nl = std::memchr(start, '\n', rest);
    const size_t len = nl ? static_cast<size_t>(static_cast<const char*>(nl) - start) : rest;
    full = std::string_view(start, nl ? len + 1 : len);
    FPos += full.size();
    size_t content = len;
    while (content > 0 && start[content - 1] == '\r') --content;
    line = std::string_view(start, content);
    return true;
  }
  bool Peek(std::string_view& full, std::string_view& line) const {
    Reader copy = *this;
    return copy.Next(full, line);
  }
  // Where the next line starts.
  size_t Pos() const { return FPos; }

 private:
  std::string_view FText;
  size_t FPos = 0;
};

// A line starting with "[" (s, trimmed; end: where the line's next line
// starts): the key whose lines follow, or none (a deletion, or a path that
// cannot be read).
[[gnu::always_inline]] inline void TRegFile::ReadKeyLine(std::string_view s, size_t end, uint32_t& current) {
  size_t off = 0, len = 0;
  if (IsKeyDeletion(s) || s.size() < 2 || s.back() != ']' || !KeyPathIn(s.substr(1, s.size() - 2), off, len)) {
    current = kNone;
    return;
  }
  const std::string_view path = s.substr(1 + off, len);
  current = KeyOf(path, Ref{static_cast<uint32_t>(path.data() - FText.data()), static_cast<uint32_t>(len)});
  FKeyList[current].insertAt = static_cast<uint32_t>(end);
}

// A line of the key `current` that is neither blank, nor a comment, nor a key
// line: a value, with its continuation lines; a deletion or a line that is no
// value is kept as it stands.
[[gnu::always_inline]] inline void TRegFile::ReadValueLine(Reader& lines, std::string_view line, std::string_view s,
                                                           uint32_t current) {
  Key& key = FKeyList[current];
  const std::string_view all = FText;
  key.insertAt = static_cast<uint32_t>(lines.Pos());
  // The name: "quoted" or @ for the default value.
  ValueRec rec;
  size_t pos = 0;
  if (s.front() == '@') {
    pos = 1;
    rec.name = Ref{0, 0};
  } else if (s.front() == '"') {
    bool escaped = false;
    const size_t close = QuotedEnd(s, escaped);
    if (close == std::string_view::npos || !CanHold(s.substr(1, close - 1))) return;
    const std::string_view raw = s.substr(1, close - 1);
    rec.name = escaped ? Pool(Unescaped(s, close))
                       : Ref{static_cast<uint32_t>(raw.data() - FText.data()), static_cast<uint32_t>(raw.size())};
    pos = close + 1;
  } else {
    return;
  }
  const std::string_view rest = TrimBlanks(s.substr(pos));
  if (rest.empty() || rest.front() != '=') return;
  const std::string_view data = TrimBlanks(rest.substr(1));
  if (IsValueDeletion(data)) return;
  const auto lineOff = static_cast<uint32_t>(line.data() - FText.data());
  size_t lineEnd = lineOff + line.size();
  if (StartsWithText(data, "hex")) {
    rec.fromList = true;
    // A byte list: each line's list ends at a ";" comment, and one ending in
    // ",\" goes on on the next line that is neither blank nor a ";" comment,
    // when that line holds bytes; it is then taken into the value's lines.
    String joined;
    std::string_view part = data;
    bool read = true;
    for (;;) {
      part = TrimBlanks(part.substr(0, part.find(';')));
      if (part.empty() || part.back() != '\\') {
        joined += part;
        break;
      }
      part = TrimBlanks(part.substr(0, part.size() - 1));
      joined += part;
      if (part.empty() || part.back() != ',') {  // a list broken off between two bytes
        read = false;
        break;
      }
      // The rest: the next line that is neither blank nor a ";" comment,
      // when it holds bytes. Any other line (a value, a key line) ends the
      // list there, left open, and is read on its own.
      Reader ahead = lines;
      std::string_view full, next, more;
      bool found = false;
      while ((found = ahead.Next(full, next)) && ((more = TrimBlanks(next)).empty() || more.front() == ';')) {
      }
      if (!found || !GoesOnWithBytes(more)) {
        key.insertAt = static_cast<uint32_t>(found ? next.data() - FText.data() : all.size()) | kOpenEnd;
        read = false;
        break;
      }
      lines = ahead;
      lineEnd = static_cast<size_t>(next.data() - FText.data()) + next.size();
      part = more;
    }
    if (!(key.insertAt & kOpenEnd)) key.insertAt = static_cast<uint32_t>(lines.Pos());
    if (read && IsHexList(joined)) {
      rec.kind = Value::Other;
      rec.data = Pool(joined);
    }
  } else {
    const Scalar v = ParseScalar(data);
    rec.kind = static_cast<uint8_t>(v.kind);
    rec.dword = v.dword;
    if (v.kind == Value::Sz) {
      const std::string_view quoted = data.substr(v.textOff - 1, v.textLen + 2);
      rec.data = v.escaped ? Pool(Unescaped(quoted, v.textLen + 1))
                           : Ref{static_cast<uint32_t>(data.data() + v.textOff - FText.data()),
                                 static_cast<uint32_t>(v.textLen)};
    }
  }
  rec.key = current;
  rec.lineOff = lineOff;
  rec.lineLen = static_cast<uint32_t>(lineEnd - lineOff);
  if (rec.kind == Value::Damaged) rec.data = Ref{rec.lineOff, rec.lineLen};
  Put(rec);
}

// A value read from the file. Of the lines for one name the last readable one
// holds it; without a readable one, the last one.
void TRegFile::Put(const ValueRec& rec) {
  const auto index = static_cast<uint32_t>(FValueRecs.size());
  FValueRecs.emplace_back(rec);
  const std::string_view name = View(rec.name);
  uint32_t* slot = ValueSlot(rec.key, name, FoldedHash(name, ValueSeed(rec.key)), true);
  if (*slot == kNone) {
    *slot = index;
    ++FValues.count;
  } else if (rec.kind != Value::Damaged || FValueRecs[*slot].kind == Value::Damaged) {
    *slot = index;
  }
}

TRegFile TRegFile::Parse(std::string_view text) {
  TRegFile file;
  if (text.substr(0, kBom.size()) == kBom) {
    file.FBom = true;
    text.remove_prefix(kBom.size());
  }
  // Offsets are 32-bit, far beyond any store (MaxRegistryFileSize).
  if (text.size() >= kPooled) {
    file.FNotAStore = true;
    return file;
  }
  file.FText.assign(text);
  const std::string_view all = file.FText;
  Reader lines(all);
  std::string_view full, line;
  if (lines.Peek(full, line)) file.FEol = LineEnd(full).size() > 1 ? "\r\n" : "\n";
  // Room for as many keys and values as the text can hold, so that nothing
  // is moved as they grow.
  size_t keys = 0, values = 0;
  CountOf(all, '[', '=', keys, values);
  file.FKeyList.reserve(keys);
  file.FValueRecs.reserve(values);
  file.ReserveKeys(keys);
  const size_t valueSlots = values + values / 2 + 16;
  EmptySlots(file.FValues.cells, valueSlots);
  file.FValues.tags.assign(valueSlots, 0);

  // The header: the first line that is not blank.
  uint32_t current = kNone;  // the key whose lines these are; none before the first key line
  bool started = false;
  while (lines.Next(full, line)) {
    const std::string_view s = TrimBlanks(line);
    if (s.empty()) continue;
    size_t off = 0, len = 0;
    if (s == kHeader4 || s == kHeader5) {
      file.FHeaderMissing = false;
    } else if (s.size() >= 2 && s.front() == '[' && s.back() == ']' && KeyPathIn(s.substr(1, s.size() - 2), off, len)) {
      file.ReadKeyLine(s, lines.Pos(), current);
    } else {
      TRegFile none;
      none.FNotAStore = true;
      return none;
    }
    started = true;
    break;
  }
  if (!started) {
    // Blank lines alone (or nothing): kept as they stood.
    return file;
  }
  // Then line by line: blank lines, comments and the lines of no key are
  // kept as they stand; key lines and value lines are read.
  while (lines.Next(full, line)) {
    if (line.empty()) continue;
    const std::string_view s = TrimBlanks(line);
    if (s.empty() || s.front() == ';' || s.front() == '#') continue;
    if (s.front() == '[')
      file.ReadKeyLine(s, lines.Pos(), current);
    else if (current != kNone)
      file.ReadValueLine(lines, line, s, current);
  }
  return file;
}

TRegFile::Value TRegFile::Decode(const ValueRec& rec) const {
  Value v;
  v.kind = static_cast<Value::Kind>(rec.kind);
  v.name.assign(View(rec.name));
  v.dword = rec.dword;
  if (v.kind != Value::Dword) v.text.assign(View(rec.data));
  return v;
}

void TRegFile::FormatValue(String& out, const ValueRec& rec) const {
  // A line read before keeps its indentation and its comment.
  std::string_view comment;
  if (rec.lineOff != kNone && !rec.fromList) {
    const std::string_view line = std::string_view(FText).substr(rec.lineOff, rec.lineLen);
    const size_t first = line.find_first_not_of(" \t");
    out += line.substr(0, first);
    std::string_view s = line.substr(first);
    bool escaped = false;
    const size_t close = s.front() == '@' ? 0 : QuotedEnd(s, escaped);
    s = TrimBlanks(s.substr(close + 1));
    comment = ParseScalar(TrimBlanks(s.substr(1))).comment;
  }
  const std::string_view name = View(rec.name);
  if (name.empty())
    out += '@';
  else
    AppendQuoted(out, name);
  out += '=';
  switch (rec.kind) {
    case Value::Dword: {
      static const char kHex[] = "0123456789abcdef";
      out += "dword:";
      const auto n = static_cast<uint32_t>(rec.dword);
      for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(n >> shift) & 15];
      break;
    }
    case Value::Sz: AppendQuoted(out, View(rec.data)); break;
    case Value::Other: out += View(rec.data); break;
    case Value::Damaged: break;
  }
  out += comment;
}

String TRegFile::Format() const {
  const std::string_view text = FText;
  String out;
  out.reserve(text.size() + text.size() / 16 + 256);
  if (FBom) out += kBom;
  if (FHeaderMissing) {
    out += kHeader4;
    out += FEol;
    out += FEol;
  }
  auto endLine = [&] {
    if (!out.empty() && !EndsInNewline(out)) out += FEol;
  };
  // What a write changes, in the order of the text: values rewritten over
  // their lines, and after a key's last line the values it has no line for.
  struct Edit {
    uint32_t at;
    bool insert;  // else: a rewritten value's lines
    uint32_t index;
    bool operator<(const Edit& o) const { return at != o.at ? at < o.at : insert < o.insert; }
  };
  std::vector<Edit> edits;
  std::vector<std::vector<uint32_t>> added(FKeyList.size());
  for (uint32_t i = 0; i < FValueRecs.size(); ++i) {
    const ValueRec& rec = FValueRecs[i];
    if (!rec.rewritten) continue;
    if (rec.lineOff == kNone)
      added[rec.key].push_back(i);
    else
      edits.push_back({rec.lineOff, false, i});
  }
  for (uint32_t k = 0; k < FKeyList.size(); ++k)
    if (!added[k].empty() && FKeyList[k].insertAt != kNone)
      edits.push_back({FKeyList[k].insertAt & ~kOpenEnd, true, k});
  std::sort(edits.begin(), edits.end());
  size_t done = 0;
  for (const Edit& e : edits) {
    out.append(text.substr(done, e.at - done));
    done = e.at;
    if (!e.insert) {
      const ValueRec& rec = FValueRecs[e.index];
      FormatValue(out, rec);
      done = rec.lineOff + rec.lineLen;
      continue;
    }
    const Key& key = FKeyList[e.index];
    endLine();
    // After a list still open a key line is needed: the new lines would
    // otherwise read as more of that list. A list written over as a value
    // of one line is open no more.
    bool open = (key.insertAt & kOpenEnd) != 0;
    for (const ValueRec& rec : FValueRecs)
      if (open && rec.rewritten && rec.key == e.index && rec.lineOff != kNone && rec.fromList &&
          rec.lineOff + rec.lineLen + LineEndAt(text, rec.lineOff + rec.lineLen).size() == e.at)
        open = false;
    if (open) {
      out += '[';
      out += View(key.path);
      out += ']';
      out += FEol;
    }
    for (uint32_t v : added[e.index]) {
      FormatValue(out, FValueRecs[v]);
      out += FEol;
    }
  }
  out.append(text.substr(done));
  for (uint32_t k = 0; k < FKeyList.size(); ++k) {
    const Key& key = FKeyList[k];
    if (key.insertAt != kNone) continue;
    endLine();
    if (!EndsInBlankLine(out)) out += FEol;
    out += '[';
    out += View(key.path);
    out += ']';
    out += FEol;
    for (uint32_t v : added[k]) {
      FormatValue(out, FValueRecs[v]);
      out += FEol;
    }
    out += FEol;
  }
  return out;
}

bool TRegFile::KeyExists(std::string_view path) const {
  if (KeySlot(path)) return true;
  for (const Key& k : FKeyList) {
    const std::string_view p = View(k.path);
    if (p.size() > path.size() && p[path.size()] == '\\' && SameText(p.substr(0, path.size()), path)) return true;
  }
  return false;
}

const TRegFile::Value* TRegFile::Find(std::string_view path, std::string_view name) const {
  const uint32_t* key = KeySlot(path);
  if (!key) return nullptr;
  const uint32_t* slot = ValueSlot(*key, name);
  if (!slot) return nullptr;
  for (const auto& [rec, value] : FFound.items)
    if (rec == *slot) return value.get();
  FFound.items.emplace_back(*slot, std::make_unique<Value>(Decode(FValueRecs[*slot])));
  return FFound.items.back().second.get();
}

void TRegFile::AddKey(const String& path) { KeyOf(path, Ref{kNone, 0}); }

bool TRegFile::SetValue(const String& path, const Value& value) {
  if (value.kind == Value::Damaged || !CanHold(value.name) || !CanHold(value.text) ||
      (value.kind == Value::Other && !IsHexList(value.text)))
    return false;
  const uint32_t key = KeyOf(path, Ref{kNone, 0});
  uint32_t* slot = ValueSlot(key, value.name, FoldedHash(value.name, ValueSeed(key)), true);
  uint32_t index = *slot;
  if (index == kNone) {
    index = static_cast<uint32_t>(FValueRecs.size());
    ValueRec rec;
    rec.key = key;
    rec.name = Pool(value.name);
    FValueRecs.push_back(rec);
    *slot = index;
    ++FValues.count;
  }
  ValueRec& rec = FValueRecs[index];
  rec.kind = static_cast<uint8_t>(value.kind);
  rec.dword = value.dword;
  rec.data = value.kind == Value::Dword ? Ref{} : Pool(value.text);
  rec.rewritten = true;
  // A value handed out before reads as set now (the name as first spelt).
  for (auto& [r, found] : FFound.items)
    if (r == index) *found = Decode(rec);
  return true;
}
