// How the program's look-up helper is asked and answers (ours, no original).
// Work on the file system that may hang (a network share whose server has
// gone never answers a stat) runs in a helper program started for it
// (LookupHelper.h), never in the editor's process, where a thread stuck so
// would keep the process, and with it the single-instance lock, alive for
// good. No Qt here: the helper is a plain program.
//
// The requests come on the helper's standard input, read to its end before
// anything else is looked at, in pairs: a kind and its text, each ended by a
// zero byte (a text is cut at a zero byte of its own, as an argument would
// be). An input that ends with no request ends the helper: the editor
// starts one ahead, idle, and closes its input when it is not wanted.
//   folder PATH   PATH, when it is a folder whose names can be read (else no
//                 text)
//   memory FILE   the folder the first line of FILE names, when FILE is a
//                 plain file of one line naming a folder by an absolute path
//   versions PATH PATH, when the program keeps its files' earlier versions
//                 there by its own rule (which the helper knows) and its
//                 names can be read (else no text)
//   places HOME   the program's own places under HOME, each as two texts
//                 (folder, name); answered again each time more are found,
//                 with all found so far
//   names FOLDER  FOLDER's plain files whose names are not UTF-8, each as
//                 three texts (path, size, modification time in seconds),
//                 answered once every entry of FOLDER has answered a stat,
//                 as Qt's file-information thread asks for them: an
//                 answer that does not come says that thread may be stuck
//   resolve PATH  what the absolute PATH, as typed (UTF-8), names, as three
//                 texts: "file", "folder" or "" (nothing), the path as the
//                 file system's bytes, and "1" when a part of it showing
//                 U+FFFD shows as two or more entries ("0" else); such a
//                 part is taken as the one entry of its folder whose
//                 ShownName it is
// Each answer on the helper's output names the request it answers (its
// place among the requests, from 0) and whether it is that request's last.
#pragma once

#include <cstdint>
#include <vector>

#include "System.h"

struct TLookupRequest {
  String Kind;
  String Text;
};

// The requests as the helper's input gives them, and back; false when the
// input is not whole pairs.
String EncodeLookupRequests(const std::vector<TLookupRequest>& requests);
bool DecodeLookupRequests(const String& input, std::vector<TLookupRequest>& out);

struct TLookupAnswer {
  uint32_t Request = 0;
  bool Last = true;
  std::vector<String> Texts;
};

// An answer as it goes through the pipe: its length, the request, the flag,
// the number of texts, then each text as its length and bytes (words in the
// machine's order: both ends are the same machine).
String EncodeLookupAnswer(const TLookupAnswer& answer);

// Takes the whole answers at the front of buffer off it into out; what
// remains is the start of one still coming. False when the buffer holds
// something that is no answer (or one larger than MaxLookupAnswer): the
// helper is then not listened to any more.
bool DecodeLookupAnswers(String& buffer, std::vector<TLookupAnswer>& out);
inline constexpr uint32_t MaxLookupAnswer = 16u << 20;

// Whether a name's bytes are UTF-8 (no overlong form, no surrogate, nothing
// past U+10FFFF): the names Qt's file-name codec gives back unchanged.
bool IsUtf8(const String& name);

// A name as Qt's file-name codec shows it, in UTF-8: each byte that is not
// part of a UTF-8 sequence as U+FFFD.
String ShownName(const String& name);
inline constexpr const char* kReplacement = "\xEF\xBF\xBD";
