// Named mutexes: the single-instance guard. A name exists while some process
// of this user holds a handle to it, and disappears when that process ends,
// however it ends. Every process of one user sees the same names, whatever its
// environment; processes of other users never see them. Every function here
// sets the last error (GetLastError, WinBase.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "WinBase.h"

// A handle to the existing mutex of that name, or nullptr when there is none
// (or it cannot be opened; ERROR_TIMEOUT when a claim of that name in progress
// did not end within a moment).
HANDLE OpenMutexA(uint32_t desiredAccess, bool inheritHandle, const char* name);
// Creates the mutex, or opens the existing one; after the call GetLastError()
// is ERROR_ALREADY_EXISTS when it existed already. Checking that makes the
// claim atomic. nullptr on failure: ERROR_TIMEOUT when another process holds
// the claim of that name for more than about two seconds (one stopped while
// it claimed), so that whether the name exists cannot be told;
// ERROR_ACCESS_DENIED when the user has no place for names that other users
// cannot reach (then no name can be made at all).
HANDLE CreateMutexA(void* securityAttributes, bool initialOwner, const char* name);
bool CloseHandle(HANDLE handle);

// Hand-over to the copy that holds a name (ours: a second start of the
// original program only reports the first). The holder listens on a socket
// beside the name's lock file, in each of the same private places, so only
// this user's processes can reach it: no shared namespace, no bus name.
// Listening sockets for the holder of name, non-blocking and close-on-exec;
// empty when none could be made (a second start then hands nothing over).
std::vector<int> ListenMutexMailboxes(const char* name);
// The next caller waiting on a listening socket, non-blocking and
// close-on-exec, or -1 (none waiting, or a process of another user).
int AcceptMutexMailbox(int listening);
// Sends message to the holder of name and waits, at most bound in all, for
// its answer: a single byte, returned; -1 when no holder took the message
// and answered within that time.
int SendToMutexHolder(const char* name, const std::string& message, std::chrono::milliseconds bound);
