// TVaqHistory: the history of each save the editor writes. Every Write
// keeps the bytes it is about to replace (what the backup gets) as a version
// in that save's own folder under the history root, and a file opened from
// such a folder can be traced back to its save (SaveOf), so that writing it
// puts it back there.
//
// The root is VaqHistoryFolder(): $XDG_DATA_HOME/<program>/history, or
// ~/.local/share/<program>/history (the program's name from Identity.h).
// Below it, one folder per save, named by the save's own file name and a
// short hash of its full path ("KAV01.SAV 1a2b3c4d"), so that two saves of
// one name in two prefixes never share one; its PATH.TXT holds the save's
// full path, exactly its bytes and nothing more (no newline). The full path
// is the save's folder with its links resolved and the save's own name as
// given: every spelling of one folder leads to one history, and a save that
// is a link keeps its own (Write writes through it). Should two paths ever
// share a hash, the second takes the next eight digits of the digest.
//
// A version is named by the local time at which it was kept,
// "2027-01-01 18.30.12.SAV" (sortable, no colon); a second version within
// the same second is "2027-01-01 18.30.12_02.SAV", then _03... up to _99,
// then __100 to __999, ___1000 and so on (one underscore fewer than the
// counter's digits, so that the names sort in the order of keeping however
// many one second holds), each after every one of its second there, so
// that a removal never frees a name for a newer version to sort before
// older ones. The versions' order is that in which they were kept, by
// their modification time (the clock's own, which neither a time zone nor
// summer time moves), then by name. A version identical to the newest one
// is not kept again.
//
// Bounds: each save keeps its first version (the save before the editor
// first wrote it) and its last KeepLast, the middle ones going, oldest
// first. All histories together stay within MaxBytes: past it, the oldest
// middle versions of all saves go first. A save's first and newest version
// are never removed for the size: where those alone pass the bound (more
// than 32 saves of the largest size the editor opens, 1 MiB, for the
// default bound), the total passes it too, and each Write still keeps what
// it replaces.
//
// A version is put in place whole or not at all, flushed, and its folder
// flushed (ReplaceFileContent); a folder made anew is flushed in the folder
// above it. A kill at any moment leaves every version complete or absent,
// and what a killed write left is removed by the next one in that folder.
// Removals are not flushed: one lost in a crash is made again the next time.
//
// Safety: only folders of this user's own are used, each opened without
// following a link and checked on the descriptor opened (a folder, the
// user's own, no write bit for group or others; read bits are the user's
// choice and allowed: vaqhistoryfolder.h, which the open dialog's look-up
// helper asks before it offers the history as a place); every file is then reached through that descriptor,
// never again by a name someone else could have changed. The root and each
// save's folder are made, private (mode 0700), where missing. A root or a
// save's folder that is a link, another user's, or writable by others is
// not used: Keep says so (hrNotUsed, its reason in ErrMsg) and keeps
// nothing; SaveOf reads nothing from it. Only this user's regular files of
// the version pattern count as versions; nothing else in the folders is
// ever touched, but this user's files that killed writes left.
//
// No error leaves the component: Keep returns hrFailed with its text in
// ErrMsg (successful operations leave ErrMsg unchanged), SaveOf "".
#pragma once

#include <cstdint>

#include "Component.h"
#include "Files.h"

// How a Keep ended. hrKept: the bytes are in the history (or were already,
// as its newest version). hrFailed: they could not be kept (a folder that
// cannot be made or written, a full disk, a save that changed): the caller
// may ask whether to write without them. hrNotUsed: the history is not
// used, because a folder of it is not safe (see above): nothing is written.
enum TVaqHistoryResult { hrKept, hrFailed, hrNotUsed };

// This user's history root; empty when no absolute folder is named for it
// (no XDG_DATA_HOME, no home).
String VaqHistoryFolder();

class TVaqHistory : public TComponent {
 public:
  explicit TVaqHistory(TComponent* AOwner);

  // Keeps the save SaveFileName as it is on disk. With a valid expected
  // stamp only that file in that state is kept; otherwise hrFailed with the
  // changed error (EFChangedError's text).
  TVaqHistoryResult Keep(const TFileStamp* expected = nullptr);
  // Keeps size bytes of data as the newest version of SaveFileName.
  TVaqHistoryResult KeepBytes(const void* data, int64_t size);
  // The full path of the save whose history holds fileName (as PATH.TXT of
  // its folder names it); "" when fileName lies in no folder of this user's
  // history below RootFolder.
  String SaveOf(const String& fileName) const;

  // The save, as the editor names it (bytes; used as given, never trimmed).
  String SaveFileName;
  // The history root; VaqHistoryFolder() at first.
  String RootFolder;
  // How many of a save's newest versions stay besides its first.
  int KeepLast = 20;
  // The bound of all histories together, in bytes.
  int64_t MaxBytes = int64_t{64} << 20;
  String ErrMsg;
};
