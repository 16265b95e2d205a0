// Named mutexes: the single-instance guard. A name exists while some process
// of this user holds a handle to it, and disappears when that process ends,
// however it ends. Every process of one user sees the same names, whatever its
// environment; processes of other users never see them. Every function here
// sets the last error (GetLastError, WinBase.h).
#pragma once

#include <cstdint>
#include <string>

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

// The file name in the lock places (LockPlaces.h) for a name, as its lock
// file's with extension (".sock") in place of ".lock".
std::string MutexFileName(const char* name, const char* extension);
