// Stand-in for the Windows API's base services header: the handle type, the
// access right the program asks for, and the calling thread's last error.
//
// Every function of platform/ that stands in for a Windows call which sets
// the last error sets it through SetLastError; each says so in its unit.
#pragma once

#include <cstdint>

#include "WinError.h"

using HANDLE = void*;

inline constexpr uint32_t MUTEX_ALL_ACCESS = 0x1F0001;

// The last error of the calling thread (ERROR_SUCCESS until one is set).
uint32_t GetLastError();
void SetLastError(uint32_t error);
