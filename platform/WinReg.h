// Stand-in for the Windows API's registry header: the predefined root keys.
#pragma once

#include <cstdint>

enum HKEY : uint32_t {
  HKEY_CURRENT_USER = 0x80000001u,
  HKEY_LOCAL_MACHINE = 0x80000002u,
};
