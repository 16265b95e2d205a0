/*
 * Turns look-up requests and answers into bytes and back, and tests and displays file names that
 * may not be UTF-8. Requests travel as zero-terminated fields, answers as records of 32-bit words
 * and text behind a length. The answer decoder works on a buffer that its caller keeps and appends
 * to between calls, so a record may arrive in pieces. IsUtf8 and ShownName step through a name
 * with the same SequenceAt, so they agree on which bytes are sound.
 */
#include "LookupProtocol.h"

#include <cstring>
#include <string_view>

namespace {

void PutWord(String& out, uint32_t n) { out.append(reinterpret_cast<const char*>(&n), sizeof n); }

// On a short input both in and n stay as they were. The copy is needed because a word may start at
// an unaligned byte, after a text of odd length.
bool TakeWord(std::string_view& in, uint32_t& n) {
  if (in.size() < sizeof n) return false;
  std::memcpy(&n, in.data(), sizeof n);
  in.remove_prefix(sizeof n);
  return true;
}

// One answer's body (after its length); false when it is not one.
bool DecodeBody(std::string_view in, TLookupAnswer& answer) {
  uint32_t last = 0, count = 0;
  if (!TakeWord(in, answer.Request) || !TakeWord(in, last) || !TakeWord(in, count) || last > 1) return false;
  answer.Last = last == 1;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t len = 0;
    // No space is set aside for count, so an inflated one fails here at the first text that is not
    // there.
    if (!TakeWord(in, len) || len > in.size()) return false;
    answer.Texts.emplace_back(in.substr(0, len));
    in.remove_prefix(len);
  }
  return in.empty();
}

}  // namespace

String EncodeLookupRequests(const std::vector<TLookupRequest>& requests) {
  String out;
  for (const TLookupRequest& r : requests) {
    out.append(r.Kind.c_str()).push_back('\0');
    out.append(r.Text.c_str()).push_back('\0');
  }
  return out;
}

// "folder\0/tmp\0" gives one request; an empty input gives none and is still true. On false, out
// is untouched.
bool DecodeLookupRequests(const String& input, std::vector<TLookupRequest>& out) {
  std::vector<String> fields;
  size_t at = 0;
  while (at < input.size()) {
    const size_t end = input.find('\0', at);
    if (end == String::npos) return false;
    fields.push_back(input.substr(at, end - at));
    at = end + 1;
  }
  if (fields.size() % 2 != 0) return false;
  for (size_t i = 0; i < fields.size(); i += 2) out.push_back({fields[i], fields[i + 1]});
  return true;
}

// One text "ab" makes a body of 4 + 4 + 4 + 4 + 2 = 18 bytes, 22 with the leading length, which
// does not count itself.
String EncodeLookupAnswer(const TLookupAnswer& answer) {
  String body;
  PutWord(body, answer.Request);
  PutWord(body, answer.Last ? 1 : 0);
  PutWord(body, static_cast<uint32_t>(answer.Texts.size()));
  for (const String& text : answer.Texts) {
    PutWord(body, static_cast<uint32_t>(text.size()));
    body += text;
  }
  String out;
  PutWord(out, static_cast<uint32_t>(body.size()));
  return out + body;
}

bool DecodeLookupAnswers(String& buffer, std::vector<TLookupAnswer>& out) {
  size_t at = 0;
  for (;;) {
    std::string_view rest = std::string_view(buffer).substr(at);
    uint32_t size = 0;
    if (!TakeWord(rest, size)) break;
    // Tested before the body is waited for, so that a wild length does not keep the buffer
    // growing.
    if (size > MaxLookupAnswer) return false;
    if (rest.size() < size) break;
    TLookupAnswer answer;
    // Answers decoded before the bad one stay in out, though buffer is then not shortened.
    if (!DecodeBody(rest.substr(0, size), answer)) return false;
    out.push_back(std::move(answer));
    at += sizeof size + size;
  }
  buffer.erase(0, at);
  return true;
}

namespace {

// The length of the UTF-8 sequence at s[i] (no overlong form, no surrogate,
// nothing past U+10FFFF), or 0 when none starts there.
size_t SequenceAt(const unsigned char* s, size_t n, size_t i) {
  const unsigned char c = s[i];
  size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range
  if (c < 0x80)
    return 1;
  else if (c >= 0xC2 && c <= 0xDF)
    len = 2;
  else if (c == 0xE0)
    len = 3, lo = 0xA0;
  else if (c == 0xED)
    len = 3, hi = 0x9F;  // no surrogates
  else if (c >= 0xE1 && c <= 0xEF)
    len = 3;
  else if (c == 0xF0)
    len = 4, lo = 0x90;
  else if (c == 0xF4)
    len = 4, hi = 0x8F;  // nothing past U+10FFFF
  else if (c >= 0xF1 && c <= 0xF3)
    len = 4;
  else
    return 0;
  // A sequence cut off by the name's end counts as none.
  if (i + len > n) return 0;
  for (size_t k = 1; k < len; ++k) {
    const unsigned char b = s[i + k];
    if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return 0;
  }
  return len;
}

}  // namespace

bool IsUtf8(const String& name) {
  const auto* s = reinterpret_cast<const unsigned char*>(name.data());
  for (size_t i = 0; i < name.size();) {
    const size_t len = SequenceAt(s, name.size(), i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

String ShownName(const String& name) {
  const auto* s = reinterpret_cast<const unsigned char*>(name.data());
  String out;
  for (size_t i = 0; i < name.size();) {
    const size_t len = SequenceAt(s, name.size(), i);
    if (len == 0) {
      // Only one byte is passed over, so the next may start a sequence: E2 82 41 shows as two
      // U+FFFD and "A".
      out += kReplacement;
      ++i;
    } else {
      out.append(name, i, len);
      i += len;
    }
  }
  return out;
}
