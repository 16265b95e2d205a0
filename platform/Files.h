// kernel32's file copy and delete, and the replacement of a file's whole
// content, over POSIX. CopyFileA and DeleteFileA set the last error
// (GetLastError, WinBase.h), ERROR_SUCCESS when they succeed.
//
// A file is never rewritten in place: the new content goes into a temporary
// file in the target's directory, is flushed to disk, and is renamed over the
// target; then the directory is flushed. A crash or a kill at any moment
// leaves the target either as it was or with its whole new content.
//
// Temporary files are named by the target's name: ".<target name>.~<program>.<n>"
// (the target name cut to 200 bytes; the program's name from Identity.h),
// n the first of 0 to 3 that no file holds, or 16 random hexadecimal digits
// where files hold all four. Where the file system supports unnamed
// temporary files (O_TMPFILE) the data is written into one and gets its name
// only just before the rename, so a kill leaves such a file behind only if it
// strikes between those two calls; elsewhere a kill during the write leaves
// the named file. Either way a kill leaves at most one temporary file per
// interrupted write.
//
// Each replacement of a file (ReplaceFileContent, and the copies) removes
// what killed writes of that same file left: the names of 0 to 3 it found
// taken, once its new file is in place, where they are regular files that
// belong to this user. It never reads the folder, so its work does not grow
// with the files beside the target. Only a write killed while all four were
// taken (by four killed writes in a row before it) leaves a file that no
// later write removes. A name removed may be that of another writer of the
// same file at that moment, whose rename then fails with its target as it
// was: this program writes each file from one place at a time.
//
// The new file is never open to more people than the old one: it gets the
// old file's group where that can be given (this user belongs to it), and
// where not, the group's permission bits are cleared. Nor does it run with
// more rights: it keeps a set-user-ID or set-group-ID bit only where it
// keeps both the owner and the group of the file it comes from (as cp
// does), so root's copy of another user's set-ID program has neither.
//
// The folder is flushed after the rename; a flush that fails (other than on
// a file system that cannot flush folders) is a failure, although the new
// content is then already in place.
//
// A target that is a symbolic link is followed: the file it points to is
// replaced and the link stays a link. Every link these functions read
// themselves is followed only where the kernel's own rule for links
// (fs.protected_symlinks) would let this user follow it: the link is the
// user's own, or the folder holding it is not both sticky and writable by
// all, or that folder's owner owns the link. So a link another user placed
// in a shared folder such as /tmp leads nowhere; the kernel cannot apply the
// rule itself, since the rename that replaces a file never follows a link
// (the way from a name to its file: FileTarget.h). A backup's target is
// never followed at all (CopyFileToBackUp).
//
// "Read-only", as the original platform's read-only attribute: a file this
// process may not write (access with W_OK). For root, who may write anything,
// a file is read-only when its permission bits allow writing to no one.
#pragma once

#include <cstdint>

#include "FileTarget.h"
#include "SysUtils.h"

// Copies the regular file existingFileName to newFileName: the bytes it holds
// (a faithful copy: a source that changes while it is copied, as seen by its
// size and times, is copied again, and after a few tries the copy fails with
// ERROR_FILE_INVALID), its permission bits, its group as above and its
// modification time. An existing target is replaced, unless
// failIfExists. Fails, changing nothing, when the source cannot be read,
// the target is the source itself by whatever path (a link, a hard link,
// another spelling), the target exists and is read-only or not a regular file,
// or the copy cannot be completed; fails with the copy in place when the
// folder cannot be flushed (ERROR_WRITE_FAULT).
bool CopyFileA(const char* existingFileName, const char* newFileName, bool failIfExists);

// CopyFileA onto a backup (ours, no original): an existing target is
// replaced, and the copy is writable by its owner whatever the source's mode,
// so that a read-only original does not leave a backup that the next backup
// cannot replace. The copy's other permission bits are the source's. The
// target is a name, never a way to another file: a target that is a
// symbolic link is replaced by the copy, the link itself (and the file it
// pointed to is left alone). With a valid expected stamp, the source must be
// that file in that state when the copy begins and when it ends; otherwise
// nothing is put in place and the copy fails with ERROR_FILE_INVALID.
bool CopyFileToBackUp(const char* existingFileName, const char* newFileName, const TFileStamp* expected = nullptr);

// Whether a file's name (without its folder) is one these functions give
// their temporary files, of any target. For an owner that writes each file
// of a folder of its own under a new name and lists that folder anyway: no
// later write of the same name comes to remove what a killed one left.
bool IsTemporaryFileName(const char* name);

// Creates the folder and every missing folder above it, new ones private to
// the user (mode 0700); true when the folder is there at the end.
bool ForceDirectories(const String& dir);

// Deletes the file (a link itself, not its target). Fails on a read-only file,
// a directory or a missing file.
bool DeleteFileA(const char* fileName);

// Replaces the whole content of fileName (creating it if missing) with size
// bytes of data, keeping an existing file's permission bits and, where
// allowed, its owner and group (the group alone when only that is allowed)
// and its extended attributes and ACL (best effort: never a failure).
// Raises EFCreateError (read-only target, not a regular file, temporary file
// or rename impossible; with its own text when the file is writable but its
// folder cannot take the temporary file) or EWriteError (write cut short:
// disk full, file size limit); then the target is as it was and the temporary
// file is gone. Raises EFlushError when the new content is in place but its
// folder could not be flushed to disk. A file size limit does not raise SIGXFSZ during the write
// unless the process has its own handler for it.
// With a valid expected stamp the file is replaced only while it is that
// file in that state: checked when the write begins and again on the folder
// just before the rename; otherwise EFChangedError, and nothing is written.
// Returns the stamp of the new file.
TFileStamp ReplaceFileContent(const String& fileName, const void* data, int64_t size,
                              const TFileStamp* expected = nullptr);
